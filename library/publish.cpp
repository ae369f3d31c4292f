/*
 * Uploads, checks and removes picture files on the FTP server, and writes or looks up PICKU rows.
 * ShowPicModule functions read a settings array (entries 0 to 3 host, port, user, password; entry
 * 8 the remote prefix), open FTP connections of their own, and turn each outcome into FtpResult or
 * TakeBack. FtpUpload reports its steps through one static status handler and pumps events after
 * each step. PicDataModule shares one insert statement and its value list between a call in its
 * own transaction through SJKObj and a call in the caller's LibraryTransaction; the lookups query
 * PICKU by numeric 编号.
 */
#include "library/publish.h"

#include "library/ftp.h"
#include "library/sjkmodule.h"
#include "platform/program.h"
#include "platform/textrules.h"
#include "records/md5.h"

#include <QFile>
#include <QTemporaryDir>

namespace ShowPicModule {
namespace {

// Function-local static: setStatusLineHandler replaces it and showStatus reads it.
std::function<void(const QString &)> &statusLine()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

// Events are pumped even when no handler is set, so every step still lets pending events run.
void showStatus(const QString &text)
{
    if (statusLine())
        statusLine()(text);
    platform::pumpEvents();
}

// Decimal digits with blanks around them; nothing else counts as a port.
bool portFromEntry(const QString &entry, qint32 &port)
{
    const QString digits = platform::trimBlanks(entry);
    // Nine digits at most keeps toInt within qint32 (999999999 fits). For example, " 21 " gives
    // 21, while "+21", "2 1" and "" fail.
    if (digits.isEmpty() || digits.size() > 9)
        return false;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    port = digits.toInt();
    return true;
}

} // namespace

void setStatusLineHandler(std::function<void(const QString &)> handler)
{
    statusLine() = std::move(handler);
}

bool FtpUploadPic(const QString &remoteName, const QString &localPath)
{
    return FtpUploadPic(remoteName, localPath, ConnectionSettings::FTPSQLValues);
}

bool FtpUploadPic(const QString &remoteName, const QString &localPath, const ConnectionSettings::Values &values)
{
    return FtpUpload(remoteName, localPath, values) == FtpResult::Uploaded;
}

FtpResult FtpUpload(const QString &remoteName, const QString &localPath, const ConnectionSettings::Values &values,
                    QString *leftBehind, QString *reply, const std::function<bool()> &beforeStore)
{
    const auto entry = [&](int i) { return values[std::size_t(i)]; };
    if (leftBehind)
        leftBehind->clear();
    if (reply)
        reply->clear();
    FTP ftp;
    qint32 port = 0;
    // A port entry that is not digits leaves ftp unconnected, so this ends as NoConnection without
    // any attempt.
    if (portFromEntry(entry(1), port))
        ftp.Connect(entry(0), port, entry(2), entry(3));
    if (!ftp.IsConnected()) {
        showStatus(QStringLiteral("FTP连接失败"));
        return FtpResult::NoConnection;
    }
    showStatus(QStringLiteral("FTP连接成功"));
    const QString fullName = entry(8) + remoteName;
    // Empty when the server could not tell; otherwise whether the name is taken.
    const std::optional<bool> taken = ftp.remoteFileExists(fullName);
    // Three exits: taken gives NameTaken; unknown with a refusing reply gives CannotLook plus that
    // reply; unknown without one gives NoAnswer.
    if (!taken || *taken) {
        const bool refused = ftp.lastReplyRefused();
        showStatus(taken ? QStringLiteral("FTP服务器上已有同名文件,跳过: ") + fullName
                         : QStringLiteral("文件上传FTP失败 ") + fullName);
        if (taken)
            return FtpResult::NameTaken;
        if (refused && reply)
            *reply = ftp.lastReply();
        return refused ? FtpResult::CannotLook : FtpResult::NoAnswer;
    }
    // Runs only once the name was seen free. A false here ends the call before any STOR, so
    // nothing on the server has changed.
    if (beforeStore && !beforeStore())
        return FtpResult::Withheld;
    // PutFile reports success as 1; every other value goes down the failure path.
    if (ftp.PutFile(localPath, fullName, FTP::FTP_TRANSFER_TYPE_BINARY) != 1) {
        const bool refused = ftp.lastReplyRefused();
        if (refused && reply)
            *reply = ftp.lastReply();
        showStatus(QStringLiteral("文件上传FTP失败 ") + fullName);
        // The name was free a moment ago: what the server holds there now (a part of the file
        // after a full disk's 451, or all of it before the line went silent) is this upload's.
        // A server that refused still listens on this connection; one that went silent is asked
        // once more on a new connection, which a server still silent ends within the bound.
        if (ftp.storeSent()) {
            // The name counts as cleared when DELE succeeds or a fresh look finds it free; a look
            // that cannot tell does not count.
            const auto removed = [&](FTP &f) {
                return f.DeleteFile(fullName) == 1 || f.remoteFileExists(fullName) == std::optional<bool>(false);
            };
            bool gone = refused && removed(ftp);
            // This is also reached when DELE on the refusing connection failed, so a new
            // connection is tried then too.
            if (!gone) {
                FTP again;
                gone = again.Connect(entry(0), port, entry(2), entry(3)) == 1 && removed(again);
            }
            // leftBehind stays empty when storeSent is false, because nothing can have been
            // written.
            if (!gone && leftBehind)
                *leftBehind = fullName;
        }
        // Refused or NoAnswer follows the store's own reply, whatever the cleanup did.
        return refused ? FtpResult::Refused : FtpResult::NoAnswer;
    }
    showStatus(QStringLiteral("文件上传FTP成功 ") + fullName);
    return FtpResult::Uploaded;
}

// Same port rule as FtpUpload. There is no status text, so no events are pumped.
bool FtpRemovePic(const QString &remoteName, const ConnectionSettings::Values &values)
{
    const auto entry = [&](int i) { return values[std::size_t(i)]; };
    FTP ftp;
    qint32 port = 0;
    if (!portFromEntry(entry(1), port) || ftp.Connect(entry(0), port, entry(2), entry(3)) != 1)
        return false;
    return ftp.DeleteFile(entry(8) + remoteName) == 1;
}

TakeBack FtpTakeBack(const QString &fullRemoteName, qint64 size, const QString &md5, const QByteArray &ours,
                     const ConnectionSettings::Values &values)
{
    const auto entry = [&](int i) { return values[std::size_t(i)]; };
    FTP ftp;
    qint32 port = 0;
    if (!portFromEntry(entry(1), port) || ftp.Connect(entry(0), port, entry(2), entry(3)) != 1)
        return TakeBack::CannotTell;
    // Only a clear "not there" gives Gone; an unanswered look gives CannotTell.
    const std::optional<bool> there = ftp.remoteFileExists(fullRemoteName);
    if (!there)
        return TakeBack::CannotTell;
    if (!*there)
        return TakeBack::Gone;
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("back"));
    // An invalid temporary dir gives CannotTell before GetFile is tried. The dir and its file are
    // deleted when dir goes out of scope.
    if (!dir.isValid() || ftp.GetFile(fullRemoteName, local, FTP::FTP_TRANSFER_TYPE_BINARY) != 1)
        return TakeBack::CannotTell;
    QFile f(local);
    if (!f.open(QIODevice::ReadOnly))
        return TakeBack::CannotTell;
    const QByteArray bytes = f.readAll();
    // The MD5 hex is compared without letter case, so "AB12" matches "ab12".
    const bool whole =
        bytes.size() == size && WINMD5::bytesDigest(bytes).toHex().compare(md5.toLatin1(), Qt::CaseInsensitive) == 0;
    // A store cut short (the run killed, the line lost) leaves the first part of our bytes.
    const bool oursKnown =
        ours.size() == size && WINMD5::bytesDigest(ours).toHex().compare(md5.toLatin1(), Qt::CaseInsensitive) == 0;
    // ours must itself match size and md5, so an empty or wrong ours never makes a shorter file
    // removable. For example, with ours of 1000 bytes, a 600-byte file equal to ours' first 600
    // bytes is removed. A zero-byte file also counts, since every array starts with empty bytes.
    const bool partial = oursKnown && bytes.size() < size && ours.startsWith(bytes);
    if (!whole && !partial)
        return TakeBack::Different;
    // A failed DELE gives CannotTell rather than Different, because the content did match.
    return ftp.DeleteFile(fullRemoteName) == 1 ? TakeBack::Removed : TakeBack::CannotTell;
}

} // namespace ShowPicModule

