/*
 * Maps Windows drive roots onto this system and reads machine facts. driveRootFolder gives "/" for
 * C:, and gives the home folder for D: only when statvfs shows it on a different file system from
 * "/". driveExists and volumeSerial both build on that mapping.
 */
#include "platform/machineinfo.h"

#include <QDir>
#include <QFile>

#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {
namespace {

bool fsid(const QString &folder, std::uint64_t &id)
{
    struct statvfs st {};
    if (statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    id = std::uint64_t(st.f_fsid);
    return true;
}

QString normalisedRoot(const QString &root)
{
    // Trimming, upper-casing and chopping trailing separators make " c:\\", "C:/" and "C:" all
    // compare as "C:".
    QString r = root.trimmed().toUpper();
    while (r.endsWith(QLatin1Char('\\')) || r.endsWith(QLatin1Char('/')))
        r.chop(1);
    return r;
}

} // namespace

QString driveRootFolder(const QString &root)
{
    const QString r = normalisedRoot(root);
    if (r == QLatin1String("C:"))
        return QStringLiteral("/");
    if (r == QLatin1String("D:")) {
        const QString home = QDir::homePath();
        std::uint64_t a = 0, b = 0;
        if (fsid(QStringLiteral("/"), a) && fsid(home, b) && a != b)
            return home;
    }
    return {};
}

bool driveExists(const QString &root) { return !driveRootFolder(root).isEmpty(); }

bool volumeSerial(const QString &root, std::uint32_t &serial)
{
    const QString folder = driveRootFolder(root);
    std::uint64_t id = 0;
    if (folder.isEmpty() || !fsid(folder, id))
        return false;
    // Only the low 32 bits of the file system id are kept, so an id of 0x100000005 gives serial 5.
    serial = std::uint32_t(id & 0xFFFFFFFFu);
    return true;
}

QString computerName()
{
    char buf[256] = {};
    // Passing one byte less than the buffer keeps its zeroed last byte as a terminator even when
    // the name is cut short.
    if (gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buf);
}

} // namespace platform
