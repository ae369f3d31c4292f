#pragma once
// The association of picture-data files (*.qbz) with the program, written at every start under the
// user's data folder (XDG_DATA_HOME, ~/.local/share by default):
//   mime/packages/tavrinshel-qbz.xml   a shared-mime-info package: *.qbz is application/x-tavrinshel-qbz
//   applications/tavrinshel.desktop    a desktop entry "Tavrinshel" that opens it: Exec="<program>" %f
// The program is the installed one (the install prefix's bin/Tavrinshel, fixed at build time),
// wherever this copy runs from. Failures are ignored. When update-mime-database or
// update-desktop-database exist, they refresh the user's databases in the background (run
// directly, never through a shell).
#include <QString>

namespace DataFileType {

inline const QString MimeType = QStringLiteral("application/x-tavrinshel-qbz");

// The installed program's path.
QString installedProgram();
QString mimePackageText();
QString desktopEntryText(const QString &program);

// Writes both files under dataHome ("" = the user's data folder) naming program ("" = the
// installed program); refreshes the databases when refreshDatabases is set. True when both files
// hold the expected text afterwards.
bool RegisterDataFileType(const QString &dataHome = {}, const QString &program = {},
                          bool refreshDatabases = true);

// The user's data folder: XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
QString userDataHome();

} // namespace DataFileType
