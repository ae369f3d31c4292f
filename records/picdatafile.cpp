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

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/stat.h>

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

// What reading a data file (or its ".tmp") gave.
enum class Outcome {
    Whole,      // read whole
    Missing,    // no entry of that name (for the ".tmp": no regular file)
    Malformed,  // read, and found cut short or not of the format
    Unreadable, // there, but it could not be opened or read (a permission or read error)
};

// Reads record 0 (headerOnly) or the whole file at path.
Outcome readFile(const QString &path, bool headerOnly, PicList &out)
{
    if (!platform::entryExists(path))
        return Outcome::Missing;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Outcome::Unreadable;
    if (readPicData(f, f.size(), headerOnly, out))
        return Outcome::Whole;
    return f.error() == QFileDevice::NoError ? Outcome::Malformed : Outcome::Unreadable;
}

QString backupPath(const WorkspaceState &state) { return state.dataFilePath() + QStringLiteral(".tmp"); }

// The ".tmp" copy an older save may have left: read only when it is a regular file of its own.
Outcome readBackup(const WorkspaceState &state, bool headerOnly, PicList &out)
{
    const QString tmp = backupPath(state);
    return platform::isRegularFile(tmp) ? readFile(tmp, headerOnly, out) : Outcome::Missing;
}

// The ".tmp" is a fallback only where the data file holds nothing to lose: when it is missing or
// was read and found malformed, never when it could not be read.
bool mayFallBack(Outcome dataFile) { return dataFile == Outcome::Missing || dataFile == Outcome::Malformed; }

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

void unreadableMessage(const WorkspaceState &state)
{
    platform::prompter().inform(QStringLiteral("数据文件无法读取(没有权限或读取出错): ") + state.DataFileName);
}

// Notes the file at path for the next save to set aside (see WorkspaceState::UnreadFiles).
void noteUnread(WorkspaceState &state, const QString &path, WorkspaceState::UnreadFile::Why why)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        state.UnreadFiles.append({path, why, quint64(st.st_dev), quint64(st.st_ino)});
}

void noteOutcome(WorkspaceState &state, const QString &path, Outcome outcome)
{
    using Why = WorkspaceState::UnreadFile::Why;
    if (outcome == Outcome::Malformed || outcome == Outcome::Unreadable)
        noteUnread(state, path, outcome == Outcome::Malformed ? Why::Damaged : Why::Unreadable);
}

// Whether the file noted is still the one at its path.
bool stillThere(const WorkspaceState::UnreadFile &f)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(f.path).constData(), &st) == 0 && S_ISREG(st.st_mode)
        && quint64(st.st_dev) == f.device && quint64(st.st_ino) == f.inode;
}

// A file set aside by a save, and where it went.
struct SetAside
{
    QString from;
    QString to;
    WorkspaceState::UnreadFile::Why why;
};

