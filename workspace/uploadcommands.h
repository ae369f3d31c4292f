#pragma once
// The main window's commands that reach the picture library: the upload of the pictures that take
// part (Valid read as a number equals 1) and the connection test. No widgets: the window shows the
// login dialog and paints the lamp.
//
// The upload, per picture: the library must not hold its MD5 yet; a new picture number; the
// thumbnail saved as the preview "<number>.jpg" (quality 80) in the thumbnail folder; the preview
// to the FTP server; the copy of its original in the originals folder (the name, a suffix, the
// extension; the suffix is "" or a counter that runs over the whole run); then its PICKU row,
// which records the name the copy really got. Before any of it: the two folders must be set and
// exist, every original of the list must be found, and the operator confirms. The run holds
// ctx.guard (as a run that leaves the thumbnail box alone: the thumbnail-size dialog stays usable).
//
// Beyond the plain steps, and deliberately:
// - A record without a readable thumbnail is passed over (status "没有缩略图,跳过: <name>") before
//   it takes a number; its preview would otherwise be another picture's.
// - The copy and the preview never leave their folders: a FileName that is not a plain file name
//   (EditRules::isPlainFileName, as for the renaming) is passed over (status "文件名不正确,跳过: <name>").
// - A picture whose FileName, NewName or ClassName is longer than the library's columns hold
//   (kLibraryNameLength) is passed over before it takes a number (status "名称超过50个字符,跳过:
//   <name>"): its row could never be written.
// - Several computers upload into one originals folder: a copy never replaces a file. It is
//   written under a hidden name of its own and then given the first free name in one step (the
//   counter goes on while a name is taken, also when another program took it a moment before),
//   and the row gets that name.
// - A picture is published whole or not at all: its row is written last, after the preview
//   reached the FTP server and the copy lies in the originals folder. A picture that fails on the
//   way gets back what this run made for it: the copy, the FTP file (where the server still
//   answers) and the preview, each only while it is the file this run created. An FTP file (or
//   the part of it a failed store left) that the server would not remove stays in the journal
//   with its preview, whose bytes prove it ours to the next upload. Its number stays used.
// - The run stops at the picture at hand, with a message naming the server, when the library
//   database stops answering (libraryStopMessage: no connection, no answer in time, no table
//   PICKU) or the FTP server does (no connection or login, or silent during the upload). A
//   refused upload or a refused row fails that picture only and the run goes on. So does a
//   picture whose lock or look the server gives up in a conflict with another connection (chosen
//   as a deadlock victim, SQL Server's error 1205; a failed serialization): it is tried once more
//   from its lock, and fails with "图库因死锁放弃了此图片的查询，重试后仍然如此" (and the
//   server's words) when that is given up too.
// - A run in which any picture failed (passed over, not published, or where the run stopped)
//   ends with runSummary and a line for each failed picture with its reason (failedNote); a
//   clean run ends silently.
// - Two uploads of the same picture at once (two computers, one shoot): the picture's MD5 is
//   locked in the library (SqlDialect::pictureLockStatement) from the look until its row is
//   committed, in one transaction (LibraryTransaction); the second upload waits, then finds the
//   row and passes the picture over as in the library.
// - Each file a picture gets is noted in the run's journal (library/uploadjournal.h): a local file
//   by its name just before it is created and again, with what proves it is the one the run
//   created, once placed; the FTP file just before its store. The entry goes when the row is
//   committed or the files are withdrawn. The journal stays locked until the run's last
//   transaction thread has ended. A run first settles what runs no longer running left there
//   (library/uploadtakeback.h: under the picture's lock, a file goes only when it is proved that
//   run's and no row's, and this run's list is not about to publish it) and names the outcome of
//   each entry (leftover...Note); a journal that cannot be read is set aside, named, and its
//   files left alone.
// - A commit that got no answer in time: its state is taken before the row is looked up by
//   number and again after. Published when the commit is over or the row is found; otherwise (it
//   may still land) the files stay, named, and the run stops.
// - A commit answered with a failure is no proof of a refusal (through QODBC and FreeTDS the
//   request that turns autocommit back on after a done commit can fail on its own): the row is
//   looked up by its number under the picture's lock. Found: published, with a line saying so
//   (commitFailedRowFoundNote); proved absent: withdrawn as refused, with the server's words;
//   not known: the files stay, named, and the run stops.
// - A picture that already lies in the originals folder is published with its own path as the
//   original's path and is not copied (a counted name there would name a file that is not there).
//   Just before its row, that file is checked: still there, a regular file (not a symlink), and
//   of the record's MD5 (one read); otherwise the picture fails with the reason ("图片文件不在了:
//   <path>", "图片不是普通文件: <path>", "图片在读入后被改动").
// - The copy's bytes are hashed as they are read for the copy (one read of the original). A copy
//   whose MD5 is not the record's (the original was changed after its record was made, or while
//   it was copied) is discarded before it is put in place and the picture fails with "图片在读入后
//   被改动"; the run goes on. The journal notes the MD5 of the copy's own bytes. A record without an
//   MD5 (its file could not be hashed at the import) can never be checked: "图片没有MD5，无法核对".
// - A name without an extension gets a copy name of the whole name and no extension.
#include "workspace/workspacecontext.h"

