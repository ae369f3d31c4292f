#include "workspace/originalfiles.h"

#include "platform/atomicfile.h"
#include "records/md5.h"

#include <QCryptographicHash>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <atomic>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OriginalFiles {
namespace {

Identity identityOf(const struct stat &st) { return platform::FileIdentity::of(st); }

// The upper-case hexadecimal MD5 of the file open as fd, as records hold it (FileMD5).
std::optional<QByteArray> md5HexOf(int fd)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const QString hex = WINMD5::DescriptorMD5Hex(fd);
    return hex.isEmpty() ? std::nullopt : std::optional<QByteArray>(hex.toLatin1());
}

QString key(const QString &fileName, const QString &md5) { return fileName + QLatin1Char('\n') + md5; }

struct Read
{
    Identity id;
    QString md5; // "" when there is no regular file or it cannot be read
};

// The identity and MD5 of the regular file name inside dir (never through a symlink), read by
// the import's reader.
Read digestAt(int dir, const QByteArray &name)
{
    Read out;
    if (dir < 0)
        return out;
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        out.id = identityOf(st);
        out.md5 = WINMD5::DescriptorMD5Hex(fd);
    }
    ::close(fd);
    return out;
}

// Whether the regular file at p (identity now) is the file a move took, by the rule every file
// of ours is known by (platform::isKnownFile): the identity it had before the move, or where that
// cannot tell (a file system that gives a moved file another inode number, or keeps whole-second
// times), the record's MD5, read from that very file.
bool isMovedFile(Folder &folder, const Place &p, const Identity &now, const Identity &before, const QString &md5)
{
    const int dir = folder.dirFd(p.folder);
    if (dir < 0)
        return false;
    const int fd = ::openat(dir, QFile::encodeName(p.name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && identityOf(st) == now
        && platform::isKnownFile(fd, st, before, md5.toLatin1(), md5HexOf);
    ::close(fd);
    return known;
}

} // namespace

void MovedFiles::note(const QString &fileName, const QString &md5, const Identity &id)
{
    m_ids.insert(key(fileName, md5), id);
}

bool MovedFiles::matches(const QString &fileName, const QString &md5, const Identity &id) const
{
    const auto it = m_ids.constFind(key(fileName, md5));
    return it != m_ids.cend() && *it == id;
}

bool nameFits(const QString &name) { return QFile::encodeName(name).size() <= NAME_MAX; }

Folder::Folder(const QString &picFolder)
{
    if (!picFolder.isEmpty())
        m_root = ::open(QFile::encodeName(picFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

Folder::~Folder()
{
    for (const int fd : std::as_const(m_dirs))
        if (fd >= 0)
            ::close(fd);
    if (m_root >= 0)
        ::close(m_root);
}

int Folder::dirFd(const QString &folder, bool create)
{
    if (folder.isEmpty() || m_root < 0)
        return m_root;
    const auto it = m_dirs.constFind(folder);
    if (it != m_dirs.cend() && (*it >= 0 || !create))
        return *it;
    const QByteArray name = QFile::encodeName(folder);
    if (create && ::mkdirat(m_root, name.constData(), 0777) == 0)
        m_created << folder;
    const int fd = ::openat(m_root, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (it != m_dirs.cend() && *it >= 0)
        ::close(*it);
    m_dirs.insert(folder, fd);
    return fd;
}

bool Folder::notARealFolder(const QString &folder)
{
    struct stat st {};
    return !folder.isEmpty() && m_root >= 0
        && ::fstatat(m_root, QFile::encodeName(folder).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<Identity> Folder::regularFile(const Place &p)
{
    const int dir = dirFd(p.folder);
    struct stat st {};
    if (dir < 0 || ::fstatat(dir, QFile::encodeName(p.name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(st.st_mode))
        return std::nullopt;
    return identityOf(st);
}

bool Folder::exists(const Place &p)
{
    const int dir = dirFd(p.folder);
    struct stat st {};
    return dir >= 0 && ::fstatat(dir, QFile::encodeName(p.name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::move(const Place &from, const Place &to)
{
    const int fromDir = dirFd(from.folder);
    const int toDir = dirFd(to.folder);
    return fromDir >= 0 && toDir >= 0
        && platform::moveNoReplaceAt(fromDir, QFile::encodeName(from.name), toDir, QFile::encodeName(to.name));
}

void Folder::removeEmptyCreated()
{
    for (const QString &folder : std::as_const(m_created)) {
        const auto it = m_dirs.find(folder);
        if (it != m_dirs.end() && *it >= 0) {
            ::close(*it);
            *it = -1;
        }
        ::unlinkat(m_root, QFile::encodeName(folder).constData(), AT_REMOVEDIR); // fails when not empty
    }
    m_created.clear();
}

void Proof::consider(const Place &p, const QString &fileName, const QString &md5)
{
    if (md5.isEmpty() || m_pending.contains(p))
        return;
    const auto id = m_folder.regularFile(p);
    if (id && !m_moved.matches(fileName, md5, *id) && !m_digests.contains(p))
        m_pending.insert(p);
}

void Proof::hashAll(const std::function<void(qsizetype, qsizetype)> &progress)
{
    struct Job
    {
        Place place;
        int dir;
        QByteArray name;
        Read read;
    };
    QVector<Job> jobs;
    jobs.reserve(m_pending.size());
    for (const Place &p : std::as_const(m_pending))
        jobs.append({p, m_folder.dirFd(p.folder), QFile::encodeName(p.name), {}});
    m_pending.clear();
    std::atomic<qsizetype> done {0};
    {
        QThreadPool pool;
        pool.setMaxThreadCount(QThread::idealThreadCount());
        for (Job &job : jobs) {
            pool.start([&job, &done] {
                job.read = digestAt(job.dir, job.name);
                WINMD5::releaseThreadState();
                done.fetch_add(1, std::memory_order_release);
            });
        }
        if (progress && !jobs.isEmpty())
            progress(0, jobs.size());
        while (!pool.waitForDone(kProgressMs)) {
            if (progress)
                progress(done.load(std::memory_order_acquire), jobs.size());
        }
    }
    for (const Job &job : std::as_const(jobs))
        m_digests.insert(job.place, {job.read.id, job.read.md5});
}

bool Proof::isOwn(const Place &p, const QString &fileName, const QString &md5, Identity *id)
{
    const auto now = m_folder.regularFile(p);
    if (!now)
        return false;
    if (id)
        *id = *now;
    if (m_moved.matches(fileName, md5, *now))
        return true;
    if (md5.isEmpty())
        return false;
    auto it = m_digests.find(p);
    if (it == m_digests.end() || !(it->id == *now)) {
        const Read read = digestAt(m_folder.dirFd(p.folder), QFile::encodeName(p.name));
        it = m_digests.insert(p, {read.id, read.md5});
    }
    // A file that changed while it was read proves nothing.
    return it->id == *now && it->md5 == md5;
}

QVector<Found> findPictures(Folder &folder, Proof &proof, const QVector<Claim> &claims,
                            const std::function<void(qsizetype, qsizetype)> &progress)
{
    for (const Claim &c : claims) {
        if (!c.mustProve)
            continue;
        for (const Place &p : c.places)
            proof.consider(p, c.fileName, c.md5);
    }
    proof.hashAll(progress);

    QVector<Found> found(claims.size());
    QSet<Place> taken;
    for (qsizetype k = 0; k < claims.size(); ++k) {
        const Claim &c = claims.at(k);
        Found &f = found[k];
        for (const Place &p : c.places) {
            if (folder.notARealFolder(p.folder)) {
                f.sawNotARealFolder = true;
                continue;
            }
            if (!folder.exists(p))
                continue;
            std::optional<Identity> id;
            if (!taken.contains(p)) {
                Identity proved;
                if (!c.mustProve)
                    id = folder.regularFile(p);
                else if (proof.isOwn(p, c.fileName, c.md5, &proved))
                    id = proved;
            }
            if (!id) {
                f.sawOther = true;
                continue;
            }
            f.at = p;
            f.id = *id;
            taken.insert(p);
            break;
        }
    }
    return found;
}

QString ringName(const QString &fileName)
{
    const QString plain = QLatin1Char('.') + fileName + QStringLiteral(".ring");
    if (nameFits(plain))
        return plain;
    return QLatin1Char('.') + QString::fromLatin1(QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".ring");
}

QVector<Outcome> runMoves(Folder &folder, QVector<Move> moves, const std::function<QString(qsizetype)> &hiddenName,
                          const std::function<void(qsizetype, const Identity &)> &moved)
{
    enum State { Pending, Done, Failed, Blocked, Hidden };
    const qsizetype n = moves.size();
    QHash<Place, qsizetype> byFrom;
    QVector<Place> origin(n);
    for (qsizetype i = 0; i < n; ++i) {
        byFrom.insert(moves[i].from, i);
        origin[i] = moves[i].from;
    }
    // blocker[i]: the move whose file now holds i's target.
    QVector<qsizetype> blocker(n, -1);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype b = byFrom.value(moves[i].to, -1);
        blocker[i] = b == i ? -1 : b;
    }
    QVector<State> state(n, Pending);
    // swapped[i]: another file arrived at a target of i and was sent back; stranded[i]: where such
    // a file stayed because it could not go back.
    QVector<bool> swapped(n, false);
    // taken[i]: i's last move found its new name taken.
    QVector<bool> taken(n, false);
    QVector<std::optional<Place>> stranded(n);

    // Moves i's file (still the file proved, when it was) from where it is to to, and sees that
    // the file that arrived is that file; the identity of what arrived.
    const auto moveOne = [&](qsizetype i, const Place &to) -> std::optional<Identity> {
        Move &mv = moves[i];
        const auto before = folder.regularFile(mv.from);
        if (!before || (mv.id && !(*mv.id == *before)))
            return std::nullopt;
        if (!folder.move(mv.from, to)) {
            // The name is taken: also by a name differing in case only on a file system that
            // ignores case (Fish.jpg for fish.jpg on exFAT), which no look before could see.
            taken[i] = errno == EEXIST;
            return std::nullopt;
        }
        const auto arrived = folder.regularFile(to);
        if (arrived && isMovedFile(folder, to, *arrived, mv.id.value_or(*before), mv.md5)) {
            mv.from = to;
            mv.id = *arrived;
            return arrived;
        }
        // What arrived is not the file proved (a file, a link or a folder put at its name between
        // the check and the rename): it goes back to the name it was taken from.
        swapped[i] = true;
        if (!folder.move(to, mv.from) && folder.exists(to))
            stranded[i] = to;
        return std::nullopt;
    };

    for (qsizetype m = 0; m < n; ++m) {
        if (state[m] != Pending)
            continue;
        // Follow the waits from m to a move whose target is free (a chain) or back to m (a ring:
        // each target is the target of one move only, so a ring can close only at its start).
        QVector<qsizetype> chain {m};
        QSet<qsizetype> onChain {m};
        bool ring = false;
        bool dead = false;
        for (qsizetype cur = m;;) {
            const qsizetype b = blocker[cur];
            if (b < 0 || state[b] == Done)
                break;
            if (state[b] != Pending) {
                dead = true; // that file stays where it is: every move behind it waits for ever
                break;
            }
            if (onChain.contains(b)) {
                ring = true;
                break;
            }
            chain << b;
            onChain.insert(b);
            cur = b;
        }
        if (dead) {
            for (const qsizetype c : std::as_const(chain))
                state[c] = Blocked;
            continue;
        }
        if (ring && !moveOne(m, Place {QString(), hiddenName(moves[m].owner)})) {
            for (const qsizetype c : std::as_const(chain))
                state[c] = c == m ? Failed : Blocked;
            continue;
        }
        const qsizetype last = chain.size() - 1;
        for (qsizetype k = last; k >= 0; --k) {
            const qsizetype c = chain[k];
            const qsizetype b = blocker[c];
            const bool free = b < 0 || state[b] == Done || (ring && k == last);
            if (!free) {
                state[c] = Blocked;
                continue;
            }
            if (const auto id = moveOne(c, moves[c].to)) {
                state[c] = Done;
                if (moved)
                    moved(c, *id);
            } else {
                state[c] = taken[c] ? Blocked : Failed;
            }
        }
        if (!ring || state[m] == Done)
            continue;
        // The ring did not close: its files that moved go back, the last moved first, each into
        // the name the one before it left free; the hidden file goes home last.
        qsizetype stuck = last;
        while (state[chain[stuck]] == Done)
            --stuck;
        bool back = true;
        for (qsizetype k = stuck + 1; k <= last && back; ++k) {
            const qsizetype c = chain[k];
            back = moveOne(c, origin[c]).has_value();
            if (back)
                state[c] = Blocked;
        }
        if (!back || !moveOne(m, origin[m]))
            state[m] = Hidden;
    }
    QVector<Outcome> out(n);
    for (qsizetype i = 0; i < n; ++i) {
        out[i].at = stranded[i].value_or(moves[i].from);
        out[i].what = stranded[i]          ? MoveOutcome::Stranded
                      : swapped[i]         ? MoveOutcome::Swapped
                      : state[i] == Done   ? MoveOutcome::Done
                      : state[i] == Failed ? MoveOutcome::Failed
                      : state[i] == Hidden ? MoveOutcome::Hidden
                                           : MoveOutcome::Blocked;
    }
    return out;
}

QVector<bool> movesThatMayGo(Folder &folder, const QVector<Move> &moves, const QHash<Place, qsizetype> &sources)
{
    QVector<bool> keep(moves.size(), true);
    for (bool changed = true; changed;) {
        changed = false;
        for (qsizetype m = 0; m < moves.size(); ++m) {
            if (!keep[m] || !folder.exists(moves[m].to))
                continue;
            const qsizetype b = sources.value(moves[m].to, -1);
            if (b >= 0 && keep[b])
                continue;
            keep[m] = false;
            changed = true;
        }
    }
    return keep;
}

} // namespace OriginalFiles
