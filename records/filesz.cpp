#include "records/filesz.h"

#include "platform/prompter.h"
#include "platform/textrules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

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

namespace {

QString hexEscape(uchar c)
{
    return QStringLiteral("\\x") + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString escapedName(const QString &name, Backslash backslash)
{
    QString out;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (backslash == Backslash::Escaped && u == u'\\'))
            out += hexEscape(uchar(u));
        else
            out += c;
    }
    return out;
}

QString escapedFileName(const QByteArray &nameBytes)
{
    // Only a name that is valid UTF-8 as a whole shows its characters: the bytes of a name in
    // another encoding would otherwise show as stray characters where two of them happen to
    // form a UTF-8 sequence.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(nameBytes);
    if (!utf8.hasError())
        return escapedName(decoded, Backslash::Escaped);
    QString out;
    for (const char ch : nameBytes) {
        const uchar c = uchar(ch);
        if (c < 0x20 || c >= 0x7F || c == '\\')
            out += hexEscape(c);
        else
            out += QLatin1Char(ch);
    }
    return out;
}

std::optional<QStringList> ListFolderFiles(const QString &folder, const QString &extList, QStringList *leftOut)
{
    const QString dir = platform::trimBlanks(folder);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return std::nullopt;
    QStringList names;
    const QByteArray dirBytes = QFile::encodeName(dir);
    DIR *d = ::opendir(dirBytes.constData());
    if (!d)
        return names;
    const QByteArray base = dirBytes.endsWith('/') ? dirBytes : dirBytes + '/';
    const QString basePath = QFile::decodeName(base);
    while (dirent *e = ::readdir(d)) {
        const QByteArray bytes(e->d_name);
        if (bytes.startsWith('.'))
            continue; // ".", ".." and hidden files
        bool file = e->d_type == DT_REG;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st{};
            file = ::stat((base + bytes).constData(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (!file)
            continue;
        const QString name = QFile::decodeName(bytes);
        // The rule compares the end of the whole path, so a name shorter than an entry never
        // matches it.
        if (!IsExtInList(basePath + name, extList))
            continue;
        if (QFile::encodeName(name) != bytes) {
            if (leftOut)
                leftOut->append(escapedFileName(bytes));
            continue;
        }
        names.append(name);
    }
    ::closedir(d);
    sortInNameOrder(names);
    if (names.isEmpty())
        names.append(QString());
    return names;
}

void sortInNameOrder(QStringList &names)
{
    // NTFS keeps a folder's entries in a tree ordered by the upper-cased name compared code unit
    // by code unit; Linux file systems enumerate in no useful order (hash order on ext4).
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int byUpper = QString::compare(a.toUpper(), b.toUpper(), Qt::CaseSensitive);
        return byUpper != 0 ? byUpper < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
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
