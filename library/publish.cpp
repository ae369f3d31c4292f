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
    const auto entry = [&](int i) { return values[std::size_t(i)]; };
    FTP ftp;
    qint32 port = 0;
    if (portFromEntry(entry(1), port))
        ftp.Connect(entry(0), port, entry(2), entry(3));
    if (!ftp.IsConnected()) {
        showStatus(QStringLiteral("FTP连接失败"));
        return false;
    }
    showStatus(QStringLiteral("FTP连接成功"));
    const QString fullName = entry(8) + remoteName;
    if (ftp.PutFile(localPath, fullName, FTP::FTP_TRANSFER_TYPE_BINARY) != 1) {
        showStatus(QStringLiteral("文件上传FTP失败 ") + fullName);
        return false;
    }
    showStatus(QStringLiteral("文件上传FTP成功 ") + fullName);
    return true;
}

} // namespace ShowPicModule

namespace PicDataModule {

bool UploadAndInsertPic(const QString &className, const QString &chineseName, const QString &localJpgPath,
                        const QString &pictureName, const QString &remoteName, qint32 quality,
                        const QString &originalPath, const QString &fileMD5, const QString &pictureNumber)
{
    Q_UNUSED(quality);
    const bool uploaded = ShowPicModule::FtpUploadPic(remoteName, localJpgPath);
    if (uploaded && SJK_Module::SJKObj) {
        SJK_Module::SJKObj->ExecuteSQL(
            QStringLiteral("insert into PICKU(编号,类别,中文名称,FileMD5,图片名称,是否通用,TIF地址,JPG地址,热度,级别) "
                           "values(?,?,?,?,?,'1',?,?,'0','0')"),
            {pictureNumber, className, chineseName, fileMD5, pictureName, originalPath, localJpgPath});
    }
    return uploaded;
}

} // namespace PicDataModule
