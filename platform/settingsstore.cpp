#include "platform/settingsstore.h"

#include "platform/atomicfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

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
    ignoreFileSizeSignal(); // the draft below is written before any AtomicFile exists
    const QString path = settingsFilePath();
    makeOwnerOnly(path);
    // QSettings writes the INI text into a scratch folder of its own; the text is used only when
    // it reads back as every value intended (a full disk can cut a QSettings file short without
    // an error), and then replaces the settings file as a whole (AtomicFile).
    QSettings current(path, QSettings::IniFormat);
    QTemporaryDir scratch(QFileInfo(path).absolutePath() + QStringLiteral("/.settings-XXXXXX"));
    if (!scratch.isValid())
        return;
    const QString draft = scratch.filePath(QStringLiteral("draft.ini"));
    QMap<QString, QVariant> wanted;
    {
        QSettings out(draft, QSettings::IniFormat);
        for (const QString &k : current.allKeys()) {
            wanted.insert(k, current.value(k));
            out.setValue(k, current.value(k));
        }
        const QString name = section + QLatin1Char('/') + key;
        wanted.insert(name, value);
        out.setValue(name, value);
        out.sync();
        if (out.status() != QSettings::NoError)
            return;
    }
    QSettings check(draft, QSettings::IniFormat);
    if (check.status() != QSettings::NoError || check.allKeys().size() != wanted.size())
        return;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        if (check.value(it.key()) != it.value())
            return;
    QFile text(draft);
    if (!text.open(QIODevice::ReadOnly))
        return;
    writeFileAtomically(path, text.readAll(), Placement::Replace, 0600);
}

} // namespace platform