#include <QString>
#include <QtGlobal>

namespace UploadCommands {

// Lamp colours of the connection test, VB colour numbers &H00BBGGRR.
constexpr qint32 kLampTesting = 0xFFFF;  // yellow
constexpr qint32 kLampOk = 0xC000;       // green
constexpr qint32 kLampFailed = 0xFF;     // red
constexpr qint32 kLampNone = 0xC0C0C0;   // grey

// Longest FileName, NewName and ClassName the library's columns hold (图片名称, 中文名称, 类别).
constexpr qsizetype kLibraryNameLength = 50;

// The messages that stop an upload; address is the database server, host the FTP server.
enum class LibraryStop { Unreachable, TimedOut, NoTable, Refused };
QString libraryStopMessage(LibraryStop why, const QString &address);
QString libraryUnreachableMessage(const QString &address);
QString ftpStopMessage(bool stoppedAnswering, const QString &host);
// The last line of a run in which a picture failed: how many were published, failed and (after
// a stop) not reached.
QString runSummary(int published, int failed, int notReached);
// Lines after the summary: a file on the FTP server that this run wrote and could not remove; a
// picture not sent because the server already holds a file of another's at its name.
QString ftpLeftoverNote(const QString &fullRemoteName);
QString ftpNameTakenNote(const QString &fullRemoteName, const QString &fileName);
// A picture whose row may or may not have been written (the library gave no answer to its
// commit and cannot be asked now): the files kept for it.
QString rowUnknownNote(const QString &fileName, const QString &number, const QStringList &kept);
// A picture whose commit was answered with a failure (answer: the driver's or server's words)
// and whose row was then found in the library: published, its files kept.
QString commitFailedRowFoundNote(const QString &fileName, const QString &number, const QString &answer);
// A picture that failed, with its reason, one line each after the summary.
QString failedNote(const QString &fileName, const QString &reason);
// What an upload that was killed (or stopped before its commit was settled) left, found by a later
// run: files it took back, files no longer the ones that run placed (left alone), files it could
// not settle (kept, for the next upload to try again).
QString leftoverRemovedNote(const QString &fileName, const QString &number, const QStringList &files);
QString leftoverChangedNote(const QString &fileName, const QString &number, const QStringList &files);
QString leftoverUnknownNote(const QString &fileName, const QString &number, const QStringList &files);
// Files of such a run that cannot be proved to be the ones it created (a row of the library names
// them, or an earlier build noted them without their identity): left alone.
QString leftoverNotOursNote(const QString &fileName, const QString &number, const QStringList &files);
// Files of such a run that a row of the library names (by its path's text, or as the very file
// under another spelling): they are that row's, left alone.
QString leftoverUsedByRowNote(const QString &fileName, const QString &number, const QStringList &files);
// Files of such a run kept for the next upload because rows holding the same picture name paths
// this machine cannot reach (so it cannot tell whether they name these files).
QString leftoverUnreachableNote(const QString &fileName, const QString &number, const QStringList &files,
                                const QStringList &unreachable);
// Files of such a run kept for the next upload because this upload's own list holds them (a
// picture about to be published where it lies).
QString leftoverListedNote(const QString &fileName, const QString &number, const QStringList &files);
// A journal that cannot be read, set aside at movedTo (empty: it could not be moved); the files
// it noted are left alone.
QString journalUnreadableNote(const QString &journal, const QString &movedTo);
// The upload does not start: its journal cannot be written.
QString journalStopMessage(const QString &folder);

enum class UploadStart {
    NeedsLogin, // no successful login yet: the window shows the login dialog, nothing else happens
    Busy,       // another long run holds the guard
    Ran,        // the upload ran (or stopped at one of its checks)
};

// The upload menu command: the login gate, the end of search mode (the full list back and the
// grid refreshed), then the upload.
UploadStart MnDataSanChan(WorkspaceContext &ctx);

// The upload itself, as described above; quiet when another run holds the guard.
void UploadThumbsToLibrary(WorkspaceContext &ctx);

// The connection test after the box was clicked (the window has shown kLampTesting and handed
// control to the dispatcher once). ticked: the box's state now. The test asks whether the table
// PICKU exists in the configured database, and writes the status line.
struct ConnectionTestResult
{
    qint32 lampColour; // the lamp's colour now
    bool untick;       // untick the box without running the test again (a failed test)
};
ConnectionTestResult CheckConnection(WorkspaceContext &ctx, bool ticked);

} // namespace UploadCommands
