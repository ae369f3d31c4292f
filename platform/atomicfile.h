#pragma once
// Writing a file the way a database does, so that a killed process, a full disk or a file-size
// limit never leaves a truncated file under the target's name:
//   1. the whole content goes into a fresh file of our own in the target's folder (a hidden name
//      ".<target>.<random>", created exclusively, never through a symlink), every write checked
//      (small writes are gathered in a buffer of 1 MiB, so a failing write may show only at
//      commit; the disk starts writing a large file while it is written);
//   2. the file is flushed to disk (fsync) and closed, both checked;
//   3. it is renamed onto the target in one step (Replace) or put there only while no entry of
//      that name exists (NoReplace), and the folder is flushed to disk.
// At every instant the target is either what it was before or the complete new content. Any
// failure removes the file of our own and leaves the target as it was; a process killed in the
// middle leaves at most that hidden file behind.
//
// From its creation until it is renamed or removed, the file of our own carries an advisory lock
// (an open-file-description lock, which also holds between threads of one process): a hidden file
// of that form without a lock is the leftover of a writer that is gone, and removeLeftovers takes
// it away at once, while the file of a writer still at work is never touched.
//
// The target name is looked up inside its folder without following a symlink: a target that is
// a folder, a symlink (dangling or not), a FIFO or a device is refused, never written through or
// replaced. The folder itself is opened as given.
//
// A file-size limit (RLIMIT_FSIZE) is a write error: the first writer makes the process ignore
// SIGXFSZ, so the write fails with EFBIG instead of ending the process.
//
// A target that must be the file the caller expects is replaced by exchanging the two files in
// one step (renameat2 RENAME_EXCHANGE) and looking at what was taken out: when it is not the file
// expected (another program put its own there after the last check), the two are exchanged back
// and the commit fails with targetChanged(). The file taken out lies meanwhile under the hidden
// name ".<target>.<random>~" (hiddenAsideName), a form removeLeftovers never takes.
//
// Such a replacement is one step against every other writer of this program on this machine: the
// check and the move run under an exclusive lock (flock) on the target's folder, which each of
// them takes around its own; a writer finding it held waits at most kFolderLockWaitMs, then fails
// with ETIMEDOUT. The lock is the folder itself, so nothing is created or left beside the target
// (on FUSE a lock file removed while another writer holds it open would linger under a
// ".fuse_hidden" name); FUSE keeps such locks within the machine, where the windows are. A thread
// already holding the lock of a folder (a save run from within another's) does not wait on it.
// Where a folder cannot be locked (a network file system without flock), the replacement runs
// without the lock.
//
// File systems without these calls (FAT and exFAT through FUSE answer EINVAL to renameat2's
// flags and EPERM to a hard link): a no-replace move sees that the name is free, renames, and
// looks again that the file moved is the one at the new name; an exchange becomes two renames
// under the lock: the target moved aside to a hidden name of our own, ours moved in, and what was
// taken out looked at there (its content hashed where its identity cannot tell, never in a gap
// between a check and a rename); when it is not the file expected, ours goes out again and it
// goes back. That a folder's file system refuses the exchange is learnt at its first refusal, once
// per folder for the process. Against other programs (which do not take the lock) the name is free
// for the time of one rename, where their file is refused rather than replaced.
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <future>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// What tells one file from another under the same name: a file put there by a rename, or
// rewritten in place, differs in at least one of these.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;
    bool operator==(const FileIdentity &) const = default;
    static FileIdentity of(const struct ::stat &st);
};
// The identity of the entry at path, not following a final symlink; nullopt when there is none.
std::optional<FileIdentity> identityOf(const QString &path);

// The digest of the content of the file open as fd, read from its start; nullopt on a read error.
// The caller chooses the hash (the platform holds none).
using ContentDigest = std::function<std::optional<QByteArray>(int fd)>;

// A digest fed with a file's bytes in order as they are written (the caller's hash, the same as its
// ContentDigest's), so that the file's digest is had without reading it again. add() takes each
// piece shared, not copied (it may keep it until result()); result() gives the digest of all the
// pieces, nullopt when the hash failed.
class StreamDigest
{
public:
    virtual ~StreamDigest() = default;
    virtual void add(const QByteArray &piece) = 0;
    virtual std::optional<QByteArray> result() = 0;
    // The bytes given are those of the file open as fd (read-only, from its start; the digest
    // keeps a duplicate): a digest that falls behind may read them from there rather than hold
    // them. Called, if at all, before the first add().
    virtual void readMissedFrom(int fd) { (void)fd; }
};
using StreamDigestMaker = std::function<std::unique_ptr<StreamDigest>()>;
// A digest that may still be in the hashing: get() waits for it (empty: none, or the hash failed).
using LaterDigest = std::shared_future<QByteArray>;
// A LaterDigest of a digest known now.
LaterDigest readyDigest(const QByteArray &digest);
// The result of a stream fed to its end, asked for only when get() is first called: the hashing
// goes on meanwhile (on the stream's own thread, where it has one).
LaterDigest digestWhenAsked(std::shared_ptr<StreamDigest> stream);

