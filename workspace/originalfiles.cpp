#include "workspace/originalfiles.h"

#include "records/md5.h"

#include "platform/atomicfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OriginalFiles {
namespace {

Identity identityOf(const struct stat &st)
{
    Identity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = qint64(st.st_size);
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

QString key(const QString &fileName, const QString &md5) { return fileName + QLatin1Char('\n') + md5; }

// MD5 of the regular file name inside dir (never through a symlink), "" when there is none.
QString digestAt(int dir, const QByteArray &name)
{
    if (dir < 0)
        return {};
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st {};
    QString result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        QCryptographicHash hash(QCryptographicHash::Md5);
        constexpr qsizetype kPiece = 512 * 1024;
        QByteArray buffer(kPiece, Qt::Uninitialized);
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), size_t(kPiece));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            hash.addData(QByteArrayView(buffer.constData(), n));
        }
        if (ok)
            result = QString::fromLatin1(hash.result().toHex().toUpper());
    }
    ::close(fd);
    return result;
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

QHash<Place, QString> digests(Folder &folder, const QSet<Place> &places,
                              const std::function<void(qsizetype, qsizetype)> &progress)
{
    struct Job
    {
        Place place;
        int dir;
        QByteArray name;
        QString md5;
    };
    QVector<Job> jobs;
    jobs.reserve(places.size());
    for (const Place &p : places)
        jobs.append({p, folder.dirFd(p.folder), QFile::encodeName(p.name), {}});
    std::atomic<qsizetype> done {0};
    {
        QThreadPool pool;
        pool.setMaxThreadCount(QThread::idealThreadCount());
        for (Job &job : jobs) {
            pool.start([&job, &done] {
                job.md5 = digestAt(job.dir, job.name);
                WINMD5::releaseThreadState();
                done.fetch_add(1, std::memory_order_release);
            });
        }
        while (!pool.waitForDone(100)) {
            if (progress)
                progress(done.load(std::memory_order_acquire), jobs.size());
        }
    }
    QHash<Place, QString> out;
    for (const Job &job : std::as_const(jobs))
        out.insert(job.place, job.md5);
    return out;
}

QString ringName(const QString &fileName) { return QLatin1Char('.') + fileName + QStringLiteral(".ring"); }

QVector<MoveOutcome> runMoves(Folder &folder, QVector<Move> moves, const std::function<QString(qsizetype)> &hiddenName,
                              const std::function<void(qsizetype, const Identity &)> &moved)
{
    enum State { Pending, Done, Failed, Blocked };
    const qsizetype n = moves.size();
    QHash<Place, qsizetype> byFrom;
    for (qsizetype i = 0; i < n; ++i)
        byFrom.insert(moves[i].from, i);
    // blocker[i]: the move whose file now holds i's target.
    QVector<qsizetype> blocker(n, -1);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype b = byFrom.value(moves[i].to, -1);
        blocker[i] = b == i ? -1 : b;
    }
    QVector<State> state(n, Pending);

    const auto moveOne = [&](qsizetype i, const Place &to) {
        const auto id = folder.regularFile(moves[i].from);
        if (!id || !folder.move(moves[i].from, to))
            return false;
        moves[i].from = to;
        return true;
    };

    for (qsizetype m = 0; m < n; ++m) {
        if (state[m] != Pending)
            continue;
        // Follow the waits from m to a move whose target is free (a chain) or back into itself (a ring).
        QVector<qsizetype> chain {m};
        QSet<qsizetype> onChain {m};
        qsizetype ring = -1;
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
                ring = b;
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
        Place ringHome;
        if (ring >= 0) {
            ringHome = moves[ring].from;
            const Place hidden {QString(), hiddenName(moves[ring].owner)};
            if (!moveOne(ring, hidden)) {
                for (const qsizetype c : std::as_const(chain))
                    state[c] = c == ring ? Failed : Blocked;
                continue;
            }
        }
        for (qsizetype k = chain.size() - 1; k >= 0; --k) {
            const qsizetype c = chain[k];
            const qsizetype b = blocker[c];
            const bool free = b < 0 || state[b] == Done || (b == ring && k == chain.size() - 1);
            if (!free) {
                state[c] = Blocked;
                continue;
            }
            const auto id = folder.regularFile(moves[c].from);
            if (id && moveOne(c, moves[c].to)) {
                state[c] = Done;
                if (moved)
                    moved(c, *id);
            } else {
                state[c] = Failed;
            }
        }
        // The ring's file still under its hidden name goes home when its place is free again.
        if (ring >= 0 && state[ring] != Done)
            moveOne(ring, ringHome);
    }
    QVector<MoveOutcome> out(n);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = state[i] == Done ? MoveOutcome::Done : state[i] == Failed ? MoveOutcome::Failed : MoveOutcome::Blocked;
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
