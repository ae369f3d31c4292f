#include "library/publish.h"

#include "library/ftp.h"
#include "library/sjkmodule.h"
#include "platform/program.h"
#include "platform/textrules.h"

namespace ShowPicModule {
namespace {

std::function<void(const QString &)> &statusLine()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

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

FtpResult FtpUpload(const QString &remoteName, const QString &localPath, const ConnectionSettings::Values &values)
{
    const auto entry = [&](int i) { return values[std::size_t(i)]; };
    FTP ftp;
    qint32 port = 0;
    if (portFromEntry(entry(1), port))
        ftp.Connect(entry(0), port, entry(2), entry(3));
    if (!ftp.IsConnected()) {
        showStatus(QStringLiteral("FTP连接失败"));
        return FtpResult::NoConnection;
    }
    showStatus(QStringLiteral("FTP连接成功"));
    const QString fullName = entry(8) + remoteName;
    if (ftp.PutFile(localPath, fullName, FTP::FTP_TRANSFER_TYPE_BINARY) != 1) {
        const bool refused = ftp.lastReplyRefused();
        showStatus(QStringLiteral("文件上传FTP失败 ") + fullName);
        return refused ? FtpResult::Refused : FtpResult::NoAnswer;
    }
    showStatus(QStringLiteral("文件上传FTP成功 ") + fullName);
    return FtpResult::Uploaded;
}

bool FtpRemovePic(const QString &remoteName, const ConnectionSettings::Values &values)
{
    const auto entry = [&](int i) { return values[std::size_t(i)]; };
    FTP ftp;
    qint32 port = 0;
    if (!portFromEntry(entry(1), port) || ftp.Connect(entry(0), port, entry(2), entry(3)) != 1)
        return false;
    return ftp.DeleteFile(entry(8) + remoteName) == 1;
}

} // namespace ShowPicModule

namespace PicDataModule {

bool UploadAndInsertPic(const QString &className, const QString &chineseName, const QString &localJpgPath,
                        const QString &pictureName, const QString &remoteName, qint32 quality,
                        const QString &originalPath, const QString &fileMD5, const QString &pictureNumber)
{
    Q_UNUSED(quality);
    const bool uploaded = ShowPicModule::FtpUploadPic(remoteName, localJpgPath);
    if (uploaded)
        InsertPicRow(className, chineseName, localJpgPath, pictureName, originalPath, fileMD5, pictureNumber);
    return uploaded;
}

bool InsertPicRow(const QString &className, const QString &chineseName, const QString &localJpgPath,
                  const QString &pictureName, const QString &originalPath, const QString &fileMD5,
                  const QString &pictureNumber)
{
    if (!SJK_Module::SJKObj)
        return false;
    return SJK_Module::SJKObj->executeChecked(
        QStringLiteral("insert into PICKU(编号,类别,中文名称,FileMD5,图片名称,是否通用,TIF地址,JPG地址,热度,级别) "
                       "values(?,?,?,?,?,'1',?,?,'0','0')"),
        {pictureNumber, className, chineseName, fileMD5, pictureName, originalPath, localJpgPath});
}

} // namespace PicDataModule
