/*
 * Answers the network questions of SJK: fetching a page as code-page-936 text, an online check
 * against a configured address, and turning host names into dotted IPv4 addresses. Name lookups go
 * through lookUpIPv4, which takes the first IPv4 entry getaddrinfo gives, and firstIPv4, which
 * reads an empty or blank name as this computer. The socket start and stop members only run fixed
 * checks that always pass, so the lookups need no set-up order. The encryption members pass
 * straight to GetDriveSerialModule, and 获得INIADDstr builds the settings file path under the user
 * data folder.
 */
#include "library/sjk.h"

#include "library/httpfetch.h"
#include "platform/ansi.h"
#include "platform/program.h"
#include "platform/prompter.h"
#include "platform/settingsstore.h"
#include "platform/textrules.h"
#include "records/scrambler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The first IPv4 address the name service gives for name, in dotted form; "" when none.
QString lookUpIPv4(const QString &name)
{
    // The hints limit the answers to IPv4 stream entries, so each address comes back once rather
    // than once per socket type.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    QString text;
    for (addrinfo *a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            char buffer[INET_ADDRSTRLEN] = {};
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer))
                text = QString::fromLatin1(buffer);
            // The loop stops at the first IPv4 entry even when it cannot be formatted, leaving
            // text empty.
            break;
        }
    }
    freeaddrinfo(found);
    return text;
}

// The first IPv4 address of name. The empty name, and one of blanks only, names this computer,
// as the Windows name service has it: the address of its host name, or the loopback address
// when that name has none (this computer is always reachable there).
QString firstIPv4(const QString &name)
{
    if (platform::trimBlanks(name).isEmpty()) {
        char host[256] = {};
        // One byte is kept back so the name stays terminated even when gethostname fills the
        // buffer.
        if (gethostname(host, sizeof host - 1) == 0) {
            const QString own = lookUpIPv4(QString::fromLocal8Bit(host));
            if (!own.isEmpty())
                return own;
        }
        return QStringLiteral("127.0.0.1");
    }
    return lookUpIPv4(name);
}

} // namespace

QString SJK::获取远程网页源码1(const QString &strUrl)
{
    const std::optional<QByteArray> body = HttpFetch::get(strUrl);
    return body ? platform::fromAnsi(*body) : QString();
}

QString SJK::读取网络文件字符串1(const QString &strUrl) { return 获取远程网页源码1(strUrl); }

bool SJK::有没有联网(QString &strUrl)
{
    if (strUrl.isEmpty()) {
        strUrl = platform::GetSetting(QStringLiteral("FTPSQLSZ"), QStringLiteral("NetCheckUrl"));
        if (strUrl.isEmpty())
            strUrl = QStringLiteral("http://127.0.0.1/mm/line.txt");
    }
    // Only a body of exactly True counts; an empty body after the fetch bound, or any other text,
    // means offline.
    return 获取远程网页源码1(strUrl) == QLatin1String("True");
}

bool SJK::是否IP地址(const QString &outstr) const
{
    if (outstr.isEmpty())
        return false;
    for (const QChar c : outstr) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit && c != QLatin1Char('.') && c != QLatin1Char(','))
            return false;
    }
    return true;
}

QString SJK::域名转IP地址(QString URL)
{
    StartWinsock();
    QString result;
    const QVariant ip = HostNameToIP(URL);
    // HostNameToIP has already shown its message when the lookup failed, so a null answer just
    // leaves result empty.
    if (!ip.isNull())
        result = ip.toString();
    StopWinsock();
    return result;
}

QString SJK::TiHuanZiFu(const QString &inputStr, const QString &Yan, const QString &Xin) const
{
    if (inputStr.isEmpty())
        return {};
    // Only one-character replacements are made: with Yan "." and Xin "," the text a.b.c becomes
    // a,b,c; a longer or empty Yan or Xin returns the text unchanged.
    if (Yan.size() != 1 || Xin.size() != 1)
        return inputStr;
    QString out = inputStr;
    out.replace(Yan, Xin, Qt::CaseSensitive);
    return out;
}