// Moves f to the first free sibling "<name>.damaged" or "<name>.unreadable" ("-2", "-3", ...
// appended while one is taken), never replacing anything. The new path, or "" when it could not
// be moved.
QString setAside(const WorkspaceState::UnreadFile &f)
{
    const QString stem = f.path
        + (f.why == WorkspaceState::UnreadFile::Why::Damaged ? QStringLiteral(".damaged") : QStringLiteral(".unreadable"));
    for (int n = 1; n <= 1000; ++n) {
        const QString to = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        if (platform::moveNoReplace(f.path, to))
            return to;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void putBack(const QList<SetAside> &moved)
{
    for (const SetAside &m : moved)
        platform::moveNoReplace(m.to, m.from);
}

QString fileName(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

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

namespace {
void scramble(PicRecord &p, const QString &key)
{
    p.ClassName = GetDriveSerialModule::JiaMiStr(key, p.ClassName);
    p.FileName = GetDriveSerialModule::JiaMiStr(key, p.FileName);
    p.NewName = GetDriveSerialModule::JiaMiStr(key, p.NewName);
}
} // namespace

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

namespace {
// What a save that put the whole list in place leaves: the list unchanged since, no file still
// to set aside, and no ".tmp" of an older save (left there, a later open could bring that older
// workspace back).
void saved(WorkspaceState &state)
{
    state.DataChanged = false;
    state.UnreadFiles.clear();
    const QString tmp = backupPath(state);
    if (platform::isRegularFile(tmp))
        QFile::remove(tmp);
}

// Whether SavePicData would refuse the entry at path: something other than a regular file.
bool refusedTarget(const QString &path) { return platform::entryExists(path) && !platform::isRegularFile(path); }
} // namespace

void SavePicData(WorkspaceState &state)
{
    if (state.PicFolder.isEmpty())
        return; // no folder open: a workspace is saved only into its own folder
    state.restoreFromSearch();
    state.Pics[0].Index = PicLists::upperBound(state.Pics);
    const PicList copy = scrambledCopy(state);

    const QString path = state.dataFilePath();
    const QString tmp = backupPath(state);
    if (refusedTarget(path)) {
        platform::prompter().inform(QStringLiteral("数据文件不是普通文件,无法保存: ") + state.DataFileName);
        state.DataChanged = true;
        return;
    }
    // What saves killed in the middle left holds room this save may need: it goes first.
    platform::removeLeftovers(path);

    // The files the load could not read are kept under names that say so, never replaced.
    QList<SetAside> moved;
    for (const WorkspaceState::UnreadFile &f : std::as_const(state.UnreadFiles)) {
        if ((f.path != path && f.path != tmp) || !stillThere(f))
            continue;
        const QString to = setAside(f);
        if (to.isEmpty()) {
            putBack(moved);
            platform::prompter().inform(QStringLiteral("数据文件无法改名保留,没有保存: ") + fileName(f.path));
            state.DataChanged = true;
            return;
        }
        moved.append({f.path, to, f.why});
    }
    if (!writeWholeFile(path, copy, platform::Placement::Replace)) {
        putBack(moved);
        platform::prompter().inform(QStringLiteral("数据文件没有保存成功(磁盘已满或无法写入): ") + state.DataFileName);
        state.DataChanged = true;
        return;
    }
    saved(state);
    for (const SetAside &m : std::as_const(moved))
        platform::prompter().inform((m.why == WorkspaceState::UnreadFile::Why::Damaged
                                         ? QStringLiteral("数据文件已损坏,已改名保留为: ")
                                         : QStringLiteral("数据文件无法读取,已改名保留为: "))
                                    + fileName(m.to));
}

struct StreamedSave::Writer
{
    explicit Writer(const QString &target) : path(target), file(target, platform::Placement::Replace) {}

    // The writing thread: writes the pieces in order until told to stop; after a failed write
    // the rest is only dropped.
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cv.wait(lock, [this] { return !pieces.empty() || closing; });
            if (pieces.empty())
                return;
            const QByteArray piece = std::move(pieces.front());
            pieces.pop_front();
            if (failed)
                continue;
            lock.unlock();
            const bool ok = piece.isEmpty() || file.write(piece) == piece.size();
            lock.lock();
            if (!ok)
                failed = true;
        }
    }

    void put(const QByteArray &piece)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            pieces.push_back(piece);
        }
        cv.notify_one();
    }

    // Stops the thread once it has written what it was given.
    void close()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        cv.notify_one();
        if (thread.joinable())
            thread.join();
    }

    const QString path;
    const QString key = ScramblerKeys::ScrambleKey();
    platform::AtomicFile file;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<QByteArray> pieces;
    bool closing = false;
    std::atomic<bool> failed {false}; // a write failed, or a record could not be encoded

    // What was written, to be held against the list at the end: each record's fields before and
    // after its thumbnail (scrambled, as written) and the thumbnail itself (shared with the record).
    QVector<QByteArray> heads, tails, thumbs;
    qint32 index0 = 0;      // record 0's Index as written (the real one is known only at the end)
    qint64 tail0At = -1;    // where record 0's fields after the thumbnail start
};

StreamedSave::StreamedSave() = default;

StreamedSave::~StreamedSave()
{
    if (m_writer)
        m_writer->close(); // the file of our own goes with the writer
}

bool StreamedSave::begin(const WorkspaceState &state)
{
    if (m_writer || state.PicFolder.isEmpty() || !state.UnreadFiles.isEmpty() || state.Searching)
        return false;
    const QString path = state.dataFilePath();
    if (refusedTarget(path))
        return false;
    platform::removeLeftovers(path);
    auto writer = std::make_unique<Writer>(path);
    if (!writer->file.create())
        return false;
    Writer *w = writer.get();
    try {
        writer->thread = std::thread([w] { w->run(); });
    } catch (const std::system_error &) {
        return false; // no thread to be had: the file goes with the writer, the usual save follows
    }
    m_writer = std::move(writer);
    return true;
}

