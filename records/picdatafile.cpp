#include "records/picdatafile.h"

#include "platform/atomicfile.h"
#include "platform/prompter.h"
#include "records/datafileleftovers.h"
#include "records/datafilekeeping.h"
#include "records/md5.h"
#include "records/nameinitials.h"
#include "records/scrambler.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace SaveSZModule {

using Keeping::Fate;

namespace {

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

// Reads record 0 (headerOnly) or the whole file at path; identity, when given, receives the
// identity of the file read and digest its MD5, hashed on another thread from the bytes the parser
// reads and perhaps still in the hashing when this returns (empty on a read error).
Outcome readFile(const QString &path, bool headerOnly, PicList &out, platform::FileIdentity *identity = nullptr,
                 platform::LaterDigest *digest = nullptr)
{
    if (!platform::entryExists(path))
        return Outcome::Missing;
    if (digest) {
        // One pass: the parser's reads feed the MD5.
        WINMD5::PipedReader reader;
        if (!reader.openFile(path))
            return Outcome::Unreadable;
        struct stat st {};
        if (::fstat(reader.handle(), &st) != 0)
            return Outcome::Unreadable;
        if (!readPicData(reader, qint64(st.st_size), headerOnly, out))
            return reader.failed() ? Outcome::Unreadable : Outcome::Malformed;
        if (identity && ::fstat(reader.handle(), &st) == 0)
            *identity = platform::FileIdentity::of(st);
        *digest = reader.finishLater();
        return Outcome::Whole;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Outcome::Unreadable;
    if (!readPicData(f, f.size(), headerOnly, out))
        return f.error() == QFileDevice::NoError ? Outcome::Malformed : Outcome::Unreadable;
    struct stat st {};
    if (identity && ::fstat(f.handle(), &st) == 0)
        *identity = platform::FileIdentity::of(st);
    return Outcome::Whole;
}

// The ".tmp" copy an older save may have left: read only when it is a regular file of its own.
Outcome readBackup(const WorkspaceState &state, bool headerOnly, PicList &out)
{
    const QString tmp = Keeping::backupPath(state);
    return platform::isRegularFile(tmp) ? readFile(tmp, headerOnly, out) : Outcome::Missing;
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

void inform(const QString &text) { platform::prompter().inform(text); }

// Whether the two folders are one (by device and inode: spellings differ).
bool sameFolder(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Why a write failed, in the operator's words: a full disk only where it is one.
QString writeFailure(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("磁盘已满");
    case EFBIG: return QStringLiteral("文件超过了允许的大小");
    case EROFS: return QStringLiteral("磁盘只读");
    case EACCES:
    case EPERM: return QStringLiteral("没有写入权限");
    case EIO: return QStringLiteral("读写出错");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("文件夹不在了");
    case ETIMEDOUT:
        return QStringLiteral("另一个窗口正在保存这个文件夹的数据文件,等了%1秒仍未完成,请稍后再保存")
            .arg(platform::AtomicFile::kFolderLockWaitMs / 1000);
    default: return err ? QStringLiteral("无法写入,错误 %1").arg(err) : QStringLiteral("无法写入");
    }
}

// Whether SavePicData would refuse the entry at path: something other than a regular file.
bool refusedTarget(const QString &path) { return platform::entryExists(path) && !platform::isRegularFile(path); }

// The list loaded: unscrambled, its name list taken over when it has one.
void takeLoaded(WorkspaceState &state, PicList &&all)
{
    JieMiPicFields(all);
    state.Pics = std::move(all);
    const QString names = state.Pics[0].PicNameListText;
    if (!names.isEmpty()) {
        state.PicNameList = names.split(QStringLiteral("\r\n"));
        BuildNameInitials(state);
    }
}

} // namespace

void SavePicData(WorkspaceState &state)
{
    if (state.PicFolder.isEmpty())
        return; // no folder open: a workspace is saved only into its own folder
    state.restoreFromSearch();
    state.Pics[0].Index = PicLists::upperBound(state.Pics);
    const PicList copy = scrambledCopy(state);

    const QString path = state.dataFilePath();
    // What a save or deletion killed in the middle left is put back or kept first, and named.
    Leftovers::recover(state);
    if (refusedTarget(path)) {
        inform(QStringLiteral("数据文件不是普通文件,无法保存: ") + state.DataFileName);
        state.DataChanged = true;
        return;
    }
    // Another window or program saved its own work here since this one read or wrote the file.
    if (!Keeping::dataFileAsExpected(state))
        return Keeping::refuseChanged(state);
    // What saves killed in the middle left holds room this save may need: it goes first.
    platform::removeLeftovers(path);

    // The files the load could not read, or did not load, are kept under names that say so.
    QList<Keeping::Moved> moved;
    QString notMoved;
    if (!Keeping::setAsideNoted(state, moved, notMoved)) {
        inform(QStringLiteral("数据文件无法改名保留,没有保存: ") + notMoved);
        state.DataChanged = true;
        return;
    }
    const bool dataFileMoved = std::any_of(moved.cbegin(), moved.cend(), [&](const Keeping::Moved &m) { return m.from == path; });
    platform::AtomicFile f(path, platform::Placement::Replace);
    f.setContentDigest(Keeping::contentDigest(), WINMD5::pipedDigestMaker());
    if (dataFileMoved)
        f.expectTarget(std::nullopt);
    else
        f.expectTarget(Keeping::replaceable(state), Keeping::replaceableDigestLater(state));
    const bool written = f.create() && writePicData(f, copy) && f.commit();
    if (!written) {
        const int err = f.errorNumber();
        f.discard();
        Keeping::putBack(moved);
        if (f.targetChanged())
            return Keeping::refuseChanged(state);
        inform(QStringLiteral("数据文件没有保存成功(") + writeFailure(err) + QStringLiteral("): ") + state.DataFileName);
        state.DataChanged = true;
        return;
    }
    state.DataChanged = false;
    Keeping::settled(state, f.placedIdentity(), f.placedDigestLater());
    Keeping::informSetAside(moved);
}

namespace {

// Opens the file at path with a lock on it (a read lock: it keeps no writer out) that an open
// looking for leftovers sees; the descriptor, -1 when it could not be opened.
int holdFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        ::fcntl(fd, F_OFD_SETLK, &fl);
    }
    return fd;
}

// Puts the file moved to hidden back under path, or where path was taken meanwhile under
// "<path>.kept" ("-2", ... while taken): the path it is then found under.
QString moveBack(const QString &hidden, const QString &path)
{
    if (platform::moveNoReplace(hidden, path))
        return path;
    const QString kept = platform::moveToFirstFree(hidden, path + QStringLiteral(".kept"));
    return kept.isEmpty() ? hidden : kept;
}

} // namespace

