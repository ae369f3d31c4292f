#pragma once
// Settling an entry that an upload no longer running left in its journal (library/uploadjournal.h):
// what can be proved, what stays, what is removed. The caller (the next upload) says what came of
// it; nothing here writes a message.
//
// Each entry is settled under its picture's lock in the library (a commit of that run still under
// way holds it):
// - its row (by its number) is in the library: the files are the row's, all stay;
// - the row is not there: the FTP file goes only while it still holds the noted bytes (or the
//   start of them: a store cut short); the preview stays while the FTP file does (its bytes prove
//   that file ours to the next try); each local file goes only when it is proved the run's own and
//   nobody else's:
//   - the run's own: the file of the noted identity; for an entry that has only the file's name
//     (noted before the file was created, the run killed before it noted the identity), a regular
//     file created (birth time, or modification time where the file system keeps no birth time)
//     not before the note, holding the bytes noted for it; for an entry of an earlier build
//     without identity, a preview holding the noted bytes (its name is the run's own number);
//   - nobody else's: no row names it by the text of its path, and, while rows hold the picture's
//     MD5 as FileMD5, none of their TIF地址/JPG地址 is that very file (the file at the row's path,
//     compared by device and inode whatever its spelling: another mount point, a symbolic link)
//     and every such path can be reached from this machine; and the upload now starting is not
//     about to publish that very file (a picture of its list lying there).
//   What is not proved the run's own, or is a row's, stays and leaves the journal; what a row's
//   unreachable path or the list keeps, or what could not be asked or removed, stays in the
//   journal for the next upload.
#include "library/connectionsettings.h"
#include "library/sjk.h"
#include "library/uploadjournal.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace UploadTakeBack {

// What became of a local file removed only while it is the very file proved.
enum class LocalBack { Gone, Removed, NotOurs, Failed };
// Removes the file at path only while it is the file of that identity.
LocalBack removeIfStill(const QString &path, const platform::FileIdentity &proved);

// The FTP server an entry's FTP file goes to, as the entry notes it ("host:port").
QString ftpServerOf(const ConnectionSettings::Values &values);

// What became of one entry's files (paths as noted; the FTP file by its full remote name).
struct Settled
{
    bool rowFound = false;   // its row is in the library: every file is the row's and stays
    QStringList removed;     // taken back: the local files, then the FTP file
    QStringList changed;     // no longer the file the run placed (another's now): left alone
    QStringList usedByRow;   // a row of the library names it (by its text, or as the very file): left alone
    QStringList notProved;   // cannot be proved the run's own (an earlier build's note, a name only): left alone
    QStringList listed;      // the upload now starting is about to publish it: kept in the journal
    QStringList unreachable; // paths of rows holding the picture that this machine cannot reach
    QStringList keptForRows; // kept in the journal because of those paths
    QStringList unsettled;   // kept in the journal: the library or the FTP server could not tell, or a removal failed
    std::optional<UploadJournal::Entry> rest; // what stays in the journal; none when nothing does
};

class Settler
{
public:
    // ftp: the connection settings of the FTP server (an entry of another server is not asked).
    // listed: the pictures the upload now starting is about to publish (each one's path).
    Settler(SJK &sjk, const ConnectionSettings::Values &ftp, QStringList listed);

    // Called once an entry's row is known absent, before anything of it is removed.
    void setOnTakingBack(std::function<void(const UploadJournal::Entry &)> fn) { m_onTakingBack = std::move(fn); }

    Settled settle(const UploadJournal::Entry &entry);

    // False once the library stopped answering (no connection, no answer in time): every later
    // entry is kept without asking.
    bool libraryAnswers() const { return m_libraryAnswers; }

private:
    bool isListed(quint64 device, quint64 inode);

    SJK &m_sjk;
    const ConnectionSettings::Values &m_ftp;
    QStringList m_listedPaths;
    std::optional<QList<std::pair<quint64, quint64>>> m_listed; // device and inode, read at first need
    std::function<void(const UploadJournal::Entry &)> m_onTakingBack;
    bool m_libraryAnswers = true;
};

} // namespace UploadTakeBack