// The one rule telling whether the regular file open as fd (its stat st) is the file known by
// identity and digest, for the data file and for the originals alike. The same identity proves it
// only where the time carries a fraction of a second (a file system with whole-second times keeps
// the identity through a same-size rewrite in the same second); otherwise, and where the identity
// differs (file systems whose inode numbers are not stable, or that set the time at the close),
// the content decides when a digest is known (digestOf given): digest is compared with what
// digestOf gives for fd, in whatever form both use.
bool isKnownFile(int fd, const struct ::stat &st, const FileIdentity &identity, const QByteArray &digest,
                 const ContentDigest &digestOf);
// The same with a digest that may still be in the hashing: waited for only where the identity
// cannot tell.
bool isKnownFile(int fd, const struct ::stat &st, const FileIdentity &identity, const LaterDigest &digest,
                 const ContentDigest &digestOf);

// The exclusive lock on a folder that the writers replacing an expected file in it take around
// their check and move (flock on the folder itself). A thread holding it already for that folder
// takes it again without waiting. Also taken by whoever must not look at the folder's hidden files
// in the middle of such a replacement (what it takes out lies there for a moment).
class FolderLock
{
public:
    FolderLock() = default;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    ~FolderLock();

    // 0 when held (or the folder cannot be locked at all), ETIMEDOUT when another holder kept it
    // for longer than waitMs; the folder's own errno when it cannot be opened.
    int take(int dirFd, int waitMs);
    int take(const QString &folder, int waitMs);
    void release();

private:
    int m_fd = -1;
    bool m_nested = false;
    QPair<quint64, quint64> m_key;
};

enum class Placement {
    Replace,   // the target may exist (a regular file) and is replaced
    NoReplace, // an existing entry of that name is left alone and the write fails
};

class AtomicFile : public QIODevice
{
public:
    // mode: the permission bits of the new file; without one a replaced file keeps its own and a
    // new file gets 0666 less the umask.
    explicit AtomicFile(const QString &path, Placement placement, std::optional<mode_t> mode = std::nullopt);
    ~AtomicFile() override; // a file that was not committed is discarded
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // How long a commit waits for another writer's lock on the target's folder.
    static constexpr int kFolderLockWaitMs = 10000;

    // Creates the file of our own; false (errorNumber() says why) when the folder cannot be
    // opened, the target is there but refused (not a regular file, or any entry for NoReplace),
    // or no file can be created.
    bool create();
    // Steps 2 and 3; false when anything failed, the target then left as it was. A failure to
    // flush the folder after the rename also gives false, the complete file being in place.
    bool commit();
    // Removes the file of our own; the target is not touched.
    void discard();
    // The entry the commit may replace, checked again just before the rename: the file of that
    // identity, or (nullopt) no entry at all. Anything else there then makes the commit fail with
    // targetChanged() set, the target left as it is. A target gone meanwhile is never a
    // conflict: the file is then put there only while no entry of that name exists.
    // expectedDigest (with digestOf set) lets the content decide where the identity cannot
    // (isKnownFile).
    void expectTarget(std::optional<FileIdentity> expected, const QByteArray &expectedDigest = {});
    // The same with a digest that may still be in the hashing (waited for only where needed).
    void expectTarget(std::optional<FileIdentity> expected, const LaterDigest &expectedDigest);
    // The hash that tells contents apart: the file placed gets its digest (placedDigest()), and
    // an expected target is recognised by its content where its identity cannot tell. With
    // streamOf, set before anything is written, the placed file's digest is hashed from the bytes
    // as they are written (one pass); otherwise, or after an overwrite() that changed bytes
    // already hashed, the commit reads the file back for it.
    void setContentDigest(ContentDigest digestOf, const StreamDigestMaker &streamOf = {});
    // Writes bytes over the part of the file written already at offset (a field whose value is
    // known only at the end); false, the file failed, when that part was not written whole.
    bool overwrite(qint64 offset, const QByteArray &bytes);

