#pragma once
// The upload's note of what it placed for a picture, kept on disk so that an upload killed in the
// middle leaves behind what the next upload needs to take its files back, and nothing more.
//
// Each run has a journal of its own in the folder "upload-journal" beside the settings file: a
// lock file "<run>.lock" that the run holds locked (flock) for as long as it lives, and the
// entries "<run>.json", each write of which replaces the file whole (platform::AtomicFile), so a
// killed run leaves the last complete list or none. An entry names the picture's number and MD5
// (the MD5 the library's picture lock is taken on) and each file the run placed for it:
//   - a local file (the preview, the copy of the original) is noted twice: by its name (found
//     free) with the time of the note, just before the file is created exclusively, and once it
//     is in place with the identity of the file the run created (device, inode, size,
//     modification time): a file at that path of another identity is not the run's. A kill
//     between the two leaves the name only; what can be proved of the file there is then
//     settled by the take-back (library/uploadtakeback.h);
//   - the FTP file is noted just before it is stored (the name was found free), with the size
//     and MD5 the run stores: a file there whose bytes are ours, or begin ours (a store cut
//     short), is the run's.
// The entry goes when the row is committed or the files are withdrawn. A run whose lock can be
// taken is no longer running: its process ended, or the run finished and its last transaction
// thread let the journal go (the run's owner keeps Run alive while such a thread may still
// commit). Its entries are what it left.
//
// Entries written before the picture's MD5 and the identities were noted are still read: they
// lack both (Entry::pictureMd5 empty, PlacedFile::identity none); so are the entries of the build
// that noted a local file only once placed (no notedAt).
#include "platform/atomicfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace UploadJournal {

// The wall-clock time of a note, on the clock the file systems stamp files with (the coarse real
// time clock): a file created after the note carries a time not before it.
struct NoteTime
{
    qint64 sec = 0;
    qint64 nsec = 0;
    bool operator==(const NoteTime &) const = default;
    auto operator<=>(const NoteTime &) const = default;
};
NoteTime now();

// One file a run placed for a picture; md5 in hex (any letter case), size in bytes (-1: not
// known yet).
struct PlacedFile
{
    PlacedFile() = default;
    PlacedFile(QString path_, qint64 size_, QString md5_, std::optional<platform::FileIdentity> identity_,
               std::optional<NoteTime> notedAt_ = std::nullopt)
        : path(std::move(path_)), size(size_), md5(std::move(md5_)), identity(identity_), notedAt(notedAt_)
    {
    }
    QString path; // a local path, or the full remote name on the FTP server
    qint64 size = -1;
    QString md5;
    std::optional<platform::FileIdentity> identity; // a local file: the one the run created
    // A local file noted by its name before it was created (identity none): when the note was
    // written; md5 (and size, when known) are what the file is to hold.
    std::optional<NoteTime> notedAt;
    bool isEmpty() const { return path.isEmpty(); }
    bool nameOnly() const { return !identity && notedAt; }
};

struct Entry
{
    QString number;     // the picture number (its PICKU row's 编号)
    QString fileName;   // the picture, for the messages
    QString pictureMd5; // the picture's FileMD5; empty in an entry of an earlier build
    PlacedFile preview;
    PlacedFile ftp;
    QString ftpServer; // host:port the FTP file goes to
    PlacedFile copy;
};

// The journal folder: "upload-journal" beside the settings file.
QString folder();

// The journal of a run in progress. Its owner holds it in a shared_ptr that each of the run's
// transaction threads also holds, so the lock goes only once the last of them has ended.
class Run
{
public:
    Run();
    ~Run(); // lets the lock go; the entries stay for the next upload
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // Creates the lock file and takes its lock; false when that cannot be done.
    bool open();
    // Writes the entry (replacing the one of the same number); false when it could not be written.
    bool note(const Entry &entry);
    // Removes the entry of that number.
    bool clear(const QString &number);
    bool isOpen() const { return m_lock >= 0; }

private:
    bool writeAll();
    QString m_id;
    QString m_lockPath;
    int m_lock = -1;
    QList<Entry> m_entries;
};

// What a run no longer running left: its entries, its lock held while this object lives.
class Leftover
{
public:
    ~Leftover();
    Leftover(const Leftover &) = delete;
    Leftover &operator=(const Leftover &) = delete;

    const QList<Entry> &entries() const { return m_entries; }
    // Writes what is still unresolved (the journal and its lock go when nothing is).
    bool keepOnly(const QList<Entry> &entries);

    // A journal that could not be read (truncated, not a list of entries, a value of the wrong
    // kind, empty): moved aside to movedTo beside it, never over another file, and its files left
    // alone; movedTo is empty when it could not be moved (it stays, and is found again).
    struct Unreadable
    {
        QString journal;
        QString movedTo;
    };
    struct Found
    {
        std::vector<std::unique_ptr<Leftover>> leftovers; // each locked for the caller
        QList<Unreadable> unreadable;
    };
    // The journals of runs that are no longer running.
    static Found collect();

private:
    Leftover() = default;
    QString m_id;
    int m_lock = -1;
    QList<Entry> m_entries;
};

// The entries of a journal's bytes; none when they are not a journal whole and well formed.
std::optional<QList<Entry>> parse(const QByteArray &bytes);
QByteArray serialize(const QList<Entry> &entries);

} // namespace UploadJournal
