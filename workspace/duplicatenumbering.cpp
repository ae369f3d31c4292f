/*
 * Carries out the duplicate-numbering rule with a union-find whose sets are keyed by name id. The
 * constructor places every record. takeEdits places again the records whose text or flag changed.
 * step moves the whole set of a name into the next numbered name with one join. writeNames copies
 * the final names into the list. A set's name is kept only at its root in m_nodeName, so renaming
 * a set never visits its records. Records that do not take part keep a fixed name id that steps
 * never move.
 */
#include "workspace/duplicatenumbering.h"

#include "workspace/editrules.h"

namespace {

// The same text in a buffer of its own: no other string can share it, so an assignment to the
// record's field always shows as a different buffer.
QString privateCopy(const QString &text)
{
    QString copy;
    // Reserving first gives copy a fresh buffer before the append, so it does not share text's
    // data.
    copy.reserve(text.size() + 1);
    copy.append(text);
    return copy;
}

bool sameString(const QString &a, const QString &b)
{
    // Compares identity, not content: both must point at the same characters with the same length.
    // A field assigned even the same text therefore reads as changed.
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

namespace NumberedNames {

// Stops at the first non-digit from the end: "Dish09" gives 2, while "Dish" and "" give 0.
qint32 CountTailDigits(const QString &text)
{
    qint32 k = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        ++k;
    }
    return k;
}

QString NextNumberedName(const QString &name)
{
    const qint32 k = CountTailDigits(name);
    if (k == 0)
        return name + QLatin1Char('1');
    QString tail = name.right(k);
    qsizetype zeros = 0;
    // Strips leading zeros but always keeps the last digit: "007" becomes "7" and "000" becomes
    // "0".
    while (zeros < tail.size() - 1 && tail.at(zeros) == QLatin1Char('0'))
        ++zeros;
    tail.remove(0, zeros);
    // Decimal increment of the digit text, so no tail loses exactness.
    qsizetype i = tail.size() - 1;
    // Adds one with a carry from the right: "7" becomes "8", and "99" becomes "00" with i reaching
    // -1, so a "1" is prepended. For example, "Tea007" has k = 3 and tail "8", giving "Tea8".
    for (; i >= 0; --i) {
        if (tail.at(i) != QLatin1Char('9')) {
            tail[i] = QChar(tail.at(i).unicode() + 1);
            break;
        }
        tail[i] = QLatin1Char('0');
    }
    if (i < 0)
        tail.prepend(QLatin1Char('1'));
    return name.left(name.size() - k) + tail;
}

} // namespace NumberedNames

// The 2n reservation is only capacity. Each taking-part record gets a node when placed and another
// each time it leaves a set and rejoins one.
DuplicateNumbering::DuplicateNumbering(PicList &pics)
{
    const qsizetype n = pics.size();
    m_part.resize(n);
    m_node.fill(-1, n);
    m_fixed.fill(-1, n);
    m_placedAs.fill(-1, n);
    m_seen.resize(n);
    m_parent.reserve(2 * n);
    m_size.reserve(2 * n);
    m_nodeName.reserve(2 * n);
    m_ids.reserve(n);
    for (qint32 j = 0; j < n; ++j)
        place(pics, j);
}

// An unseen name gets the next index into m_names, with no set, a zero count and a zero
// not-a-number count.
int DuplicateNumbering::nameId(const QString &name)
{
    const auto it = m_ids.constFind(name);
    if (it != m_ids.constEnd())
        return *it;
    const int id = int(m_names.size());
    m_ids.insert(name, id);
    m_names.append(name);
    m_root.append(-1);
    m_count.append(0);
    m_notANumber.append(0);
    return id;
}

int DuplicateNumbering::newNode(int id)
{
    const int node = int(m_parent.size());
    m_parent.append(node);
    m_size.append(1);
    m_nodeName.append(id);
    return node;
}

// Path halving: each visited node is pointed at its grandparent on the way up.
int DuplicateNumbering::find(int node)
{
    while (m_parent[node] != node) {
        m_parent[node] = m_parent[m_parent[node]];
        node = m_parent[node];
    }
    return node;
}

// When the name has no set yet, from becomes its root. Otherwise the smaller tree goes under the
// larger: a root of size 3 joined with a from of size 5 swaps, giving a root of size 8. The
// surviving root then carries the name id.
void DuplicateNumbering::joinInto(int id, int from, int count)
{
    int root = m_root[id];
    if (root < 0) {
        root = from;
    } else {
        if (m_size[root] < m_size[from])
            std::swap(root, from);
        m_parent[from] = root;
        m_size[root] += m_size[from];
    }
    m_nodeName[root] = id;
    m_root[id] = root;
    m_count[id] += count;
}

void DuplicateNumbering::addNode(qint32 j, int id)
{
    const int node = newNode(id);
    m_node[j] = node;
    joinInto(id, node, 1);
}

void DuplicateNumbering::place(PicList &pics, qint32 j)
{
    PicRecord &r = pics[j];
    // The record's field is replaced by the copy, so later edits can be recognised by their
    // buffer.
    m_seen[j] = privateCopy(r.NewName);
    r.NewName = m_seen[j];
    const int id = nameId(r.NewName);
    // Remembers the id of the text as placed; writeNames writes only records that end under a
    // different id.
    m_placedAs[j] = id;
    placeAs(r, j, id);
}

void DuplicateNumbering::placeAs(const PicRecord &r, qint32 j, int id)
{
    const auto part = EditRules::takesPart(r);
    // A Valid that is not a number gives NotANumber, a value equal to 1 gives TakesPart, and any
    // other number gives NotTakingPart.
    m_part[j] = !part ? NotANumber : *part ? TakesPart : NotTakingPart;
    if (m_part[j] == TakesPart) {
        addNode(j, id);
        return;
    }
    m_fixed[j] = id;
    if (m_part[j] == NotANumber)
        ++m_notANumber[id];
}

void DuplicateNumbering::unplace(qint32 j)
{
    if (m_part[j] == TakesPart) {
        // The set's current name comes from its root, not from the text the record was placed
        // with.
        const int id = m_nodeName[find(m_node[j])];
        m_node[j] = -1;
        if (--m_count[id] == 0)
            m_root[id] = -1; // only left nodes remain in the set
    } else if (m_part[j] == NotANumber) {
        --m_notANumber[m_fixed[j]];
    }
}

int DuplicateNumbering::nameOf(qint32 j)
{
    return m_part[j] == TakesPart ? m_nodeName[find(m_node[j])] : m_fixed[j];
}

void DuplicateNumbering::takeEdits(PicList &pics)
{
    for (qint32 j = 0; j < pics.size() && j < m_part.size(); ++j) {
        const PicRecord &r = pics.at(j);
        const auto part = EditRules::takesPart(r);
        const Part now = !part ? NotANumber : *part ? TakesPart : NotTakingPart;
        const bool sameName = sameString(r.NewName, m_seen[j]);
        if (sameName && now == m_part[j])
            continue;
        // Only the flag changed: the record keeps the name the steps gave it.
        const int id = nameOf(j);
        // nameOf is read before unplace, because unplace forgets the record's node.
        unplace(j);
        if (sameName)
            placeAs(r, j, id);
        else
            place(pics, j);
    }
}

bool DuplicateNumbering::step(qint32 i)
{
    const int s = nameOf(i);
    const bool member = m_part[i] == TakesPart;
    // Record i itself is left out of the not-a-number count of its name.
    if (m_notANumber[s] - (m_part[i] == NotANumber ? 1 : 0) > 0)
        return false;
    // For example, if "Dish" holds three taking-part records including i, moving = 2: i leaves,
    // the other two join the set of "Dish1", and i gets a fresh node under "Dish".
    const int moving = m_count[s] - (member ? 1 : 0);
    if (moving == 0)
        return true;
    // i is taken out first so that the moved set holds only the others.
    if (member)
        unplace(i);
    const int from = m_root[s];
    m_root[s] = -1;
    m_count[s] = 0;
    const QString next = NumberedNames::NextNumberedName(m_names.at(s));
    joinInto(nameId(next), from, moving);
    if (member)
        addNode(i, s);
    return true;
}

void DuplicateNumbering::writeNames(PicList &pics) const
{
    for (qint32 j = 0; j < pics.size() && j < m_part.size(); ++j) {
        int id = m_fixed[j];
        if (m_part[j] == TakesPart) {
            // find() without compressing: the steps are over.
            int node = m_node[j];
            while (m_parent[node] != node)
                node = m_parent[node];
            id = m_nodeName[node];
        }
        if (id != m_placedAs[j])
            pics[j].NewName = m_names.at(id);
    }
}
