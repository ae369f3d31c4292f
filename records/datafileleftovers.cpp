#include "records/datafileleftovers.h"

#include "platform/atomicfile.h"
#include "platform/prompter.h"
#include "records/picdatacodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SaveSZModule::Leftovers {
namespace {

constexpr int kKeptTries = 1000;

struct Found
{
    QString name;
    qint64 mtime = 0;
    bool whole = false;   // reads whole as a picture-data file
    qsizetype records = 0;
};

// Whether a writer or a deletion at work holds the file at path locked (it is no leftover yet).
bool heldByOneAtWork(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK; // conflicts with any lock: a writer's write lock, a deletion's read lock
    fl.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

qint64 mtimeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_mtime) : 0;
}

// The records of the data file at path: all of them read (whole) or record 0's count (header).
bool readRecords(const QString &path, bool headerOnly, qsizetype &records)
{
    QFile f(path);
    PicList out;
    if (!f.open(QIODevice::ReadOnly) || !readPicData(f, f.size(), headerOnly, out) || out[0].Index < 0)
        return false;
    records = headerOnly ? qsizetype(out[0].Index) + 1 : out.size();
    return true;
}

QString when(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString described(bool whole, qsizetype records, qint64 mtime)
{
    return whole ? QStringLiteral("%1 条记录,保存于 %2").arg(records).arg(when(mtime))
                 : QStringLiteral("无法读取,保存于 %1").arg(when(mtime));
}

// Moves the file at from to the first free "<stem>.kept.qbz", "<stem>.kept-2.qbz", ... beside the
// data file, never over anything: the name it got, "" when it was not moved.
QString keep(const QString &folder, const QString &dataFileName, const QString &from)
{
    QString stem = dataFileName;
    QString suffix = QStringLiteral(".qbz");
    if (stem.endsWith(QLatin1String(".qbz"), Qt::CaseInsensitive)) {
        suffix = stem.right(4);
        stem.chop(4);
    }
    for (int n = 1; n <= kKeptTries; ++n) {
        const QString name = stem + (n == 1 ? QStringLiteral(".kept") : QStringLiteral(".kept-%1").arg(n)) + suffix;
        if (platform::moveNoReplace(from, folder + name))
            return name;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

bool isLeftoverName(const QString &name, const QString &dataFileName)
{
    return !dataFileName.isEmpty() && platform::isHiddenAsideName(name, dataFileName);
}

bool recover(const WorkspaceState &state)
{
    const QString folder = state.PicFolder;
    if (folder.isEmpty() || state.DataFileName.isEmpty())
        return false;
    // A save of another window replacing the data file keeps what it took out under such a name
    // for a moment, under this lock: never looked at in the middle of that.
    platform::FolderLock lock;
    if (lock.take(folder, platform::AtomicFile::kFolderLockWaitMs) != 0)
        return false;
    QList<Found> found;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = folder + name;
        if (!isLeftoverName(name, state.DataFileName) || !platform::isRegularFile(path) || heldByOneAtWork(path))
            continue;
        Found f;
        f.name = name;
        f.mtime = mtimeOf(path);
        f.whole = readRecords(path, false, f.records);
        found.append(f);
    }
    if (found.isEmpty())
        return false;
    // The newest first: where no data file is visible, it is the one put back.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.mtime > b.mtime; });

    const QString dataPath = state.dataFilePath();
    bool putBack = false;
    if (!platform::entryExists(dataPath)) {
        for (qsizetype i = 0; i < found.size() && !putBack; ++i) {
            if (!found[i].whole || !platform::moveNoReplace(folder + found[i].name, dataPath))
                continue;
            platform::prompter().inform(
                QStringLiteral("没有找到数据文件,已把中断的保存或删除留下的文件恢复为数据文件: %1 → %2(%3)")
                    .arg(found[i].name, state.DataFileName, described(true, found[i].records, found[i].mtime)));
            found.removeAt(i);
            putBack = true;
        }
    }
    if (found.isEmpty())
        return putBack;

    // The data file the operator has beside the copies kept.
    QString current;
    if (!platform::entryExists(dataPath)) {
        current = QStringLiteral("现在没有数据文件");
    } else {
        qsizetype records = 0;
        const bool whole = platform::isRegularFile(dataPath) && readRecords(dataPath, true, records);
        current = QStringLiteral("现在的数据文件: %1(%2)").arg(state.DataFileName, described(whole, records, mtimeOf(dataPath)));
    }
    for (const Found &f : std::as_const(found)) {
        const QString kept = keep(folder, state.DataFileName, folder + f.name);
        platform::prompter().inform(
            QStringLiteral("找到中断的保存或删除留下的另一份数据文件,已保留为: %1(%2);%3。要用保留的那一份,请打开它")
                .arg(kept.isEmpty() ? f.name : kept, described(f.whole, f.records, f.mtime), current));
    }
    return putBack;
}

} // namespace SaveSZModule::Leftovers