QVariant SJK::加密(const QString &password, const QString &from_text) const
{
    return GetDriveSerialModule::JiaMiStr(password, from_text);
}

QVariant SJK::解密(const QString &password, const QString &from_text) const
{
    return GetDriveSerialModule::JieMiStr(password, from_text);
}

QVariant SJK::获得INIADDstr()
{
    const QString exe = QCoreApplication::instance()
        ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
        : QStringLiteral("Tavrinshel");
    const QString folder = GetSpecialFolderPath(0x1C) + QLatin1Char('/') + exe;
    // mkdir makes only this last level; GetSpecialFolderPath has already made the base folder with
    // mkpath.
    if (!QFileInfo::exists(folder))
        QDir().mkdir(folder);
    return folder + QLatin1Char('/') + exe + QStringLiteral("Temp.zelq");
}

QString SJK::用电脑名获得IP地址(const QString &sHost)
{
    if (!InitSockets())
        return {};
    QString name;
    // A given name is trimmed, so one of blanks only becomes empty and takes the this-computer
    // path of firstIPv4.
    if (!sHost.isEmpty()) {
        name = platform::trimBlanks(sHost);
    } else {
        char buffer[256] = {};
        if (gethostname(buffer, sizeof buffer - 1) != 0) {
            CleanupSockets();
            return {};
        }
        name = QString::fromLocal8Bit(buffer);
    }
    // This computer by its host name: "" when that name has no address. A name of blanks only
    // is the empty name, which names this computer.
    const QString text = name.isEmpty() ? firstIPv4(name) : lookUpIPv4(name);
    CleanupSockets();
    return text;
}

// The sockets layer of this system needs no start or stop: both always succeed. The failure
// paths keep the messages the program ends with elsewhere.
void SJK::StartWinsock()
{
    const int started = 0;
    if (started != 0) {
        platform::prompter().inform(QStringLiteral("Winsock.dll konnte nicht initialisiert werden."));
        platform::endProgram();
    }
}

void SJK::StopWinsock()
{
    const int r = 0;
    if (r != 0) {
        platform::prompter().inform(QStringLiteral("Fehler %1 beim Beenden von Winsock.dll").arg(r));
        platform::endProgram();
    }
}

QVariant SJK::HostNameToIP(const QString &host)
{
    const QString ip = firstIPv4(host);
    if (ip.isEmpty()) {
        platform::prompter().inform(QStringLiteral("没有找到主机。"));
        return {};
    }
    return ip;
}

bool SJK::InitSockets()
{
    // Traced: LoByteOf(0x0101) is 1 and HiByteOf(0x0101) is 1, so major 1, minor 1 meets the test
    // and this always answers true.
    const std::int16_t granted = 0x0101;
    const std::int32_t major = LoByteOf(granted);
    const std::int32_t minor = HiByteOf(granted);
    return major > 1 || (major == 1 && minor >= 1);
}

void SJK::CleanupSockets()
{
    const int r = 0;
    if (r != 0)
        std::fprintf(stderr, "Socket error occurred in Cleanup.\n");
}

std::int32_t SJK::LoByteOf(std::int16_t v) { return std::int32_t(v) & 0xFF; }

// The high byte is masked and divided by 256: 0x0101 gives 0x0100 / 256 = 1.
std::int32_t SJK::HiByteOf(std::int16_t v) { return (std::int32_t(v) & 0xFF00) / 256; }

QString SJK::GetSpecialFolderPath(std::int32_t folderId)
{
    // Only folder id 0x1C gives a path here; any other id answers "".
    if (folderId != 0x1C)
        return {};
    QString p = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!p.isEmpty())
        QDir().mkpath(p);
    return p;
}

std::int32_t SJK::KeyToSeed(const QString &key) { return GetDriveSerialModule::KeyToSeed(key); }
