#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {
QString &folderOverride()
{
    static QString folder;
    return folder;
}
// Creates the settings file empty and readable by its owner only before QSettings first writes
// it (QSettings would create it readable by everyone under the usual umask); its folder, when
// made here, is the owner's only too.
void makeOwnerOnly(const QString &path)
{
    const QFileInfo info(path);
    if (!info.dir().exists())
        QDir().mkpath(info.absolutePath());
    if (folderOverride().isEmpty())
        QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

QString settingsApplicationName()
{
    if (QCoreApplication::instance()) {
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Tavrinshel");
}

void setSettingsFolder(const QString &folder) { folderOverride() = folder; }

QString settingsFilePath()
{
    QString folder = folderOverride();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tavrinshel");
    return QDir(folder).filePath(settingsApplicationName() + QStringLiteral(".ini"));
}

QString GetSetting(const QString &section, const QString &key)
{
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    return s.value(section + QLatin1Char('/') + key).toString();
}

void SaveSetting(const QString &section, const QString &key, const QString &value)
{
    const QString path = settingsFilePath();
    makeOwnerOnly(path);
    QSettings s(path, QSettings::IniFormat);
    s.setValue(section + QLatin1Char('/') + key, value);
    s.sync();
    // QSettings replaces the file with a copy of its permissions; a file of an older version is
    // narrowed here.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace platform
