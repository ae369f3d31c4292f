#pragma once
// The main window's commands that reach the picture library: the upload of the pictures that take
// part (Valid read as a number equals 1) and the connection test. No widgets: the window shows the
// login dialog and paints the lamp.
//
// The upload, per picture: the library must not hold its MD5 yet; a free name for the copy of its
// original in the originals folder (the name, a suffix, the extension; the suffix is "" or a
// counter that runs over the whole run); a new picture number; the thumbnail saved as the preview
// "<number>.jpg" (quality 80) in the thumbnail folder; UploadAndInsertPic (FTP copy and PICKU
// row); then the copy of the original. Before any of it: the two folders must be set and exist,
// every original of the list must be found, and the operator confirms. The run holds ctx.guard.
//
// Beyond the plain steps, and deliberately:
// - A record without a readable thumbnail is passed over (status "没有缩略图,跳过: <name>") before
//   it takes a number; its preview would otherwise be another picture's.
// - When the library cannot be asked whether it holds a picture (the database does not answer),
//   the run stops with kLibraryUnreachable naming the server, instead of reporting every picture as
//   already in the library.
// - The copy and the preview never leave their folders: a FileName that is not a plain file name
//   (holding "/", or "." or "..") is passed over (status "文件名不正确,跳过: <name>").
// - A picture that already lies in the originals folder is published with its own path as the
//   original's path and is not copied (a counted name there would name a file that is not there).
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

// The message that stops an upload when the library does not answer; %1 is the server address.
QString libraryUnreachableMessage(const QString &address);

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
