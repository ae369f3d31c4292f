#pragma once
// Folder listing by extension, the folder picker and the command line.
#include <QString>
#include <QStringList>

#include <optional>

namespace FileSZModule {
// The extension list every caller passes.
inline const QString PictureExtensions = QStringLiteral(".jpg;.jpeg;.tif;.tiff;.psd");

// The names of the files directly in folder (blanks around it ignored) whose full path matches
// extList, in the file system's order; [""] when none matches; no list when the folder does not
// exist. A link to a file counts as a file; files whose names begin with "." are hidden.
std::optional<QStringList> ListFolderFiles(const QString &folder, const QString &extList);
// Extension rule: for each ";"-separated entry e (t = e without blanks), the last len(e) - 1
// characters of the lower-cased name equal t without its first character, lower-cased.
bool IsExtInList(const QString &fileName, const QString &extList);
} // namespace FileSZModule

namespace SETFolderModule {
// The folder picker (file-system folders only): the chosen folder, "" when cancelled.
QString BrowseFolder(const QString &title = QStringLiteral("请选择一个文件夹"));
} // namespace SETFolderModule

namespace CommandModule {
// The process's arguments, item 0 being the program; argc and argv stay unchanged when there is
// no application to ask.
void GetCommandArgs(int &argc, QStringList &argv);
} // namespace CommandModule