void StreamedSave::add(const PicRecord &record)
{
    if (!m_writer || m_writer->failed)
        return;
    Writer &w = *m_writer;
    PicRecord p = record; // shares the thumbnail and the texts
    scramble(p, w.key);
    QByteArray head, tail;
    if (!encodeAround(p, head, tail)) {
        w.failed = true;
        return;
    }
    const QByteArray header = arrayHeader(p.Thumb);
    if (w.heads.isEmpty()) {
        w.index0 = p.Index;
        w.tail0At = head.size() + header.size() + p.Thumb.size();
    }
    w.put(head);
    w.put(header);
    w.put(p.Thumb);
    w.put(tail);
    w.heads.append(std::move(head));
    w.tails.append(std::move(tail));
    w.thumbs.append(p.Thumb);
}

bool StreamedSave::finish(WorkspaceState &state)
{
    if (!m_writer)
        return false;
    std::unique_ptr<Writer> writer = std::move(m_writer);
    Writer &w = *writer;
    w.close();
    if (w.failed || state.PicFolder.isEmpty() || state.dataFilePath() != w.path || !state.UnreadFiles.isEmpty())
        return false;
    // The list exactly as SavePicData would write it.
    state.restoreFromSearch();
    state.Pics[0].Index = PicLists::upperBound(state.Pics);
    const PicList &list = state.Pics;
    if (list.size() != w.heads.size())
        return false;
    QByteArray tail0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        PicRecord p = list[i];
        scramble(p, w.key);
        const QByteArray &thumb = w.thumbs[i];
        if (p.Thumb.isNull() != thumb.isNull() || p.Thumb.size() != thumb.size()
            || (p.Thumb.constData() != thumb.constData() && p.Thumb != thumb))
            return false;
        QByteArray head, tail;
        if (i == 0) {
            if (!encodeAround(p, head, tail0))
                return false;
            p.Index = w.index0;
        }
        if (!encodeAround(p, head, tail) || head != w.heads[i] || tail != w.tails[i])
            return false;
    }
    if (!w.file.overwrite(w.tail0At, tail0) || !w.file.commit())
        return false;
    saved(state);
    return true;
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
    const Outcome data = readFile(state.dataFilePath(), true, header);
    if (data != Outcome::Whole && (!mayFallBack(data) || readBackup(state, true, header) != Outcome::Whole))
        return {};
    return plainPassword(header[0]);
}

void LoadPicData(WorkspaceState &state, QString &pwd)
{
    const QString path = state.dataFilePath();
    const QString tmp = backupPath(state);
    const bool present = platform::entryExists(path);
    if (!present && !platform::isRegularFile(tmp))
        return; // the callers test first; nothing read, nothing to unscramble
    state.UnreadFiles.clear();
    const auto nothingRead = [&](Outcome data, Outcome backup) {
        noteOutcome(state, path, data);
        if (data != Outcome::Unreadable)
            noteOutcome(state, tmp, backup);
        data == Outcome::Unreadable ? unreadableMessage(state) : damagedMessage(state);
        state.Pics = PicLists::freshList();
    };

    PicList header;
    PicList all;
    bool fromBackup = false;
    Outcome data = readFile(path, true, header);
    if (data != Outcome::Whole) {
        const Outcome backup = mayFallBack(data) ? readBackup(state, true, header) : Outcome::Missing;
        if (backup != Outcome::Whole)
            return nothingRead(data, backup);
        fromBackup = true;
    }
    if (!passwordAccepted(header[0], pwd)) {
        platform::prompter().inform(QStringLiteral("密码不正确"));
        state.Pics = PicLists::freshList();
        return;
    }
    if (!fromBackup) {
        data = readFile(path, false, all);
        if (data != Outcome::Whole) {
            // A data file cut short by an older save: the copy that save set aside may be whole.
            PicList backupHeader;
            Outcome backup = mayFallBack(data) ? readBackup(state, true, backupHeader) : Outcome::Missing;
            if (backup == Outcome::Whole && !passwordAccepted(backupHeader[0], pwd))
                backup = Outcome::Missing;
            if (backup == Outcome::Whole)
                backup = readBackup(state, false, all);
            if (backup != Outcome::Whole)
                return nothingRead(data, backup);
            fromBackup = true;
        }
    } else {
        const Outcome backup = readBackup(state, false, all);
        if (backup != Outcome::Whole)
            return nothingRead(data, backup);
    }
    if (fromBackup) {
        // The damaged data file may hold more than the older copy: the next save keeps it.
        noteOutcome(state, path, data);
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
