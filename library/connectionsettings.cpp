/*
 * Reads and writes the 13 connection settings. LoadConnectionSettings picks a store and fills the
 * shared FTPSQLValues, SettingsFromNet and INIAddUrl. The data file is read through
 * readRegularFile, unscrambled with the machine key and split by valuesFromText; it is written
 * back scrambled through writeTextFile. programFolder, which tests can override, decides where the
 * data file lives. refusedSqlEntry checks three entries against the configured SQL dialect before
 * the dialog stores them.
 */
#include "library/connectionsettings.h"

#include "library/httpfetch.h"
#include "library/sqldialect.h"
#include "platform/ansi.h"
#include "platform/atomicfile.h"
#include "platform/settingsstore.h"
#include "records/md5.h"
#include "records/scrambler.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ConnectionSettings {
namespace {

// A function-local static, so the override exists before its first use whatever the order of
// static initialisation; empty means no override.
QString &programFolderOverride()
{
    static QString folder;
    return folder;
}

// Adds a '/' only when one is missing, and leaves an empty folder empty so programFolder falls
// through to its other sources. Example: "/opt/app" becomes "/opt/app/"; "/opt/app/" stays as it
// is.
QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Replaces the file as a whole (platform::AtomicFile), readable by its owner only.
bool writeTextFile(const QString &text, const QString &path)
{
    // The CR LF is appended after conversion to the single-byte encoding, so the bytes on disk
    // always end with it.
    const QByteArray bytes = platform::toAnsi(text) + QByteArrayLiteral("\r\n");
    return platform::writeFileAtomically(path, bytes, platform::Placement::Replace, 0600);
}

// An empty text fails at once; otherwise only the leading marker is checked, not the number of
// lines.
bool isSettingsText(const QString &s) { return !s.isEmpty() && s.startsWith(Marker); }

// The bytes of a regular file of at most maxBytes (no limit when negative); nothing for anything
// else. Opening does not wait (a FIFO), and the type and size are those of the file opened.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes)
{
    // fstat runs on this same descriptor, so the type and size checks apply to the file actually
    // opened and not to whatever the name points at later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    std::optional<QByteArray> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (maxBytes < 0 || st.st_size <= maxBytes)) {
        QFile f;
        // DontCloseHandle leaves the descriptor to the close below, which is the only close on
        // every path.
        if (f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            // A file that grows meanwhile is read no further than its limit allows.
            out = maxBytes < 0 ? f.readAll() : f.read(maxBytes + 1);
            // Reading one byte past the limit detects growth: with maxBytes 65536, a file that has
            // grown to 70000 bytes since fstat yields 65537 bytes and is dropped.
            if (maxBytes >= 0 && out->size() > maxBytes)
                out.reset();
        }
    }
    ::close(fd);
    return out;
}

} // namespace

// Example: 13 entries give 14 lines. The text has no trailing CR LF of its own; writeTextFile adds
// one when the text is stored.
QString FTPSQLText(const Values &values)
{
    QStringList lines{Marker};
    for (const QString &v : values)
        lines << v;
    return lines.join(QStringLiteral("\r\n"));
}

Values valuesFromText(const QString &text)
{
    Values out;
    if (!isSettingsText(text))
        return out;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (int i = 0; i < kEntryCount; ++i) {
        if (i + 1 < lines.size())
            out[size_t(i)] = lines.at(i + 1);
    }
    return out;
}

QString refusedSqlEntry(const Values &values)
{
    using Field = SqlDialect::LoginField;
    const SqlDialect &dialect = SqlDialect::fromSettings();
    const std::tuple<int, Field, const char *> boxes[] = {
        {10, Field::Database, "数据库名称"}, {6, Field::User, "用户名"}, {7, Field::Password, "密码"}};
    // The boxes are tested in the order database, user, password, and the first value the dialect
    // cannot send decides the message.
    for (const auto &[entry, field, label] : boxes) {
        if (!dialect.canSend(field, values[size_t(entry)]))
            return QStringLiteral("SQL 设置的“%1”不能含有“%2”，请修改后重试!")
                .arg(QString::fromUtf8(label), dialect.unsendable(field));
    }
    return {};
}