DeleteResult DeletePicData(WorkspaceState &state)
{
    const QString path = state.dataFilePath();
    const auto kept = [&](const QString &under) {
        inform(QStringLiteral("数据文件已被另一个窗口或程序保存过,没有删除,保留为: ") + Keeping::fileName(under));
        return DeleteResult::Kept;
    };
    if (platform::entryExists(path) && !Keeping::dataFileAsExpected(state))
        return kept(path);
    // Held locked until it is gone or back: its hidden name then marks a deletion at work, not a
    // leftover for an open to put back.
    const int held = holdFile(path);
    const struct Release { int fd; ~Release() { if (fd >= 0) ::close(fd); } } release {held};
    // Moved aside first, so that what is removed is the file looked at, not one put there since.
    const QString hidden = platform::hiddenAsideName(path);
    if (!platform::moveNoReplace(path, hidden))
        return DeleteResult::Failed;
    if (!Keeping::isReplaceableAt(state, hidden))
        return kept(moveBack(hidden, path));
    if (!QFile::remove(hidden)) {
        moveBack(hidden, path);
        return DeleteResult::Failed;
    }
    QList<Keeping::Moved> moved;
    QString notMoved;
    Keeping::setAsideNoted(state, moved, notMoved);
    Keeping::settled(state, std::nullopt);
    Keeping::informSetAside(moved);
    return DeleteResult::Deleted;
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
        inform(QStringLiteral("此目录已经存在: ") + state.DataFileName + QStringLiteral(" 请移除后重试!"));
        return QStringLiteral("err");
    }
    platform::AtomicFile f(path, platform::Placement::NoReplace);
    f.setContentDigest(Keeping::contentDigest(), WINMD5::pipedDigestMaker());
    if (!f.create() || !writePicData(f, copy) || !f.commit())
        return QStringLiteral("err");
    // A search result shown is only part of the list: the rest is still unsaved.
    if (!state.Searching)
        state.DataChanged = false;
    // Written into the window's own folder, it is the file the window's next save replaces.
    if (sameFolder(dir, state.PicFolder))
        Keeping::noteSeen(state, f.placedIdentity(), f.placedDigestLater());
    return QStringLiteral("ok");
}

