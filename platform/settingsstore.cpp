#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace platform {
namespace {
QString &folderOverride()
{
    static QString folder;
    return folder;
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
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    s.setValue(section + QLatin1Char('/') + key, value);
    s.sync();
}

} // namespace platform