void LoadConnectionSettings()
{
    // A missing value or anything other than exactly "1" selects the local stores.
    SettingsFromNet = platform::GetSetting(Section, QStringLiteral("INI")) == QLatin1String("1");

    INIAddUrl.clear();
    const QString iniAdd = platform::GetSetting(Section, QStringLiteral("INIAdd"));
    if (!iniAdd.isEmpty())
        INIAddUrl = GetDriveSerialModule::JieMiStr(ScramblerKeys::INIAddKey(), iniAdd);

    // Both outputs are reset before loading, so a repeated call never keeps entries from an
    // earlier store.
    FTPSQLValues = Values{};

    if (!SettingsFromNet) {
        const QString s = ReadFTPSQLFile();
        // A data file that is present wins over S0..S12 entirely, even when it does not parse: in
        // that case every entry stays empty.
        if (!s.isEmpty()) {
            FTPSQLValues = valuesFromText(s);
        } else {
            // The machine key is computed once for all 13 values. An empty stored value is left
            // empty rather than unscrambled.
            const QString key = GetDriveSerialModule::GetMachineKey();
            for (int i = 0; i < kEntryCount; ++i) {
                const QString v = platform::GetSetting(Section, QStringLiteral("S%1").arg(i));
                if (!v.isEmpty())
                    FTPSQLValues[size_t(i)] = GetDriveSerialModule::JieMiStr(key, v);
            }
        }
        return;
    }

    // Network mode with no address leaves every entry empty. A failed fetch does the same, because
    // valuesFromText of "" gives empty entries.
    if (!INIAddUrl.isEmpty()) {
        const QString s = ReadFTPSQLUrl(INIAddUrl).value_or(QString());
        FTPSQLValues = valuesFromText(s);
    }
}

void SaveFTPSQLFile(const QString &text)
{
    // The text is scrambled with the same machine key that ReadFTPSQLFile unscrambles with. A
    // failed write is ignored.
    const QString key = GetDriveSerialModule::GetMachineKey();
    writeTextFile(GetDriveSerialModule::JiaMiStr(key, text), dataFilePath());
}

QString ReadFTPSQLFile()
{
    const std::optional<QByteArray> bytes = readRegularFile(dataFilePath(), kMaxDataFileBytes);
    if (!bytes)
        return {};
    return GetDriveSerialModule::JieMiStr(GetDriveSerialModule::GetMachineKey(), platform::fromAnsi(*bytes));
}

std::optional<QString> ReadFTPSQLUrl(const QString &url)
{
    const std::optional<QByteArray> body = HttpFetch::get(url);
    if (!body)
        return std::nullopt;
    // Published copies use FTPSQLKey, not the machine key. A body that does not unscramble to text
    // starting with the marker counts as no answer.
    const QString s = GetDriveSerialModule::JieMiStr(ScramblerKeys::FTPSQLKey(), platform::fromAnsi(*body));
    if (!isSettingsText(s))
        return std::nullopt;
    return s;
}

QString ReadTextFile(const QString &path)
{
    // -1 lifts the size limit; only the regular-file check applies here.
    return platform::fromAnsi(readRegularFile(path, -1).value_or(QByteArray()));
}

void WriteTextFile(const QString &text, const QString &path) { writeTextFile(text, path); }

QString programFolder()
{
    // The order is the test override, then the executable's folder, then "./" when no application
    // object exists yet.
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    if (QCoreApplication::instance())
        return withSlash(QCoreApplication::applicationDirPath());
    return QStringLiteral("./");
}

void setProgramFolder(const QString &folder) { programFolderOverride() = withSlash(folder); }

QString dataFilePath() { return programFolder() + DataFileName; }

} // namespace ConnectionSettings
