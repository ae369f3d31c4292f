#pragma once
// The 13 connection settings of the picture library and their three stores:
//   - data.zelq beside the executable: the settings text scrambled with the machine key, then CR LF;
//   - the values S0..S12 of the settings section FTPSQLSZ, each entry scrambled with the machine key;
//   - a published copy (the settings text scrambled with FTPSQLKey) fetched over HTTP from the
//     address in INIAdd (scrambled with INIAddKey) when INI is exactly "1".
// A settings text is 14 lines joined by CR LF whose first six characters are the marker "ftpsql";
// lines 2..14 hold entries 0..12 as typed.
#include <QString>

#include <array>
#include <optional>

namespace ConnectionSettings {

// 0-3 FTP host, port, user, password; 4-7 SQL Server address, port, user, password; 8 FTP folder
// prefix; 9 HTTP address; 10 database name; 11 local thumbnail folder; 12 local originals folder.
constexpr int kEntryCount = 13;
using Values = std::array<QString, kEntryCount>;

inline const QString Marker = QStringLiteral("ftpsql");
inline const QString Section = QStringLiteral("FTPSQLSZ");
inline const QString DataFileName = QStringLiteral("data.zelq");

// Filled once by LoadConnectionSettings at start-up; read-only afterwards.
inline Values FTPSQLValues;
inline bool SettingsFromNet = false;
inline QString INIAddUrl;

// The settings text of values: the marker line, then the 13 entries, joined by CR LF.
QString FTPSQLText(const Values &values);
// The entries of a settings text (missing lines empty, lines after the 14th ignored); all empty
// when the text does not begin with the marker.
Values valuesFromText(const QString &text);

// For the settings dialog, before it stores values: the message to show when the SQL database
// name (10), user (6) or password (7) holds what the dialect's driver cannot receive as typed
// (SqlDialect::canSend; for SQL Server a "};"), naming the first such box and what it must not
// hold; "" when all can be sent. Such a value would never log in: the database class refuses to
// send it.
QString refusedSqlEntry(const Values &values);

// Start-up choice of the store (network when INI is exactly "1", else data.zelq, else S0..S12).
// Never reports a failure; an unusable store leaves the entries empty.
void LoadConnectionSettings();

// Writes data.zelq as a whole new file put in place in one step (platform::AtomicFile): when the
// new file cannot be written whole the old one stays as it was. A "data.zelq.tmp" left by older
// versions is neither written nor followed. The file is readable by its owner only (mode 0600):
// it holds the library's passwords, and the machine key that scrambles them can be computed by
// any local account.
void SaveFTPSQLFile(const QString &text);
// data.zelq unscrambled with the machine key; "" when the file does not exist, and also when it
// is not a regular file (a FIFO, a device, a folder, a link to one) or larger than
// kMaxDataFileBytes: such a file is treated as absent. 13 settings take about 1 KB.
constexpr qint64 kMaxDataFileBytes = 64 * 1024;
QString ReadFTPSQLFile();
// The published settings text at url, or nothing when it cannot be fetched within 3.5 s or does
// not unscramble to a settings text. Events keep being handled while waiting.
std::optional<QString> ReadFTPSQLUrl(const QString &url);

// Whole file as single-byte (code page 936) text; "" on any failure and for anything but a
// regular file.
QString ReadTextFile(const QString &path);
// Replaces the file as a whole (platform::AtomicFile) with text and CR LF, readable by its owner
// only; failures are ignored and leave the file as it was.
void WriteTextFile(const QString &text, const QString &path);

// The folder data.zelq lives in: the executable's folder unless overridden (tests). Ends with "/".
QString programFolder();
void setProgramFolder(const QString &folder);
// programFolder() + "data.zelq".
QString dataFilePath();

} // namespace ConnectionSettings
