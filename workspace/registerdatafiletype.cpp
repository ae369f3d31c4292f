/*
 * Builds the shared-mime-info package and desktop-entry texts, writes each under the data folder
 * only when its content differs from what is already there, and then starts the matching database
 * tool in the background for each file that ended up in place. A file already holding the expected
 * text counts as in place, so its database is refreshed on every call all the same.
 */
#include "workspace/registerdatafiletype.h"

#include "platform/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#ifndef TAVRINSHEL_INSTALLED_PROGRAM
// A build may define another path; this is only the default when it does not.
#define TAVRINSHEL_INSTALLED_PROGRAM "/usr/local/bin/Tavrinshel"
#endif

namespace DataFileType {

namespace {
// Writes text unless the file already holds it; true when the file holds it afterwards.
bool writeIfChanged(const QString &path, const QByteArray &text)
{
    QFile existing(path);
    // A file that cannot be opened (absent, say) simply falls through to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
        return true;
    existing.close();
    // The parent folder (mime/packages or applications) may not exist yet on a fresh account.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return platform::writeFileAtomically(path, text, platform::Placement::Replace);
}

void runDetached(const QString &tool, const QStringList &args)
{
    const QString exe = QStandardPaths::findExecutable(tool);
    // A missing tool is skipped silently, and whether the detached start succeeded is not checked.
    if (!exe.isEmpty())
        QProcess::startDetached(exe, args);
}

// Desktop-entry quoting of an Exec argument: inside double quotes, backslash, double quote,
// backquote and dollar are escaped; a percent sign is doubled.
QString quotedExecArgument(const QString &arg)
{
    QString q;
    for (QChar c : arg) {
        // Each of these gets two backslashes in the file text, e.g. a$b becomes "a\\$b"; 50%
        // becomes "50%%".
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1String("\\\\");
        if (c == QLatin1Char('%'))
            q += QLatin1Char('%');
        q += c;
    }
    return QLatin1Char('"') + q + QLatin1Char('"');
}
} // namespace

QString installedProgram() { return QStringLiteral(TAVRINSHEL_INSTALLED_PROGRAM); }

QString userDataHome()
{
    const QString env = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules require.
    if (!env.isEmpty() && QDir::isAbsolutePath(env))
        return env;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString mimePackageText()
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"%1\">\n"
               "    <comment>Tavrinshel picture data</comment>\n"
               "    <glob pattern=\"*.qbz\"/>\n"
               "  </mime-type>\n"
               "</mime-info>\n")
        .arg(MimeType);
}

QString desktopEntryText(const QString &program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tavrinshel\n"
                          "Exec=%1 %f\n"
                          "MimeType=%2;\n"
                          "Terminal=false\n"
                          "NoDisplay=false\n"
                          "Categories=Graphics;\n")
        .arg(quotedExecArgument(program), MimeType);
}

bool RegisterDataFileType(const QString &dataHome, const QString &program, bool refreshDatabases)
{
    const QString home = dataHome.isEmpty() ? userDataHome() : dataHome;
    const QString exe = program.isEmpty() ? installedProgram() : program;
    const bool mimeOk = writeIfChanged(home + QStringLiteral("/mime/packages/tavrinshel-qbz.xml"),
                                       mimePackageText().toUtf8());
    // Both writes are tried even when the first failed, so one file can still be put in place.
    const bool desktopOk = writeIfChanged(home + QStringLiteral("/applications/tavrinshel.desktop"),
                                          desktopEntryText(exe).toUtf8());
    if (refreshDatabases) {
        if (mimeOk)
            runDetached(QStringLiteral("update-mime-database"), {home + QStringLiteral("/mime")});
        if (desktopOk)
            runDetached(QStringLiteral("update-desktop-database"), {home + QStringLiteral("/applications")});
    }
    return mimeOk && desktopOk;
}

} // namespace DataFileType
