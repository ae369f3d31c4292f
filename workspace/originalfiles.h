#pragma once
// The files behind the renaming of originals and its undo, and the one step both commands take:
// plan (where each record's picture may lie and where it goes), prove (that the file there is the
// record's own picture), move (in an order that never lets one picture take another's name).
//
// The picture folder and its class folders are opened once, never through a symlink: a class
// folder that is a symlink or a file holds no place of the batch.
//
// A record's own picture is certain in two ways (Proof::isOwn, the only place this rule lives):
// - the file this process itself moved for the record, unchanged since (same device, inode, size
//   and modification time; MovedFiles, kept in memory for the run, nothing written to disk);
// - otherwise its MD5 equals the record's FileMD5 (hashed by the import's reader, WINMD5, on one
//   worker per core).
// A symlink, a folder or any entry that is not a regular file is never a record's picture.
#include "platform/atomicfile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace OriginalFiles {

// An entry of the picture folder: name directly in it (folder "") or inside its class folder.
struct Place
{
    QString folder;
    QString name;
    bool operator==(const Place &) const = default;
};
inline size_t qHash(const Place &p, size_t seed = 0) { return ::qHash(p.folder, seed) ^ ::qHash(p.name, seed + 1); }

// What identifies a file on disk: equal means the same file, unchanged (where that cannot tell,
// platform::isKnownFile lets the content decide).
using Identity = platform::FileIdentity;

// The regular files this process moved for records (by FileName and FileMD5), for the run.
class MovedFiles
{
public:
    void note(const QString &fileName, const QString &md5, const Identity &id);
    bool matches(const QString &fileName, const QString &md5, const Identity &id) const;

private:
    QHash<QString, Identity> m_ids;
};

// Whether a name fits in one folder entry (255 bytes on the file systems we run on).
bool nameFits(const QString &name);

// The picture folder and its class folders, each opened once without following a symlink. The
// class folders it creates are removed again by removeEmptyCreated when they stayed empty.
class Folder
{
public:
    explicit Folder(const QString &picFolder);
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    bool isOpen() const { return m_root >= 0; }
    // The descriptor of a place's folder, -1 when it is missing (and create is not set or the
    // folder cannot be made) or is not a real folder.
    int dirFd(const QString &folder, bool create = false);
    // Whether the class folder's name holds something other than a real folder (a symlink, even
    // to a folder, or a file). False for "" (the picture folder) and for nothing at all.
    bool notARealFolder(const QString &folder);
    // The regular file at p, not following a symlink; none for anything else or nothing.
    std::optional<Identity> regularFile(const Place &p);
    // Whether any entry (a dangling symlink included) is at p.
    bool exists(const Place &p);
    // Moves from to to within the volume, never replacing anything at to.
    bool move(const Place &from, const Place &to);
    void removeEmptyCreated();

private:
    int m_root = -1;
    QHash<QString, int> m_dirs;
    QStringList m_created;
};

// The proof that a file is a record's own picture. consider() notes the places a batch may take
// pictures from; hashAll() reads them on one worker per core (the files this run moved itself for
// the record are not read); isOwn() decides, reading a place not read before when it must.
class Proof
{
public:
    Proof(Folder &folder, const MovedFiles &moved) : m_folder(folder), m_moved(moved) {}

    void consider(const Place &p, const QString &fileName, const QString &md5);
    // Reads on worker threads; progress(done, total) is called on the calling thread as soon as
    // the workers are started and then every kProgressMs while it waits (it is where the window
    // hands out its events), not at all when there is nothing to read.
    static constexpr int kProgressMs = 50;
    void hashAll(const std::function<void(qsizetype, qsizetype)> &progress = {});
    // The regular file at p is the picture of the record (fileName, md5): this run moved it for
    // the record and it is unchanged, or its MD5 is md5 (not "") and it did not change since it
    // was read. Its identity in *id when it is.
    bool isOwn(const Place &p, const QString &fileName, const QString &md5, Identity *id = nullptr);

private:
    struct Digest
    {
        Identity id;
        QString md5;
    };
    Folder &m_folder;
    const MovedFiles &m_moved;
    QSet<Place> m_pending;
    QHash<Place, Digest> m_digests;
};

