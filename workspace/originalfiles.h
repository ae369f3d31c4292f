#pragma once
// The files behind the renaming of originals and its undo: the picture folder and its class
// folders opened once (never through a symlink), whether a file is a record's own picture, and a
// batch of moves carried out in an order that never lets one picture take another's name.
//
// A record's own picture is certain in two ways:
// - the file this process itself moved for the record, unchanged since (same device, inode, size
//   and modification time; MovedFiles, kept in memory for the run, nothing written to disk);
// - otherwise its MD5 equals the record's FileMD5 (Digests, hashed on one worker per core).
// A symlink, a folder or any entry that is not a regular file is never a record's picture.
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

// What identifies a file on disk: equal means the same file, unchanged.
struct Identity
{
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    bool operator==(const Identity &) const = default;
};

// The regular files this process moved for records (by FileName and FileMD5), for the run.
class MovedFiles
{
public:
    void note(const QString &fileName, const QString &md5, const Identity &id);
    bool matches(const QString &fileName, const QString &md5, const Identity &id) const;

private:
    QHash<QString, Identity> m_ids;
};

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

// MD5 (32 upper-case hex digits) of the regular files at places, hashed on one worker per core;
// "" for a place that holds none or cannot be read. progress(done, total) is called on the
// calling thread while it waits.
QHash<Place, QString> digests(Folder &folder, const QSet<Place> &places,
                              const std::function<void(qsizetype, qsizetype)> &progress = {});

// One file to move: from and to, for record owner. to is free, or is the from of exactly one
// other move of the batch (a chain or a ring of names).
struct Move
{
    Place from;
    Place to;
    qsizetype owner = -1;
};
enum class MoveOutcome { Done, Failed, Blocked };

// Which moves may go: a target may be taken only by the file of another move that goes too
// (sources maps each move's from to its index); anything else there (a file, a symlink, a
// folder) keeps its place and blocks that move, and so in turn whatever waited for its name.
QVector<bool> movesThatMayGo(Folder &folder, const QVector<Move> &moves, const QHash<Place, qsizetype> &sources);

// Carries the moves out: each one after the move that vacates its target; a ring is opened by
// moving one of its files to hiddenName(owner) in the picture folder first. A move that fails
// blocks the moves waiting for it. moved(i, identity) is called after move i is done, with the
// identity of the file it moved. The outcome of each move, in the order given.
QVector<MoveOutcome> runMoves(Folder &folder, QVector<Move> moves, const std::function<QString(qsizetype)> &hiddenName,
                              const std::function<void(qsizetype, const Identity &)> &moved);

// The hidden name a record's file has while a ring of names is turned (and after a process killed
// at that moment): ".<FileName>.ring".
QString ringName(const QString &fileName);

} // namespace OriginalFiles
