#include "records/picdatacodec.h"

#include "platform/ansi.h"
#include "records/scrambler.h"

#include <QtEndian>

namespace SaveSZModule {
namespace {

constexpr qint64 kMinRecordSize = 44; // 2 integers, 18 texts and the empty array
// What a load may hold beyond twice the file's size: the fixed cost of a small workspace.
constexpr qint64 kLoadSlack = 16 * 1024 * 1024;
// Byte arrays are read in pieces of this size, so memory follows what was really read.
constexpr qint64 kArrayPiece = 1024 * 1024;
// Heap bytes of a text or array beyond its characters: header and allocator overhead.
constexpr qint64 kHeapOverhead = 48;

// Bounds-checked reader over a device of known size. It also keeps the memory the values read so
// far hold (charged), so that a load can stop before it holds more than its budget.
class Reader
{
public:
    Reader(QIODevice &d, qint64 size) : m_dev(d), m_left(size) {}

    bool int32(qint32 &v)
    {
        char b[4];
        if (!raw(b, 4))
            return false;
        v = qFromLittleEndian<qint32>(b);
        return true;
    }
    bool uint16(quint16 &v)
    {
        char b[2];
        if (!raw(b, 2))
            return false;
        v = qFromLittleEndian<quint16>(b);
        return true;
    }
    bool text(QString &s)
    {
        quint16 len = 0;
        if (!uint16(len))
            return false;
        if (len == 0) {
            s.clear();
            return true;
        }
        if (len > m_left)
            return false;
        QByteArray b(len, Qt::Uninitialized);
        if (!raw(b.data(), len))
            return false;
        s = platform::fromAnsi(b);
        m_charged += kHeapOverhead + 2 * qint64(s.size());
        return true;
    }
    bool array(QByteArray &a)
    {
        quint16 dims = 0;
        if (!uint16(dims))
            return false;
        if (dims == 0) {
            a = QByteArray();
            return true;
        }
        if (dims != 1)
            return false;
        char b[8];
        if (!raw(b, 8))
            return false;
        const quint32 count = qFromLittleEndian<quint32>(b);
        if (qint64(count) > m_left)
            return false;
        if (count == 0) {
            a = QByteArray("", 0); // filled, but empty
            return true;
        }
        // Grown piece by piece as the bytes arrive, never to the count the file announces.
        a = QByteArray();
        for (qint64 done = 0; done < qint64(count);) {
            const qint64 piece = qMin<qint64>(kArrayPiece, qint64(count) - done);
            a.resize(qsizetype(done + piece));
            if (!raw(a.data() + done, piece))
                return false;
            done += piece;
        }
        m_charged += kHeapOverhead + qint64(count);
        return true;
    }
    qint64 left() const { return m_left; }
    void charge(qint64 bytes) { m_charged += bytes; }
    qint64 charged() const { return m_charged; }

private:
    bool raw(char *dst, qint64 n)
    {
        if (n > m_left)
            return false;
        if (m_dev.read(dst, n) != n)
            return false;
        m_left -= n;
        return true;
    }
    QIODevice &m_dev;
    qint64 m_left;
    qint64 m_charged = 0;
};

bool readRecord(Reader &r, PicRecord &p)
{
    return r.int32(p.SeqNo) && r.text(p.FileName) && r.text(p.NewName) && r.text(p.ClassName)
        && r.text(p.RenamedTo) && r.array(p.Thumb) && r.text(p.Valid) && r.int32(p.Index)
        && r.text(p.Selected) && r.text(p.DataFilePassword) && r.text(p.PicNameListText)
        && r.text(p.Folder) && r.text(p.FileMD5) && r.text(p.RenamedPath) && r.text(p.Reserved1)
        && r.text(p.Reserved2) && r.text(p.Reserved3) && r.text(p.Reserved4) && r.text(p.Reserved5)
        && r.text(p.Reserved6);
}

void putInt32(QByteArray &out, qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

bool putText(QByteArray &out, const QString &s)
{
    const QByteArray b = platform::toAnsi(s);
    if (b.size() > 0xFFFF)
        return false;
    char len[2];
    qToLittleEndian(quint16(b.size()), len);
    out.append(len, 2);
    out.append(b);
    return true;
}

} // namespace

bool encodeAround(const PicRecord &p, QByteArray &head, QByteArray &tail)
{
    head.clear();
    tail.clear();
    putInt32(head, p.SeqNo);
    bool ok = putText(head, p.FileName) && putText(head, p.NewName) && putText(head, p.ClassName)
           && putText(head, p.RenamedTo);
    ok = ok && putText(tail, p.Valid);
    putInt32(tail, p.Index);
    for (const QString *s : {&p.Selected, &p.DataFilePassword, &p.PicNameListText, &p.Folder, &p.FileMD5,
                             &p.RenamedPath, &p.Reserved1, &p.Reserved2, &p.Reserved3, &p.Reserved4,
                             &p.Reserved5, &p.Reserved6})
        ok = ok && putText(tail, *s);
    return ok;
}

QByteArray arrayHeader(const QByteArray &a)
{
    QByteArray h;
    char b[4];
    if (a.isNull()) {
        h.append(2, '\0');
        return h;
    }
    qToLittleEndian(quint16(1), b);
    h.append(b, 2);
    qToLittleEndian(quint32(a.size()), b);
    h.append(b, 4);
    qToLittleEndian(qint32(0), b);
    h.append(b, 4);
    return h;
}

namespace {
bool writeAll(QIODevice &d, const QByteArray &b) { return d.write(b) == b.size(); }
} // namespace

bool readPicData(QIODevice &device, qint64 size, bool headerOnly, PicList &out)
{
    Reader r(device, size);
    PicRecord first;
    if (!readRecord(r, first))
        return false;
    if (headerOnly) {
        out = PicList{first};
        return true;
    }
    const qint32 n = first.Index;
    // Each record takes at least 44 bytes in the file and a PicRecord in memory: an Index the file
    // cannot back, or whose records alone would hold more than the load may, is refused before
    // any allocation for them.
    const qint64 budget = loadBudget(size);
    const qint64 perRecord = qint64(sizeof(PicRecord));
    if (n < 0 || qint64(n) * kMinRecordSize > r.left() || (qint64(n) + 1) * perRecord > budget)
        return false;
    r.charge(perRecord);
    PicList list;
    list.reserve(qsizetype(n) + 1); // within the budget, checked above
    list.append(first);
    for (qint32 i = 1; i <= n; ++i) {
        PicRecord p;
        if (!readRecord(r, p))
            return false;
        r.charge(perRecord);
        if (r.charged() > budget)
            return false;
        list.append(std::move(p));
    }
    out = std::move(list);
    return true;
}

qint64 loadBudget(qint64 fileSize) { return 2 * qMax<qint64>(fileSize, 0) + kLoadSlack; }

bool writePicData(QIODevice &device, const PicList &list)
{
    // Encode every small field first so a text that does not fit fails before anything is written.
    QVector<QByteArray> heads(list.size());
    QVector<QByteArray> tails(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!encodeAround(list[i], heads[i], tails[i]))
            return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QByteArray &thumb = list[i].Thumb;
        if (!writeAll(device, heads[i]) || !writeAll(device, arrayHeader(thumb))
            || (!thumb.isEmpty() && !writeAll(device, thumb)) || !writeAll(device, tails[i]))
            return false;
    }
    return true;
}

void scramble(PicRecord &p, const QString &key)
{
    p.ClassName = GetDriveSerialModule::JiaMiStr(key, p.ClassName);
    p.FileName = GetDriveSerialModule::JiaMiStr(key, p.FileName);
    p.NewName = GetDriveSerialModule::JiaMiStr(key, p.NewName);
}

void JiaMiPicFields(PicList &list)
{
    const QString key = ScramblerKeys::ScrambleKey();
    for (PicRecord &p : list)
        scramble(p, key);
}

void JieMiPicFields(PicList &list)
{
    const QString key = ScramblerKeys::ScrambleKey();
    for (PicRecord &p : list) {
        p.ClassName = GetDriveSerialModule::JieMiStr(key, p.ClassName);
        p.FileName = GetDriveSerialModule::JieMiStr(key, p.FileName);
        p.NewName = GetDriveSerialModule::JieMiStr(key, p.NewName);
    }
}

} // namespace SaveSZModule