namespace PicDataModule {
namespace {

// Ten columns and seven placeholders: 是否通用 is fixed at '1', and 热度 and 级别 at '0'.
const QString kInsertPicRow = QStringLiteral("insert into PICKU(编号,类别,中文名称,FileMD5,图片名称,是否通用,TIF地址,JPG地址,热度,级别) "
                                             "values(?,?,?,?,?,'1',?,?,'0','0')");

QVariantList picRowValues(const QString &className, const QString &chineseName, const QString &localJpgPath,
                          const QString &pictureName, const QString &originalPath, const QString &fileMD5,
                          const QString &pictureNumber)
{
    // Order follows the placeholders, not the parameters: originalPath fills TIF地址 and
    // localJpgPath fills JPG地址.
    return {pictureNumber, className, chineseName, fileMD5, pictureName, originalPath, localJpgPath};
}

} // namespace

bool UploadAndInsertPic(const QString &className, const QString &chineseName, const QString &localJpgPath,
                        const QString &pictureName, const QString &remoteName, qint32 quality,
                        const QString &originalPath, const QString &fileMD5, const QString &pictureNumber)
{
    Q_UNUSED(quality);
    // Uses the start-up FTPSQLValues; the insert's WriteOutcome is dropped.
    const bool uploaded = ShowPicModule::FtpUploadPic(remoteName, localJpgPath);
    if (uploaded)
        InsertPicRow(className, chineseName, localJpgPath, pictureName, originalPath, fileMD5, pictureNumber);
    return uploaded;
}

SJK::WriteOutcome InsertPicRow(const QString &className, const QString &chineseName, const QString &localJpgPath,
                               const QString &pictureName, const QString &originalPath, const QString &fileMD5,
                               const QString &pictureNumber)
{
    // Without a database object nothing is sent.
    if (!SJK_Module::SJKObj)
        return SJK::WriteOutcome::NotWritten;
    return SJK_Module::SJKObj->executeInTransaction(
        kInsertPicRow, picRowValues(className, chineseName, localJpgPath, pictureName, originalPath, fileMD5, pictureNumber));
}

bool InsertPicRow(LibraryTransaction &transaction, const QString &className, const QString &chineseName,
                  const QString &localJpgPath, const QString &pictureName, const QString &originalPath,
                  const QString &fileMD5, const QString &pictureNumber)
{
    // Runs inside the caller's transaction; committing or rolling back is left to the caller.
    return transaction.execute(
        kInsertPicRow, picRowValues(className, chineseName, localJpgPath, pictureName, originalPath, fileMD5, pictureNumber));
}

std::optional<bool> PicRowExists(const QString &pictureNumber)
{
    bool isNumber = false;
    // The text must parse as an int: "" or "12a" give nothing rather than false. The number is
    // bound, not the text.
    const qint32 number = pictureNumber.toInt(&isNumber);
    if (!SJK_Module::SJKObj || !isNumber)
        return std::nullopt;
    const std::unique_ptr<Recordset> rs =
        SJK_Module::SJKObj->SelectSQL(QStringLiteral("select 编号 from PICKU where 编号=?"), {number});
    if (!rs)
        return std::nullopt;
    // A failed select gives nothing; one or more rows give true.
    return rs->RecordCount() >= 1;
}

std::optional<bool> PicRowExistsUnderLock(const QString &pictureNumber, const QString &pictureMd5)
{
    bool isNumber = false;
    const qint32 number = pictureNumber.toInt(&isNumber);
    if (!SJK_Module::SJKObj || !isNumber)
        return std::nullopt;
    // t lives until return, so the select below runs while the picture's lock is held.
    const std::unique_ptr<LibraryTransaction> t = LibraryTransaction::begin(*SJK_Module::SJKObj);
    if (!t || !t->lockPicture(pictureMd5))
        return std::nullopt;
    const std::unique_ptr<Recordset> rs = t->select(QStringLiteral("select 编号 from PICKU where 编号=?"), {number});
    if (!rs)
        return std::nullopt;
    return rs->RecordCount() >= 1;
}

} // namespace PicDataModule
