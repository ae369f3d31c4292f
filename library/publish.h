#pragma once
// Publishing one picture into the central picture library: its JPEG preview goes to the FTP
// server with a fresh FTP object (connect, upload one file, close), and, once that succeeded, the
// picture's PICKU row goes into the database.
//
// Each step shows a text in the status line (the main window connects LabelShow) and then hands
// control to the event dispatcher once, so clicks and timer ticks may run between the steps.
#include <QString>
#include <QStringList>

#include <functional>

namespace ShowPicModule {

// Receives every status text; an empty function shows nothing.
void setStatusLineHandler(std::function<void(const QString &)> handler);

// Uploads localPath in binary mode as entry 8 of ftpSqlValues followed directly by remoteName
// (no separator added), with entries 0 to 3 as host, port, user and password. Entry 1 must be
// decimal digits, blanks around allowed; otherwise no connection is attempted. True only when
// the upload succeeded. Missing entries count as "".
bool FtpUploadPic(const QString &remoteName, const QString &localPath, const QStringList &ftpSqlValues);

} // namespace ShowPicModule
