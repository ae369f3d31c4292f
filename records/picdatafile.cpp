#include "records/picdatafile.h"

#include "platform/ansi.h"
#include "platform/atomicfile.h"
#include "platform/prompter.h"
#include "records/nameinitials.h"
#include "records/scrambler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The fields before and after Thumb, encoded; false when a text is too long.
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

bool writeAll(QIODevice &d, const QByteArray &b) { return d.write(b) == b.size(); }

// Hidden files of a save killed in the middle are removed by a later save once this old: no save
// of another process still writes them.
constexpr qint64 kLeftoverAgeSeconds = 600;

// Writes list as the whole new file at path (see platform::AtomicFile); false, with path as it
// was, on any failure.
bool writeWholeFile(const QString &path, const PicList &list, platform::Placement placement)
{
    platform::AtomicFile f(path, placement);
    if (!f.create())
        return false;
    if (!writePicData(f, list)) {
        f.discard();
        return false;
    }
    return f.commit();
}

PicList scrambledCopy(const WorkspaceState &state)
{
    // Implicit sharing keeps Pics plain: only the scrambled name texts are new; the thumbnails
    // are shared, not copied.
    PicList copy = state.Pics;
    JiaMiPicFields(copy);
    return copy;
}

// Reads record 0 (headerOnly) or the whole file at path; false when missing or damaged.
bool readFile(const QString &path, bool headerOnly, PicList &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return readPicData(f, f.size(), headerOnly, out);
}

QString backupPath(const WorkspaceState &state) { return state.dataFilePath() + QStringLiteral(".tmp"); }

// The ".tmp" copy an older save may have left: read only when it is a regular file of its own.
bool readBackup(const WorkspaceState &state, bool headerOnly, PicList &out)
{
    const QString tmp = backupPath(state);
    return platform::isRegularFile(tmp) && readFile(tmp, headerOnly, out);
}

// The plain password record 0 holds; "" when none.
QString plainPassword(const PicRecord &header)
{
    const QString stored = header.DataFilePassword;
    if (stored.isEmpty())
        return {};
    return GetDriveSerialModule::JieMiStr(ScramblerKeys::ScrambleKey(), stored);
}

bool passwordAccepted(const PicRecord &header, const QString &pwd)
{
    const QString plain = plainPassword(header);
    return plain.isEmpty() || plain == pwd;
}

void damagedMessage(const WorkspaceState &state)
{
    platform::prompter().inform(QStringLiteral("数据文件已损坏,无法读取: ") + state.DataFileName);
}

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

void JiaMiPicFields(PicList &list)
{
    const QString key = ScramblerKeys::ScrambleKey();
    for (PicRecord &p : list) {
        p.ClassName = GetDriveSerialModule::JiaMiStr(key, p.ClassName);
        p.FileName = GetDriveSerialModule::JiaMiStr(key, p.FileName);
        p.NewName = GetDriveSerialModule::JiaMiStr(key, p.NewName);
    }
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

void SavePicData(WorkspaceState &state)
{
    if (state.PicFolder.isEmpty())
        return; // no folder open: a workspace is saved only into its own folder
    state.restoreFromSearch();
    state.Pics[0].Index = PicLists::upperBound(state.Pics);
    const PicList copy = scrambledCopy(state);

    const QString path = state.dataFilePath();
    if (platform::entryExists(path) && !platform::isRegularFile(path)) {
        platform::prompter().inform(QStringLiteral("数据文件不是普通文件,无法保存: ") + state.DataFileName);
        return;
    }
    if (!writeWholeFile(path, copy, platform::Placement::Replace)) {
        platform::prompter().inform(QStringLiteral("数据文件没有保存成功(磁盘已满或无法写入): ") + state.DataFileName);
        return;
    }
    state.DataChanged = false;
    platform::removeLeftovers(path, kLeftoverAgeSeconds);
    // The older copy this workspace was read from is superseded now.
    const QString tmp = backupPath(state);
    if (state.LoadedFromBackup == tmp) {
        if (platform::isRegularFile(tmp))
            QFile::remove(tmp);
        state.LoadedFromBackup.clear();
    }
}

QString SavePicDataTo(WorkspaceState &state, const QString &folder)
{
    state.Pics[0].Index = PicLists::upperBound(state.Pics);
    const PicList copy = scrambledCopy(state);
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString path = dir + state.DataFileName;
    if (platform::entryExists(path)) {
        platform::prompter().inform(QStringLiteral("此目录已经存在: ") + state.DataFileName + QStringLiteral(" 请移除后重试!"));
        return QStringLiteral("err");
    }
    if (!writeWholeFile(path, copy, platform::Placement::NoReplace))
        return QStringLiteral("err");
    state.DataChanged = false;
    return QStringLiteral("ok");
}

QString GetPicDataPassword(const WorkspaceState &state)
{
    PicList header;
    if (!readFile(state.dataFilePath(), true, header) && !readBackup(state, true, header))
        return {};
    return plainPassword(header[0]);
}

void LoadPicData(WorkspaceState &state, QString &pwd)
{
    const QString path = state.dataFilePath();
    const bool present = QFileInfo::exists(path);
    if (!present && !platform::isRegularFile(backupPath(state)))
        return; // the callers test first; nothing read, nothing to unscramble
    state.LoadedFromBackup.clear();
    PicList header;
    PicList all;
    bool fromBackup = false;
    if (!readFile(path, true, header)) {
        if (!readBackup(state, true, header)) {
            damagedMessage(state);
            state.Pics = PicLists::freshList();
            return;
        }
        fromBackup = true;
    }
    if (!passwordAccepted(header[0], pwd)) {
        platform::prompter().inform(QStringLiteral("密码不正确"));
        state.Pics = PicLists::freshList();
        return;
    }
    bool read = readFile(fromBackup ? backupPath(state) : path, false, all);
    if (!read && !fromBackup) {
        // A data file cut short by an older save: the copy that save set aside is whole.
        PicList backupHeader;
        if (readBackup(state, true, backupHeader) && passwordAccepted(backupHeader[0], pwd))
            read = fromBackup = readBackup(state, false, all);
    }
    if (!read) {
        damagedMessage(state);
        state.Pics = PicLists::freshList();
        return;
    }
    if (fromBackup) {
        state.LoadedFromBackup = backupPath(state);
        platform::prompter().inform((present ? QStringLiteral("数据文件已损坏,已读取上次保存前的副本: ")
                                             : QStringLiteral("没有找到数据文件,已读取上次保存前的副本: "))
                                    + state.DataFileName + QStringLiteral(".tmp"));
    }
    JieMiPicFields(all);
    state.Pics = std::move(all);
    const QString names = state.Pics[0].PicNameListText;
    if (!names.isEmpty()) {
        state.PicNameList = names.split(QStringLiteral("\r\n"));
        BuildNameInitials(state);
    }
}

bool HasPicData(const WorkspaceState &state)
{
    if (state.PicFolder.isEmpty())
        return false;
    const QString path = state.dataFilePath();
    return QFileInfo(path).isFile() || (!platform::entryExists(path) && platform::isRegularFile(backupPath(state)));
}

} // namespace SaveSZModule