    int errorNumber() const { return m_errno; }
    // The rename put our file in place under the target's name: true also when commit() then
    // failed to flush the folder, the one failure that leaves the complete file there.
    bool placed() const { return m_placed; }
    QString targetPath() const { return m_path; }
    // The commit failed because the target was not the one expectTarget() named.
    bool targetChanged() const { return m_targetChanged; }
    // The identity of the file placed by a successful commit.
    FileIdentity placedIdentity() const { return m_placedIdentity; }
    // The digest of the file placed (setContentDigest), empty when none was asked for or read.
    // Hashed from the bytes written, it may still be in the hashing when the commit returns:
    // placedDigest() waits for it, placedDigestLater() does not.
    QByteArray placedDigest() const { return m_placedDigestLater.valid() ? m_placedDigestLater.get() : m_placedDigest; }
    LaterDigest placedDigestLater() const
    {
        return m_placedDigestLater.valid() ? m_placedDigestLater : readyDigest(m_placedDigest);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    // Small writes are gathered up to this size; every kWritebackStep bytes written, the disk is
    // asked to start writing them (so the flush of a large file does not wait for all of it).
    static constexpr qint64 kBufferSize = 1 << 20;
    static constexpr qint64 kWritebackStep = 8 << 20;
    // Buffers kept for reuse once a digest that held them lets them go.
    static constexpr qsizetype kSpareBuffers = 8;

    bool fail(int err);
    void lendFileToStream();
    void closeFolder();
    void closeLock();
    bool writeOut(const char *data, qint64 size);
    bool flushBuffer();
    bool targetIsExpected(const QByteArray &name);
    int placeExpected();
    int placeByExchange();
    int placeByTwoRenames();
    int placeWhereNone();

    QString m_path;
    Placement m_placement;
    std::optional<mode_t> m_mode;
    QByteArray m_name;     // target name inside its folder
    QByteArray m_tempName; // our own file's name inside the folder
    int m_dirFd = -1;
    int m_fd = -1;
    int m_lockFd = -1; // holds the lock on our own file from the close until the rename
    int m_errno = 0;
    bool m_placed = false;
    bool m_expecting = false;
    std::optional<FileIdentity> m_expected;
    LaterDigest m_expectedDigest;
    ContentDigest m_digestOf;
    std::shared_ptr<StreamDigest> m_stream; // fed what is written, while it is the file's digest
    LaterDigest m_placedDigestLater;         // its result once the file is placed
    QByteArray m_placedDigest;
    bool m_targetChanged = false;
    FileIdentity m_placedIdentity;
    QByteArray m_buffer;       // written by the caller, not yet to the file
    QList<QByteArray> m_spareBuffers; // buffers written out, perhaps still held by the digest
    qint64 m_written = 0;      // bytes in the file
    qint64 m_writebackFrom = 0; // the disk was asked to write the bytes before this
};

// The whole of bytes into path through an AtomicFile; false when anything failed.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, Placement placement,
                         std::optional<mode_t> mode = std::nullopt);

// Renames or moves fromDir/from to toDir/to (names relative to the folders' descriptors, or to
// the working folder for AT_FDCWD) within one volume, never replacing an entry at to; false
// (errno says why, EEXIST for a taken name) when nothing was moved. Where the file system has
// neither renameat2's RENAME_NOREPLACE nor hard links, the name is seen free, the file renamed and
// looked at again under its new name (a case-only change of a name on a file system that ignores
// case is then allowed); a file that is not found there after the rename gives false with EEXIST
// (another program took the name at the same moment).
bool moveNoReplaceAt(int fromDir, const QByteArray &from, int toDir, const QByteArray &to);
bool moveNoReplace(const QString &from, const QString &to);
// Moves from to the first free name of stem, stem-2, stem-3, ... (at most `tries` names), never
// replacing anything: the path it got, or "" when it was not moved (errno says why).
QString moveToFirstFree(const QString &from, const QString &stem, int tries = 1000);

// Whether the entry at path, not following a final symlink, is a regular file; false when absent.
bool isRegularFile(const QString &path);
// Whether any entry exists at path, a dangling symlink included.
bool entryExists(const QString &path);
// Whether the entry at path, not following a final symlink, is a folder; false when absent.
bool isRealFolder(const QString &path);

// Removes what writers of path killed in the middle left in its folder: regular files named
// exactly ".<name>.<10 lower-case letters or digits>" (the form AtomicFile makes for that name)
// that no live writer holds locked. A file of a writer still at work (locked) and anything else
// (other names, links, folders) stay. On a file system without such locks, a leftover goes only
// once ten minutes old. Returns how many were removed; failures are ignored.
int removeLeftovers(const QString &path);
// The same for several target names inside one folder (a trailing "/" or not), in one pass over
// it: what an export or a copy of many files may have left.
int removeLeftovers(const QString &folder, const QStringList &names);

// Makes the process ignore SIGXFSZ (once), so a file-size limit fails a write with EFBIG.
void ignoreFileSizeSignal();

// The hidden name beside path under which a file taken from path's name is kept for a moment
// (by a save's exchange, or the deletion of the data file): ".<name>.<random>~" in path's folder
// (for a name too long to fit, ".tavrinshel.<random>~"). A killed process may leave it behind.
QString hiddenAsideName(const QString &path);
// Whether fileName (a name inside a folder) has that form for the target name targetName.
bool isHiddenAsideName(const QString &fileName, const QString &targetName);

} // namespace platform
