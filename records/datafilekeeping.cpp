/*
 * Tracks which files at and beside the data file this window may replace, remove or set aside, and
 * acts on that during a save. The load records files with a fate (note) or the data file it read
 * whole (noteSeen). A save then checks the entry at the data file's path against that record
 * (dataFileAsExpected, isReplaceableAt). It sets noted files aside and puts them back if one move
 * fails (setAsideNoted, putBack). Finally settled clears the notes and records the file now
 * placed. WorkspaceState carries all of this between calls.
 */
#include "records/datafilekeeping.h"

#include "platform/prompter.h"
#include "records/md5.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace SaveSZModule::Keeping {
namespace {

// A noted file counts only while a regular file with the noted identity is still at its path, so a
// file put there since is never moved or removed.
bool stillThere(const WorkspaceState::NotedFile &f)
{
    return platform::isRegularFile(f.path) && platform::identityOf(f.path) == f.identity;
}

QString asideSuffix(Fate fate)
{
    // Superseded gets no suffix. setAsideNoted skips those files, so the empty result never
    // becomes a target name.
    switch (fate) {
    case Fate::Damaged: return QStringLiteral(".damaged");
    case Fate::Unreadable: return QStringLiteral(".unreadable");
    case Fate::NotLoaded: return QStringLiteral(".kept");
    case Fate::Superseded: break;
    }
    return {};
}

// Moves f to the first free sibling "<name><suffix>" ("-2", "-3", ... appended while one is
// taken), never replacing anything. The new path, or "" when it could not be moved.
QString setAside(const WorkspaceState::NotedFile &f)
{
    return platform::moveToFirstFree(f.path, f.path + asideSuffix(f.fate));
}

const WorkspaceState::NotedFile *notedAt(const WorkspaceState &state, const QString &path)
{
    for (const WorkspaceState::NotedFile &f : state.NotedFiles)
        if (f.path == path)
            return &f;
    return nullptr;
}

} // namespace

QString backupPath(const WorkspaceState &state) { return state.dataFilePath() + QStringLiteral(".tmp"); }

// With no '/', lastIndexOf gives -1 and the whole path is returned: "a/b.qbz" gives "b.qbz", and
// "b.qbz" stays as it is.
QString fileName(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

void note(WorkspaceState &state, const QString &path, Fate fate)
{
    if (!platform::isRegularFile(path))
        return;
    // A file whose identity cannot be read is not noted at all.
    if (const auto id = platform::identityOf(path))
        state.NotedFiles.append({path, fate, *id});
}

bool anyNoted(const WorkspaceState &state)
{
    return notedAt(state, state.dataFilePath()) || notedAt(state, backupPath(state));
}

void noteSeen(WorkspaceState &state, const platform::FileIdentity &identity, const platform::LaterDigest &digest)
{
    state.SeenDataFile = state.dataFilePath();
    state.SeenIdentity = identity;
    state.SeenDigest = digest;
}

std::optional<platform::FileIdentity> replaceable(const WorkspaceState &state)
{
    const QString path = state.dataFilePath();
    // A noted file at the data file's path comes first, ahead of the one the load read or the last
    // save wrote.
    if (const WorkspaceState::NotedFile *f = notedAt(state, path))
        return f->identity;
    if (state.SeenDataFile == path)
        return state.SeenIdentity;
    return std::nullopt;
}

platform::LaterDigest replaceableDigestLater(const WorkspaceState &state)
{
    const QString path = state.dataFilePath();
    // No digest is offered for a noted file, or when the seen file has another path or no
    // identity. Only the seen data file is ever compared by content.
    if (notedAt(state, path) || state.SeenDataFile != path || !state.SeenIdentity)
        return {};
    return state.SeenDigest;
}

QByteArray replaceableDigest(const WorkspaceState &state)
{
    const platform::LaterDigest later = replaceableDigestLater(state);
    return later.valid() ? later.get() : QByteArray();
}

platform::ContentDigest contentDigest()
{
    return [](int fd) { return WINMD5::descriptorDigest(fd); };
}

bool isReplaceableAt(const WorkspaceState &state, const QString &at)
{
    const auto now = platform::identityOf(at);
    const auto expected = replaceable(state);
    if (!now || !expected)
        return false;
    // O_NOFOLLOW makes the open fail on a symlink, and O_NONBLOCK keeps it from waiting on a FIFO.
    // Any failure falls back to comparing identities.
    const int fd = ::open(QFile::encodeName(at).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return *now == *expected; // unreadable: the identity is all there is to go by
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0
        && platform::isKnownFile(fd, st, *expected, replaceableDigestLater(state), contentDigest());
    ::close(fd);
    return known;
}

bool dataFileAsExpected(const WorkspaceState &state)
{
    // A missing entry counts as expected: a file gone since the load is no conflict.
    return !platform::entryExists(state.dataFilePath()) || isReplaceableAt(state, state.dataFilePath());
}

void refuseChanged(WorkspaceState &state)
{
    platform::prompter().inform(
        QStringLiteral("数据文件已被另一个窗口或程序保存过,为免覆盖,没有保存(请重新打开文件夹;要留下本窗口的全部修改,先点“返回”显示全部记录,再用“数据另存为”): ")
        + state.DataFileName);
    // Leaving DataChanged set keeps the list marked unsaved after the refusal.
    state.DataChanged = true;
}

bool setAsideNoted(const WorkspaceState &state, QList<Moved> &moved, QString &failedName)
{
    const QString path = state.dataFilePath();
    const QString tmp = backupPath(state);
    for (const WorkspaceState::NotedFile &f : state.NotedFiles) {
        if ((f.path != path && f.path != tmp) || f.fate == Fate::Superseded || !stillThere(f))
            continue;
        const QString to = setAside(f);
        // At the first move that fails, every earlier move is undone and moved is emptied, so the
        // caller never sees a partial set-aside.
        if (to.isEmpty()) {
            putBack(moved);
            moved.clear();
            failedName = fileName(f.path);
            return false;
        }
        moved.append({f.path, to, f.fate});
    }
    return true;
}

void putBack(const QList<Moved> &moved)
{
    for (const Moved &m : moved)
        platform::moveNoReplace(m.to, m.from);
}

void informSetAside(const QList<Moved> &moved)
{
    for (const Moved &m : moved) {
        QString text;
        switch (m.fate) {
        case Fate::Damaged: text = QStringLiteral("数据文件已损坏,已改名保留为: "); break;
        case Fate::Unreadable: text = QStringLiteral("数据文件无法读取,已改名保留为: "); break;
        default: text = QStringLiteral("上次保存前的副本没有读取,已改名保留为: "); break;
        }
        platform::prompter().inform(text + fileName(m.to));
    }
}

void settled(WorkspaceState &state, std::optional<platform::FileIdentity> placed, const platform::LaterDigest &digest)
{
    const QString tmp = backupPath(state);
    // The ".tmp" is deleted only while the noted superseded file is still there under its noted
    // identity; anything else at that path stays.
    for (const WorkspaceState::NotedFile &f : std::as_const(state.NotedFiles))
        if (f.path == tmp && f.fate == Fate::Superseded && stillThere(f))
            QFile::remove(f.path);
    platform::removeLeftovers(state.dataFilePath());
    state.NotedFiles.clear();
    state.SeenDataFile = state.dataFilePath();
    state.SeenIdentity = placed;
    // Keeps SeenDigest empty whenever SeenIdentity is empty.
    state.SeenDigest = placed ? digest : platform::LaterDigest();
}

} // namespace SaveSZModule::Keeping
