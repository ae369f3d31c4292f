#include "records/filesz.h"

#include "platform/prompter.h"
#include "platform/textrules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dirent.h>

namespace FileSZModule {

bool IsExtInList(const QString &fileName, const QString &extList)
{
    const QString lower = fileName.toLower();
    for (const QString &e : extList.split(QLatin1Char(';'))) {
        const QString t = platform::trimBlanks(e);
        const qsizetype n = e.size() - 1;
        if (n < 0)
            continue;
        if (lower.right(n) == t.mid(1).toLower())
            return true;
    }
    return false;
}

std::optional<QStringList> ListFolderFiles(const QString &folder, const QString &extList)
{
    const QString dir = platform::trimBlanks(folder);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return std::nullopt;
    QStringList names{QString()};
    // readdir gives the file system's own order.
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return names;
    const QDir base(dir);
    while (dirent *e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name.startsWith(QLatin1Char('.')))
            continue; // ".", ".." and hidden files
        const QString path = base.filePath(name);
        if (e->d_type != DT_REG && !((e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) && QFileInfo(path).isFile()))
            continue;
        // The rule compares the end of the whole path, so a name shorter than an entry never
        // matches it.
        if (!IsExtInList(path, extList))
            continue;
        if (names.first().isEmpty())
            names.first() = name;
        else
            names.append(name);
    }
    ::closedir(d);
    return names;
}

} // namespace FileSZModule

namespace SETFolderModule {

QString BrowseFolder(const QString &title)
{
    return platform::prompter().browseFolder(title.isEmpty() ? QStringLiteral("请选择一个文件夹") : title);
}

} // namespace SETFolderModule

namespace CommandModule {

void GetCommandArgs(int &argc, QStringList &argv)
{
    if (!QCoreApplication::instance())
        return;
    argv = QCoreApplication::arguments();
    argc = int(argv.size());
}

} // namespace CommandModule