// One record's part of a batch, as planned: its picture may be at places (looked at in order),
// and goes to target.
struct Claim
{
    qsizetype owner = -1;
    QString fileName;
    QString md5;
    QVector<Place> places;
    // Only a file proved the record's own is taken; otherwise a regular file at the first place is
    // taken as it is (an original under its own name that no other record's undo data names).
    bool mustProve = true;
    Place target;
};
// Where a claim's picture was found.
struct Found
{
    std::optional<Place> at;
    Identity id;
    bool sawOther = false;       // a place held a file that is not the record's picture
    bool sawNotARealFolder = false; // a place lay in a class folder that is a symlink or a file
};
// Finds the picture of each claim: the first of its places holding a file proved the record's own
// (or, when it need not be proved, a regular file), not already taken by an earlier claim. The
// files to prove are read first, all at once.
QVector<Found> findPictures(Folder &folder, Proof &proof, const QVector<Claim> &claims,
                            const std::function<void(qsizetype, qsizetype)> &progress = {});

// One file to move: from and to, for record owner. to is free, or is the from of exactly one
// other move of the batch (a chain or a ring of names). id: the file's identity when it was
// proved; the move is not made when another file lies at from by then. md5: the record's
// FileMD5, which decides when what arrived at to has another identity (file systems whose inode
// numbers or times do not survive a rename).
//
// A rename moves whatever lies at a name when it runs: another program may put a file there
// between the check and the rename. So after each move the file that arrived is looked at: it is
// the file proved (same identity, or its MD5 is md5) or it goes back where it came from at once.
struct Move
{
    Place from;
    Place to;
    qsizetype owner = -1;
    std::optional<Identity> id;
    QString md5;
};
// Done: the file is at to. Failed: its move failed, it is at from. Blocked: it waited for a name
// that did not come free, found its name taken when it moved (a name differing in case only on a
// file system that ignores case), or its ring could not close and it was put back; it is at from.
// Hidden: its ring could not close and it could not go back; it is at the ring's hidden name.
// Swapped: another file had taken the proved file's name when it was moved; that file was moved
// back, and the proved file is no longer where it was proved (at: that name). Stranded: as
// Swapped, but the other file could not be moved back (its name was taken again); it lies at at.
enum class MoveOutcome { Done, Failed, Blocked, Hidden, Swapped, Stranded };
struct Outcome
{
    MoveOutcome what = MoveOutcome::Blocked;
    Place at; // where the file is now (Stranded: where the other file is)
};

// Which moves may go: a target may be taken only by the file of another move that goes too
// (sources maps each move's from to its index); anything else there (a file, a symlink, a
// folder) keeps its place and blocks that move, and so in turn whatever waited for its name.
QVector<bool> movesThatMayGo(Folder &folder, const QVector<Move> &moves, const QHash<Place, qsizetype> &sources);

// Carries the moves out: each one after the move that vacates its target; a ring is opened by
// moving one of its files to hiddenName(owner) in the picture folder first. A move that fails
// (or finds another file swapped in) blocks the moves waiting for it; a ring that cannot close
// puts back the moves it made, in the reverse order, and its hidden file last. moved(i, identity)
// is called after move i is done, with the identity of the file that arrived (also when it is
// put back later). The outcome of each move, in the order given.
QVector<Outcome> runMoves(Folder &folder, QVector<Move> moves, const std::function<QString(qsizetype)> &hiddenName,
                          const std::function<void(qsizetype, const Identity &)> &moved);

// The hidden name a record's file has while a ring of names is turned (and after a process killed
// at that moment): ".<FileName>.ring", or ".<SHA-1 of FileName>.ring" when that would not fit in a
// folder entry.
QString ringName(const QString &fileName);

} // namespace OriginalFiles
