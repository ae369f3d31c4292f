#include "platform/atomicfile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Room left for ".", "." and the random part within a file name of at most 255 bytes.
constexpr qsizetype kMaxNameInTemp = 200;
constexpr int kRandomLength = 10;

// The hidden name stem of our own files for the target name.
QByteArray tempStem(const QByteArray &name)
{
    return "." + (name.size() > kMaxNameInTemp ? QByteArray("tavrinshel") : name) + ".";
}

// The folder part of path, its last "/" at slash (-1: none).
QString folderOf(const QString &path, qsizetype slash)
{
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QByteArray randomPart()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out(kRandomLength, Qt::Uninitialized);
    for (char &c : out)
        c = kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))];
    return out;
}

// The hidden name of our own under which a file taken from name is kept for a moment.
QByteArray asideNameOf(const QByteArray &name) { return tempStem(name) + randomPart() + "~"; }

bool isIgnorableSyncError(int err) { return err == EINVAL || err == EROFS || err == ENOTSUP; }

// A renameat2 flag the file system does not offer.
bool flagUnsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }
// A hard link the file system does not make (FAT answers EPERM).
bool linkUnsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK; }

// The folders (device and inode) whose file system refused the exchange, learnt once for the
// process.
std::mutex g_noExchangeMutex;
QSet<QPair<quint64, quint64>> g_noExchange;

