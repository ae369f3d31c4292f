#pragma once
// The upload's note of what it is about to place for a picture, kept on disk so that an upload
// killed in the middle leaves behind what the next upload needs to take its files back.
//
// Each run has a journal of its own in the folder "upload-journal" beside the settings file: a
// lock file "<run>.lock" that the run holds locked (flock) for as long as it lives, and the
// entries "<run>.json", each write of which replaces the file whole (platform::AtomicFile), so a
// killed run leaves the last complete list or none. An entry names the picture's number and what
// the run places for it (the preview, the FTP file, the copy of the original) with the size and
// MD5 each must have, and is written before the files are placed; it goes when the row is
// committed or the files are withdrawn. A run whose lock can be taken is no longer running (its
// process ended, or the run finished): its entries are what it left.
#include <QList>
#include <QString>

#include <memory>

namespace UploadJournal {

// One file a run places for a picture; md5 in hex (any letter case), size in bytes.
struct PlacedFile
{
    QString path; // a local path, or the full remote name on the FTP server
    qint64 size = -1;
    QString md5;
    bool isEmpty() const { return path.isEmpty(); }
};

struct Entry
{
    QString number;   // the picture number (its PICKU row's 编号)
    QString fileName; // the picture, for the messages
    PlacedFile preview;
    PlacedFile ftp;
    QString ftpServer; // host:port the FTP file goes to
    PlacedFile copy;
};

// The journal folder: "upload-journal" beside the settings file.
QString folder();

// The journal of a run in progress.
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

    // The journals of runs that are no longer running, each locked for the caller.
    static std::vector<std::unique_ptr<Leftover>> collect();

private:
    Leftover() = default;
    QString m_id;
    int m_lock = -1;
    QList<Entry> m_entries;
};

} // namespace UploadJournal
