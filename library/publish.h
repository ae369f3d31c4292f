#pragma once
// Publishing one picture into the central picture library: its JPEG preview goes to the FTP
// server with a fresh FTP object (connect, upload one file, close), and, once that succeeded, the
// picture's PICKU row goes into the database through SJKObj.
//
// Each step shows a text in the status line (the main window connects LabelShow) and then hands
// control to the event dispatcher once, so clicks and timer ticks may run between the steps.
#include "library/connectionsettings.h"
#include "library/sjk.h"
#include "library/sjktransaction.h"

#include <QString>

#include <functional>
#include <optional>

namespace ShowPicModule {

// Receives every status text; an empty function shows nothing.
void setStatusLineHandler(std::function<void(const QString &)> handler);

// Uploads localPath in binary mode as entry 8 followed directly by remoteName (no separator
// added), with entries 0 to 3 as host, port, user and password. Entry 1 must be decimal digits,
// blanks around allowed; otherwise no connection is attempted. True only when the upload
// succeeded.
bool FtpUploadPic(const QString &remoteName, const QString &localPath, const ConnectionSettings::Values &values);
// The same with the connection settings loaded at start-up (FTPSQLValues).
bool FtpUploadPic(const QString &remoteName, const QString &localPath);

// How an upload of FtpUpload ended: NoConnection (no connection could be made or the login was
// refused: "FTP连接失败"), NameTaken (the server already holds an entry at the name: nothing is
// sent), Refused (the server answered the upload with a refusal), NoAnswer (the server went
// silent or away during the upload).
// CannotLook: the server answered, but neither MLST, SIZE nor a listing told whether the name is
// taken, so nothing is sent.
// Withheld: beforeStore (told the name is free, just before the store) said not to store.
enum class FtpResult { Uploaded, NoConnection, NameTaken, CannotLook, Refused, NoAnswer, Withheld };
// FtpUploadPic (same steps and status texts) telling how the upload ended. The name is looked up
// before anything is stored, so a file this upload did not write is never overwritten (a file
// put there between the look and the store, by another program at that instant, is the one case
// left). An upload that fails after its STOR was sent removes what the server may hold at the
// name, on the same connection or, when that one is gone, on a new one; leftBehind receives the
// full remote name when that could not be done (else it is emptied). reply receives the server's
// reply to the refused command (Refused, CannotLook).
FtpResult FtpUpload(const QString &remoteName, const QString &localPath, const ConnectionSettings::Values &values,
                    QString *leftBehind = nullptr, QString *reply = nullptr,
                    const std::function<bool()> &beforeStore = {});
// Removes entry 8 followed by remoteName from the server, on a connection of its own, without a
// status text. True when the server removed it.
bool FtpRemovePic(const QString &remoteName, const ConnectionSettings::Values &values);

// What FtpTakeBack found: the name was free already, the file was the one described (or the
// part of it a store cut short left) and is removed, a file of other content lies there (left
// alone), or the server could not be asked or refused to remove it.
enum class TakeBack { Gone, Removed, Different, CannotTell };
// Removes fullRemoteName (entry 8 included) from the server only when it is still the file of
// that size and MD5 (hex, any letter case), or a shorter file whose bytes begin ours (the bytes
// of that size and MD5; empty when not known, and then a shorter file is left alone): it is read
// back and compared first.
TakeBack FtpTakeBack(const QString &fullRemoteName, qint64 size, const QString &md5, const QByteArray &ours,
                     const ConnectionSettings::Values &values);

} // namespace ShowPicModule

namespace PicDataModule {

// Uploads localJpgPath as remoteName with FtpUploadPic and, when that succeeded, inserts the
// picture's PICKU row (编号, 类别, 中文名称, FileMD5, 图片名称, 是否通用 '1', TIF地址, JPG地址,
// 热度 '0', 级别 '0') through SJKObj with every value bound, so a class or name holding an
// apostrophe is stored as written. Returns the upload's result whatever the insert did (a failed
// insert is swallowed and leaves no row). quality is not used.
bool UploadAndInsertPic(const QString &className, const QString &chineseName, const QString &localJpgPath,
                        const QString &pictureName, const QString &remoteName, qint32 quality,
                        const QString &originalPath, const QString &fileMD5, const QString &pictureNumber);

// The PICKU row of UploadAndInsertPic alone, in a transaction of its own
// (SJK::executeInTransaction): Written, NotWritten (SJKObj's lastFailure() says why) or Unknown
// (the commit got no answer: the row may be there). NotWritten without SJKObj.
SJK::WriteOutcome InsertPicRow(const QString &className, const QString &chineseName, const QString &localJpgPath,
                               const QString &pictureName, const QString &originalPath, const QString &fileMD5,
                               const QString &pictureNumber);
// The same row inside a transaction the caller holds (and commits); false when it failed.
bool InsertPicRow(LibraryTransaction &transaction, const QString &className, const QString &chineseName,
                  const QString &localJpgPath, const QString &pictureName, const QString &originalPath,
                  const QString &fileMD5, const QString &pictureNumber);
// Whether the library holds a PICKU row with that 编号; nothing when it cannot be asked.
std::optional<bool> PicRowExists(const QString &pictureNumber);
// The same, asked in a transaction of its own under the lock of the picture's MD5 (the one the
// upload holds from its look to its commit): a transaction still committing that row holds the
// lock until it ends, so the answer is final, "not there" included. Nothing when the library
// could not be asked or the lock was not granted (SJKObj's lastFailure() says why).
std::optional<bool> PicRowExistsUnderLock(const QString &pictureNumber, const QString &pictureMd5);

} // namespace PicDataModule