QPair<quint64, quint64> folderKey(int dirFd)
{
    struct stat st {};
    if (::fstat(dirFd, &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

bool exchangeRefusedIn(int dirFd)
{
    const auto key = folderKey(dirFd);
    const std::lock_guard<std::mutex> lock(g_noExchangeMutex);
    return g_noExchange.contains(key);
}

void noteExchangeRefused(int dirFd)
{
    const auto key = folderKey(dirFd);
    const std::lock_guard<std::mutex> lock(g_noExchangeMutex);
    g_noExchange.insert(key);
}

// The folder locks this thread holds, each with how often it took it.
struct HeldFolder
{
    QPair<quint64, quint64> key;
    int depth;
};
thread_local std::vector<HeldFolder> t_heldFolders;

} // namespace

FolderLock::~FolderLock() { release(); }

int FolderLock::take(const QString &folder, int waitMs)
{
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return errno;
    const int err = take(dirFd, waitMs);
    ::close(dirFd);
    return err;
}

int FolderLock::take(int dirFd, int waitMs)
{
    const auto key = folderKey(dirFd);
    for (HeldFolder &h : t_heldFolders) {
        if (h.key == key) {
            ++h.depth;
            m_key = key;
            m_nested = true;
            return 0;
        }
    }
    // A description of its own: flock excludes it from every other one, in this process too.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            ::close(fd); // no locks on this file system
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return ETIMEDOUT;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    m_fd = fd;
    m_key = key;
    t_heldFolders.push_back({key, 1});
    return 0;
}

void FolderLock::release()
{
    if (!m_nested && m_fd < 0)
        return;
    for (auto it = t_heldFolders.begin(); it != t_heldFolders.end(); ++it) {
        if (it->key == m_key && --it->depth == 0) {
            t_heldFolders.erase(it);
            break;
        }
    }
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with the description
    m_fd = -1;
    m_nested = false;
}

namespace {

int renameFlagged(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    return ::renameat2(fromDir, from, toDir, to, flags);
}

bool sameNode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The no-replace move where the file system offers neither flag nor link: the name seen free,
// a rename, and a look at what arrived.
bool moveCheckedAt(int fromDir, const char *from, int toDir, const char *to)
{
    struct stat src {};
    if (::fstatat(fromDir, from, &src, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    struct stat dst {};
    if (::fstatat(toDir, to, &dst, AT_SYMLINK_NOFOLLOW) == 0) {
        // The same file under a name differing in case only (a file system that ignores case).
        if (!sameNode(src, dst)) {
            errno = EEXIST;
            return false;
        }
    } else if (errno != ENOENT) {
        return false;
    }
    if (::renameat(fromDir, from, toDir, to) != 0)
        return false;
    struct stat arrived {};
    if (::fstatat(toDir, to, &arrived, AT_SYMLINK_NOFOLLOW) != 0 || !sameNode(src, arrived)
        || arrived.st_size != src.st_size) {
        errno = EEXIST;
        return false;
    }
    return true;
}

// Where a file system keeps no locks, a leftover goes only once this old: no writer takes so long.
constexpr qint64 kUnlockedLeftoverAge = 600;

enum class Lock { Held, Taken, Unsupported };

// Takes the open-file-description lock on fd: a write lock for a writer, a read lock for a
// cleaner; the two exclude each other, across processes and between threads alike.
Lock lockFile(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0)
        return Lock::Held;
    return errno == EAGAIN || errno == EACCES ? Lock::Taken : Lock::Unsupported;
}

// Whether name in the folder is still the file open as fd (a cleaner may have removed it).
bool stillNamed(int dirFd, const QByteArray &name, int fd)
{
    struct stat byName {};
    struct stat open {};
    return ::fstatat(dirFd, name.constData(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0
        && byName.st_dev == open.st_dev && byName.st_ino == open.st_ino;
}

// The stem of name when it has the exact form of one of our own files: "." stem-rest "." and
// kRandomLength lower-case letters or digits; empty otherwise.
QByteArray leftoverStem(const QByteArray &name)
{
    if (name.size() < kRandomLength + 3 || !name.startsWith('.') || name.at(name.size() - kRandomLength - 1) != '.')
        return {};
    for (const char c : name.right(kRandomLength))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return {};
    return name.left(name.size() - kRandomLength);
}

// Removes, in the folder open as dirFd, the unlocked leftovers whose stem is one of stems.
int removeLeftoversIn(int dirFd, const QSet<QByteArray> &stems)
{
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return 0;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    const qint64 now = qint64(::time(nullptr));
    int removed = 0;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (!stems.contains(leftoverStem(name)))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat open {};
        if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_ino == st.st_ino && open.st_dev == st.st_dev) {
            const Lock lock = lockFile(fd, F_RDLCK);
            // Held: no writer owns it, and none can take it while we hold the lock.
            const bool dead = lock == Lock::Held
                || (lock == Lock::Unsupported && now - qint64(st.st_mtime) >= kUnlockedLeftoverAge);
            if (dead && stillNamed(dirFd, name, fd) && ::unlinkat(dirFd, name.constData(), 0) == 0)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

int openFolderOf(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int syncFd(int fd)
{
    if (::fsync(fd) == 0)
        return 0;
    return isIgnorableSyncError(errno) ? 0 : errno;
}

} // namespace

FileIdentity FileIdentity::of(const struct ::stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
            qint64(st.st_mtim.tv_nsec)};
}

bool isKnownFile(int fd, const struct ::stat &st, const FileIdentity &identity, const QByteArray &digest,
                 const ContentDigest &digestOf)
{
    const FileIdentity now = FileIdentity::of(st);
    if (now == identity && now.mtimeNsec != 0)
        return true;
    if (digest.isEmpty() || !digestOf)
        return now == identity; // nothing else to tell them by
    if (now.size != identity.size)
        return false;
    const std::optional<QByteArray> d = digestOf(fd);
    return d && *d == digest;
}

LaterDigest readyDigest(const QByteArray &digest)
{
    std::promise<QByteArray> known;
    known.set_value(digest);
    return known.get_future().share();
}

LaterDigest digestWhenAsked(std::shared_ptr<StreamDigest> stream)
{
    return std::async(std::launch::deferred, [stream] { return stream->result().value_or(QByteArray()); }).share();
}

bool isKnownFile(int fd, const struct ::stat &st, const FileIdentity &identity, const LaterDigest &digest,
                 const ContentDigest &digestOf)
{
    const FileIdentity now = FileIdentity::of(st);
    if (now == identity && now.mtimeNsec != 0)
        return true;
    return isKnownFile(fd, st, identity, digest.valid() ? digest.get() : QByteArray(), digestOf);
}

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity::of(st);
}

void ignoreFileSizeSignal()
{
    static const bool done = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)done;
}

AtomicFile::AtomicFile(const QString &path, Placement placement, std::optional<mode_t> mode)
    : m_path(path), m_placement(placement), m_mode(mode)
{
    ignoreFileSizeSignal();
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int err)
{
    if (m_errno == 0)
        m_errno = err ? err : EIO;
    return false;
}

void AtomicFile::closeLock()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

void AtomicFile::closeFolder()
{
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    m_dirFd = -1;
}

bool AtomicFile::create()
{
    if (isOpen() || m_dirFd >= 0)
        return fail(EBUSY);
    const qsizetype slash = m_path.lastIndexOf(QLatin1Char('/'));
    const QString folder = folderOf(m_path, slash);
    m_name = QFile::encodeName(m_path.mid(slash + 1));
    if (m_name.isEmpty() || m_name == "." || m_name == "..")
        return fail(EINVAL);

    m_dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0)
        return fail(errno);

    struct stat st {};
    mode_t keep = 0666;
    bool keepExact = false;
    if (::fstatat(m_dirFd, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (m_placement == Placement::NoReplace) {
            closeFolder();
            return fail(EEXIST);
        }
        if (!S_ISREG(st.st_mode)) {
            closeFolder();
            return fail(S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
        }
        keep = st.st_mode & 07777;
        keepExact = true;
    } else if (errno != ENOENT) {
        const int err = errno;
        closeFolder();
        return fail(err);
    }

    const QByteArray stem = tempStem(m_name);
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_tempName = stem + randomPart();
        const int fd = ::openat(m_dirFd, m_tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                m_mode ? *m_mode : 0666);
        if (fd < 0 && errno != EEXIST) {
            const int err = errno;
            closeFolder();
            return fail(err);
        }
        if (fd < 0)
            continue;
        // Between the creation and the lock a cleaner may have taken the file for a dead
        // writer's: it removes it (or has), and we take another name.
        if (lockFile(fd, F_WRLCK) == Lock::Taken || !stillNamed(m_dirFd, m_tempName, fd)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
    }
    if (m_fd < 0) {
        m_tempName.clear();
        closeFolder();
        return fail(EEXIST);
    }
    // A second descriptor of the same open file keeps the lock after the checked close of m_fd,
    // until the file is renamed into place or removed.
    m_lockFd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    // The umask applies at creation; an explicit mode, or the mode of the file replaced, is set
    // exactly.
    if (m_mode || keepExact) {
        // A file system that keeps no permission bits (FAT through FUSE answers ENOSYS) has none
        // to keep.
        if (::fchmod(m_fd, m_mode ? *m_mode : keep) != 0 && errno != ENOSYS && errno != EOPNOTSUPP) {
            const int err = errno;
            discard();
            return fail(err);
        }
    }
    lendFileToStream();
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

qint64 AtomicFile::readData(char *, qint64) { return -1; }

namespace {
// Writes all size bytes of data at offset (at the file's position when offset < 0): 0, or the
// errno of the failure (ENOSPC for a write that wrote nothing).
int writeWhole(int fd, const char *data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = offset < 0 ? ::write(fd, data + done, size_t(size - done))
                                     : ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return 0;
}
} // namespace

bool AtomicFile::writeOut(const char *data, qint64 size)
{
    if (const int err = writeWhole(m_fd, data, size, -1))
        return fail(err);
    m_written += size;
    // Start the disk on what is written so far, so the flush at the end waits only for the last
    // part of a large file. Advice only: errors show at the flush.
    if (m_written - m_writebackFrom >= kWritebackStep) {
        ::sync_file_range(m_fd, m_writebackFrom, m_written - m_writebackFrom, SYNC_FILE_RANGE_WRITE);
        m_writebackFrom = m_written;
    }
    return true;
}

bool AtomicFile::flushBuffer()
{
    if (m_buffer.isEmpty())
        return true;
    const bool ok = writeOut(m_buffer.constData(), m_buffer.size());
    if (ok && m_stream)
        m_stream->add(m_buffer);
    if (m_buffer.isDetached()) {
        m_buffer.resize(0); // reused
        return ok;
    }
    // Held by the digest: the next bytes go into a buffer it has let go of (fresh memory costs a
    // page fault every few KiB), or a new one.
    m_spareBuffers.append(std::exchange(m_buffer, QByteArray()));
    for (qsizetype i = 0; i < m_spareBuffers.size(); ++i) {
        if (m_spareBuffers[i].isDetached()) {
            m_buffer = m_spareBuffers.takeAt(i);
            m_buffer.resize(0);
            break;
        }
    }
    if (m_spareBuffers.size() > kSpareBuffers)
        m_spareBuffers.removeFirst();
    return ok;
}

qint64 AtomicFile::writeData(const char *data, qint64 size)
{
    if (m_fd < 0 || m_errno != 0)
        return -1;
    // Small writes are gathered into one buffer (a data file is written a field at a time).
    if (m_buffer.size() + size > kBufferSize && !flushBuffer())
        return -1;
    if (size >= kBufferSize) {
        if (!writeOut(data, size))
            return -1;
        if (m_stream)
            m_stream->add(QByteArray(data, size)); // the caller's bytes are its own once we return
        return size;
    }
    if (m_buffer.capacity() < kBufferSize)
        m_buffer.reserve(kBufferSize);
    m_buffer.append(data, size);
    return size;
}

void AtomicFile::expectTarget(std::optional<FileIdentity> expected, const QByteArray &expectedDigest)
{
    expectTarget(expected, readyDigest(expectedDigest));
}

void AtomicFile::expectTarget(std::optional<FileIdentity> expected, const LaterDigest &expectedDigest)
{
    m_expecting = true;
    m_expected = expected;
    m_expectedDigest = expectedDigest;
}

void AtomicFile::setContentDigest(ContentDigest digestOf, const StreamDigestMaker &streamOf)
{
    m_digestOf = std::move(digestOf);
    m_stream.reset();
    // Only a stream that sees every byte from the first gives the file's digest.
    if (streamOf && m_written == 0 && m_buffer.isEmpty()) {
        m_stream = streamOf();
        lendFileToStream();
    }
}

// Lets the stream read what it falls behind on from our file rather than hold it.
void AtomicFile::lendFileToStream()
{
    if (!m_stream || m_fd < 0 || m_dirFd < 0 || m_tempName.isEmpty())
        return;
    const int readFd = ::openat(m_dirFd, m_tempName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (readFd < 0)
        return;
    struct stat a {};
    struct stat b {};
    if (::fstat(readFd, &a) == 0 && ::fstat(m_fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        m_stream->readMissedFrom(readFd);
    ::close(readFd);
}

bool AtomicFile::overwrite(qint64 offset, const QByteArray &bytes)
{
    if (m_fd < 0 || m_errno != 0 || !flushBuffer())
        return false;
    if (offset < 0 || offset + bytes.size() > m_written)
        return fail(EINVAL);
    if (m_stream) {
        // The digest was fed the bytes first written there: it holds only while they stay.
        QByteArray was(bytes.size(), Qt::Uninitialized);
        const int readFd = ::openat(m_dirFd, m_tempName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (readFd < 0 || ::pread(readFd, was.data(), size_t(was.size()), off_t(offset)) != was.size() || was != bytes)
            m_stream.reset();
        if (readFd >= 0)
            ::close(readFd);
    }
    if (const int err = writeWhole(m_fd, bytes.constData(), bytes.size(), offset))
        return fail(err);
    return true;
}

// Whether name in the folder is the regular file the caller expects (m_expected must be set).
bool AtomicFile::targetIsExpected(const QByteArray &name)
{
    if (!m_expected)
        return false;
    const int fd = ::openat(m_dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && isKnownFile(fd, st, *m_expected, m_expectedDigest, m_digestOf);
    ::close(fd);
    return known;
}

// Puts our file in place of the expected target under the folder's lock: 0 when placed, -1
// (errno set; m_targetChanged when the target is not the file expected) otherwise.
int AtomicFile::placeExpected()
{
    FolderLock lock;
    if (const int err = lock.take(m_dirFd, kFolderLockWaitMs)) {
        errno = err;
        return -1;
    }
    struct stat st {};
    if (::fstatat(m_dirFd, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return -1;
        return placeWhereNone(); // none there, or gone meanwhile: never a conflict
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        return -1;
    }
    if (!m_expected) {
        m_targetChanged = true; // none was expected, and one came
        errno = EEXIST;
        return -1;
    }
    return exchangeRefusedIn(m_dirFd) ? placeByTwoRenames() : placeByExchange();
}

// Puts our file in place of the expected target by an exchange, then looks at what was taken
// out: 0 when placed, -1 (errno set, m_targetChanged when another file was taken out and
// exchanged back) otherwise. Where the file system cannot exchange, placeByTwoRenames.
int AtomicFile::placeByExchange()
{
    // Under a name removeLeftovers never takes, so what is taken out stays until we decide.
    const QByteArray swap = asideNameOf(m_name);
    // A failure here is the file system's answer (a full disk, a read error): moveNoReplaceAt
    // copes with missing calls itself, so there is nothing weaker to fall back to.
    if (!moveNoReplaceAt(m_dirFd, m_tempName, m_dirFd, swap))
        return -1;
    if (renameFlagged(m_dirFd, swap.constData(), m_dirFd, m_name.constData(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        if (!moveNoReplaceAt(m_dirFd, swap, m_dirFd, m_tempName)) {
            m_tempName = swap;
            errno = err;
            return -1;
        }
        if (flagUnsupported(err)) {
            noteExchangeRefused(m_dirFd);
            return placeByTwoRenames();
        }
        if (err == ENOENT)
            return placeWhereNone(); // the target went meanwhile: never a conflict
        errno = err;
        return -1;
    }
    if (targetIsExpected(swap)) {
        ::unlinkat(m_dirFd, swap.constData(), 0);
        return 0;
    }
    // Not the file expected: it goes back under the target's name, and ours is discarded.
    m_targetChanged = true;
    if (renameFlagged(m_dirFd, swap.constData(), m_dirFd, m_name.constData(), RENAME_EXCHANGE) == 0) {
        m_tempName = swap;
        errno = EEXIST;
        return -1;
    }
    // Cannot happen short of a failing disk: ours stays in place, the other file under the swap
    // name (never removed by us).
    m_placed = true;
    m_tempName.clear();
    errno = EIO;
    return -1;
}

// The exchange where the file system has none, under the folder's lock: the target moved aside
// to a hidden name of our own, ours moved in, and what was taken out looked at there; when it is
// not the file expected, ours goes out again and it goes back.
int AtomicFile::placeByTwoRenames()
{
    const QByteArray aside = asideNameOf(m_name);
    if (!moveNoReplaceAt(m_dirFd, m_name, m_dirFd, aside))
        return errno == ENOENT ? placeWhereNone() : -1;
    if (!moveNoReplaceAt(m_dirFd, m_tempName, m_dirFd, m_name)) {
        // Ours not placed (another program took the name meanwhile, or a failing disk): what was
        // taken out goes back, or where the name is taken stays under its hidden name.
        const int err = errno;
        moveNoReplaceAt(m_dirFd, aside, m_dirFd, m_name);
        m_targetChanged = err == EEXIST;
        errno = err;
        return -1;
    }
    if (targetIsExpected(aside)) {
        ::unlinkat(m_dirFd, aside.constData(), 0);
        return 0;
    }
    m_targetChanged = true;
    // Ours (still under the lock of m_lockFd) goes back to its own name, the other to the target's.
    if (m_lockFd >= 0 && stillNamed(m_dirFd, m_name, m_lockFd) && moveNoReplaceAt(m_dirFd, m_name, m_dirFd, m_tempName)) {
        moveNoReplaceAt(m_dirFd, aside, m_dirFd, m_name); // where taken meanwhile, it stays hidden
        errno = EEXIST;
        return -1;
    }
    // Ours could not be taken out again: it stays in place, the other under the hidden name
    // (never removed by us).
    m_placed = true;
    m_tempName.clear();
    errno = EIO;
    return -1;
}

// Puts our file there only while no entry of the target's name exists.
int AtomicFile::placeWhereNone()
{
    const bool moved = moveNoReplaceAt(m_dirFd, m_tempName, m_dirFd, m_name);
    m_targetChanged = !moved && errno == EEXIST;
    return moved ? 0 : -1;
}

bool AtomicFile::commit()
{
    if (m_fd < 0 || m_dirFd < 0) {
        discard();
        return fail(EBADF);
    }
    if (m_errno == 0 && flushBuffer()) {
        if (const int err = syncFd(m_fd))
            fail(err);
        struct stat own {};
        if (m_errno == 0 && ::fstat(m_fd, &own) == 0)
            m_placedIdentity = FileIdentity::of(own);
    }
    m_buffer = QByteArray();
    m_spareBuffers.clear();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && m_errno == 0 && errno != EINTR)
        fail(errno);
    QIODevice::close();
    if (m_errno == 0 && m_stream) {
        // Hashed on while the file is placed; asked for when it is needed.
        m_placedDigestLater = digestWhenAsked(std::move(m_stream));
        m_stream.reset();
    } else if (m_errno == 0 && m_digestOf) {
        const int readFd = ::openat(m_dirFd, m_tempName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const std::optional<QByteArray> d = readFd >= 0 ? m_digestOf(readFd) : std::nullopt;
        if (readFd >= 0)
            ::close(readFd);
        if (!d)
            fail(readFd < 0 ? errno : EIO);
        else
            m_placedDigest = *d;
    }
    if (m_errno != 0) {
        discard();
        return false;
    }

    int renamed = -1;
    if (m_placement == Placement::Replace) {
        // Checked again at the last moment: a folder or link that appeared meanwhile is not
        // replaced, nor a file other than the one the caller expects there.
        struct stat st {};
        const bool there = ::fstatat(m_dirFd, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && !S_ISREG(st.st_mode))
            errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        else if (m_expecting)
            renamed = placeExpected();
        else
            renamed = ::renameat(m_dirFd, m_tempName.constData(), m_dirFd, m_name.constData());
    } else {
        renamed = moveNoReplaceAt(m_dirFd, m_tempName, m_dirFd, m_name) ? 0 : -1;
    }
    if (renamed != 0) {
        fail(errno);
        discard();
        return false;
    }
    m_tempName.clear();
    closeLock();
    m_placed = true;
    // What the name holds now: a file system that numbers its files anew may have changed it.
    struct stat placed {};
    if (::fstatat(m_dirFd, m_name.constData(), &placed, AT_SYMLINK_NOFOLLOW) == 0
        && placed.st_size == m_placedIdentity.size)
        m_placedIdentity = FileIdentity::of(placed);
    const int err = syncFd(m_dirFd);
    closeFolder();
    return err == 0 || fail(err);
}

void AtomicFile::discard()
{
    m_buffer.clear();
    m_spareBuffers.clear();
    m_stream.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_dirFd >= 0 && !m_tempName.isEmpty())
        ::unlinkat(m_dirFd, m_tempName.constData(), 0);
    m_tempName.clear();
    closeLock();
    closeFolder();
    if (isOpen())
        QIODevice::close();
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, Placement placement, std::optional<mode_t> mode)
{
    AtomicFile f(path, placement, mode);
    if (!f.create())
        return false;
    if (f.write(bytes) != bytes.size()) {
        f.discard();
        return false;
    }
    return f.commit();
}

int removeLeftovers(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return removeLeftovers(folderOf(path, slash), QStringList {path.mid(slash + 1)});
}

int removeLeftovers(const QString &folder, const QStringList &names)
{
    QSet<QByteArray> stems;
    for (const QString &name : names) {
        const QByteArray encoded = QFile::encodeName(name);
        if (!encoded.isEmpty() && !encoded.contains('/'))
            stems.insert(tempStem(encoded));
    }
    if (stems.isEmpty())
        return 0;
    const int dirFd = openFolderOf(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (dirFd < 0)
        return 0;
    const int removed = removeLeftoversIn(dirFd, stems);
    ::close(dirFd);
    return removed;
}

bool moveNoReplaceAt(int fromDir, const QByteArray &from, int toDir, const QByteArray &to)
{
    if (renameFlagged(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (!flagUnsupported(errno))
        return false;
    // A file system without the no-replace flag: a hard link cannot replace an entry either.
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) == 0) {
        if (::unlinkat(fromDir, from.constData(), 0) != 0) {
            const int err = errno;
            ::unlinkat(toDir, to.constData(), 0);
            errno = err;
            return false;
        }
        return true;
    }
    if (!linkUnsupported(errno))
        return false;
    return moveCheckedAt(fromDir, from.constData(), toDir, to.constData());
}

bool moveNoReplace(const QString &from, const QString &to)
{
    return moveNoReplaceAt(AT_FDCWD, QFile::encodeName(from), AT_FDCWD, QFile::encodeName(to));
}

QString moveToFirstFree(const QString &from, const QString &stem, int tries)
{
    for (int n = 1; n <= tries; ++n) {
        const QString to = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        if (moveNoReplace(from, to))
            return to;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

bool isRegularFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool entryExists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isRealFolder(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1); // "x/" would follow a link named x
    struct stat st {};
    return ::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString hiddenAsideName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + QFile::decodeName(asideNameOf(QFile::encodeName(path.mid(slash + 1))));
}

bool isHiddenAsideName(const QString &fileName, const QString &targetName)
{
    const QByteArray name = QFile::encodeName(fileName);
    return name.endsWith('~') && leftoverStem(name.chopped(1)) == tempStem(QFile::encodeName(targetName));
}

} // namespace platform
