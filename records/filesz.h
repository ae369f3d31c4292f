#pragma once
// Folder listing by extension, the folder picker and the command line.
#include <QString>
#include <QStringList>

#include <optional>

namespace FileSZModule {
// The extension list every caller passes.
inline const QString PictureExtensions = QStringLiteral(".jpg;.jpeg;.tif;.tiff;.psd");

// The names of the files directly in folder (blanks around it ignored) whose full path matches
// extList, in the order NTFS enumerates a folder (sortInNameOrder), so a shoot's IMG_0101, IMG_0102,
// ... list and import in the order the studio's Windows machines show; [""] when none matches; no
// list when the folder does not exist. A link to a file counts as a file; files whose names begin with "." are hidden.
//
// Every name listed opens: a file whose name bytes are not valid in the file-name encoding
// (UTF-8; a name written in GBK by a Windows copy or an old archive) would only be listed with
// U+FFFD in place of its bytes, naming no file. Such files are left out. When leftOut is given, it
// receives the name of each picture file left out (one whose name matches extList), in listing
// order, with escapedFileName's escapes, for the caller to report; other callers see no change.
std::optional<QStringList> ListFolderFiles(const QString &folder, const QString &extList, QStringList *leftOut = nullptr);
// Sorts names by their upper-cased form compared code unit by code unit (NTFS's order), names
// differing only in letter case (possible here, not on NTFS) by their own code units.
void sortInNameOrder(QStringList &names);
// A name as the status line and the messages show it: each control character (below U+0020, and
// U+007F) written "\xHH" (two upper-case hex digits), and each "\" too when backslashes are
// Escaped (then every "\" shown begins an escape); every other character as it is.
enum class Backslash { Kept, Escaped };
QString escapedName(const QString &name, Backslash backslash);
// A file name's bytes as readable text, "\xHH" standing for a byte: a name that is valid UTF-8
// shows its characters, escaped as escapedName does with backslashes Escaped; in any other name
// every byte outside printable ASCII is escaped ("\xB2\xCB\xB5\xA5.jpg").
QString escapedFileName(const QByteArray &nameBytes);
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