QString GetPicDataPassword(const WorkspaceState &state)
{
    PicList header;
    const Outcome data = readFile(state.dataFilePath(), true, header);
    // The ".tmp" stands in only where the data file holds nothing to lose: missing, or malformed.
    const bool fallBack = data == Outcome::Missing || data == Outcome::Malformed;
    if (data != Outcome::Whole && (!fallBack || readBackup(state, true, header) != Outcome::Whole))
        return {};
    return plainPassword(header[0]);
}

void LoadPicData(WorkspaceState &state, QString &pwd)
{
    const QString path = state.dataFilePath();
    const QString tmp = Keeping::backupPath(state);
    const bool present = platform::entryExists(path);
    if (!present && !platform::isRegularFile(tmp))
        return; // the callers test first; nothing read, nothing to unscramble
    state.NotedFiles.clear();
    const auto nothingLoaded = [&](const QString &message) {
        inform(message);
        state.Pics = PicLists::freshList();
    };
    const QString damaged = QStringLiteral("数据文件已损坏,无法读取: ") + state.DataFileName;

    // The data file first: read whole, it is the workspace, and the ".tmp" beside it is older.
    PicList header;
    PicList all;
    Outcome data = readFile(path, true, header);
    const bool dataHeaderRead = data == Outcome::Whole;
    if (dataHeaderRead && !passwordAccepted(header[0], pwd))
        return nothingLoaded(QStringLiteral("密码不正确"));
    platform::FileIdentity readAs;
    platform::LaterDigest digest;
    if (dataHeaderRead)
        data = readFile(path, false, all, &readAs, &digest);
    // A file put there between the two reads is held to its own password.
    if (data == Outcome::Whole && !passwordAccepted(all[0], pwd))
        return nothingLoaded(QStringLiteral("密码不正确"));
    if (data == Outcome::Whole) {
        Keeping::noteSeen(state, readAs, digest);
        Keeping::note(state, tmp, Fate::Superseded);
        return takeLoaded(state, std::move(all));
    }
    // A data file that is there but could not be read may hold more than the older copy: it is
    // never passed over for it, and both are kept.
    if (data == Outcome::Unreadable) {
        Keeping::note(state, path, Fate::Unreadable);
        Keeping::note(state, tmp, Fate::NotLoaded);
        return nothingLoaded(QStringLiteral("数据文件无法读取(没有权限或读取出错): ") + state.DataFileName);
    }

    // Missing, or cut short by an older save: the copy that save set aside may be whole.
    Keeping::note(state, path, Fate::Damaged);
    PicList backupHeader;
    Outcome backup = readBackup(state, true, backupHeader);
    bool refused = backup == Outcome::Whole && !passwordAccepted(backupHeader[0], pwd);
    if (backup == Outcome::Whole && !refused) {
        backup = readBackup(state, false, all);
        refused = backup == Outcome::Whole && !passwordAccepted(all[0], pwd);
    }
    if (backup == Outcome::Whole && !refused) {
        Keeping::note(state, tmp, Fate::Superseded);
        inform((present ? QStringLiteral("数据文件已损坏,已读取上次保存前的副本: ")
                        : QStringLiteral("没有找到数据文件,已读取上次保存前的副本: "))
               + state.DataFileName + QStringLiteral(".tmp"));
        return takeLoaded(state, std::move(all));
    }
    Keeping::note(state, tmp,
                  refused                            ? Fate::NotLoaded
                  : backup == Outcome::Unreadable    ? Fate::Unreadable
                                                     : Fate::Damaged);
    // The password asked for was the copy's (the data file's record 0 could not be read).
    if (refused && !dataHeaderRead)
        return nothingLoaded(QStringLiteral("密码不正确"));
    nothingLoaded(damaged);
}

bool HasPicData(const WorkspaceState &state)
{
    if (state.PicFolder.isEmpty())
        return false;
    const QString path = state.dataFilePath();
    return QFileInfo(path).isFile() || (!platform::entryExists(path) && platform::isRegularFile(Keeping::backupPath(state)));
}

} // namespace SaveSZModule
