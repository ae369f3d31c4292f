/*
 * Tests how LoadConnectionSettings chooses where the connection values come from: data.zelq in the
 * program folder, the scrambled S entries of the settings store, or, when INI is exactly "1", a
 * published copy fetched from the INIAdd address. It also tests how SaveFTPSQLFile and SaveSetting
 * write their files. initTestCase must run first: it points the settings and program folders at
 * temporary directories and starts a local web server over prepared files. init then removes the
 * settings file, data.zelq and any .tmp left beside it, and resets FTPSQLValues, so each test
 * starts from no stores.
 */
#include "library/connectionsettings.h"

#include "platform/ansi.h"
#include "platform/settingsstore.h"
#include "records/md5.h"
#include "records/scrambler.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "webserver.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the nine permission bits (for example 0600 for owner read and write), or -1 when stat
// fails; stat follows a link to its target.
int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

using namespace ConnectionSettings;

class tst_ConnectionSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void localTextFills_data();
    void localTextFills();
    void networkWithoutAddressIgnoresLocalStores();
    void iniOtherThanOneCountsAsLocal_data();
    void iniOtherThanOneCountsAsLocal();
    void settingsValuesWhenNoFile();
    void fileFromAnotherMachineGivesAllEmpty();
    void publishedCopy_data();
    void publishedCopy();
    void silentServerGivesUpWithinBound();
    void dataFileThatIsNoSettingsFile_data();
    void dataFileThatIsNoSettingsFile();
    void saveReadRoundTripAndSwap();
    void storesAreOwnerOnly();
    void staleBackupLeftAlone();
    void failedWriteKeepsOldFile();
    void textFilesAreCodePage936();

private:
    // Each entry is distinct and holds a non-ASCII character and a blank, for example entry 3 is
    // "值3 v", so a swapped order, a lossy code page conversion or trimming shows as a mismatch.
    static Values sample();
    void writeRaw(const QString &name, const QByteArray &bytes);
    // An absent file and an empty one both give an empty array.
    static QByteArray readRaw(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Writes the values the way the settings store keeps them, so a load falling back to that
    // store can be tested without data.zelq.
    void putSettingsValues(const Values &v);
    // Only valid after initTestCase, which sets m_port from the running server.
    QString url(const QString &name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name); }

    // Settings store folder, program folder (data.zelq lives here) and the web server's root; all
    // live for the whole test case.
    QTemporaryDir m_settings;
    QTemporaryDir m_program;
    QTemporaryDir m_web;
    LocalWebServer m_server;
    int m_port = 0;
};

Values tst_ConnectionSettings::sample()
{
    Values v;
    for (int i = 0; i < kEntryCount; ++i)
        v[size_t(i)] = QStringLiteral("值%1 v").arg(i);
    return v;
}

// A failed QVERIFY here returns from this helper only; the calling test records the failure and
// goes on.
void tst_ConnectionSettings::writeRaw(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void tst_ConnectionSettings::putSettingsValues(const Values &v)
{
    const QString key = GetDriveSerialModule::GetMachineKey();
    for (int i = 0; i < kEntryCount; ++i) {
        const QString s = v[size_t(i)];
        // An empty entry is stored as an empty setting rather than scrambled, so it reads back
        // empty.
        platform::SaveSetting(Section, QStringLiteral("S%1").arg(i), s.isEmpty() ? QString() : GetDriveSerialModule::JiaMiStr(key, s));
    }
}

void tst_ConnectionSettings::initTestCase()
{
    platform::setSettingsFolder(m_settings.path());
    setProgramFolder(m_program.path());

    const Values v = sample();
    // The published files are scrambled with the FTPSQL key and converted to the ANSI code page,
    // as a server copy would be; the next lines vary only their line ending.
    const QByteArray published = platform::toAnsi(GetDriveSerialModule::JiaMiStr(ScramblerKeys::FTPSQLKey(), FTPSQLText(v)));
    writeRaw(m_web.filePath("plain.txt"), published);
    writeRaw(m_web.filePath("crlf.txt"), published + "\r\n");
    writeRaw(m_web.filePath("lf.txt"), published + "\n");
    // Scrambled correctly but without the ftpsql marker line, so its text must be rejected.
    writeRaw(m_web.filePath("nomarker.txt"),
             platform::toAnsi(GetDriveSerialModule::JiaMiStr(ScramblerKeys::FTPSQLKey(), QStringLiteral("x\r\na"))));
    // missing.txt is never written, so asking for it gets the server's error page.
    writeRaw(m_web.filePath("unscrambled.txt"), platform::toAnsi(FTPSQLText(v)));

    QVERIFY(m_server.start(m_web.path()));
    m_port = m_server.port();
}

void tst_ConnectionSettings::cleanupTestCase()
{
    m_server.stop();
    platform::setSettingsFolder({});
}

void tst_ConnectionSettings::init()
{
    QFile::remove(platform::settingsFilePath());
    QFile::remove(dataFilePath());
    QFile::remove(dataFilePath() + ".tmp");
    // Filled with sample values, not cleared, so a load that merges into the old values instead of
    // replacing them shows in tests expecting empty entries.
    FTPSQLValues = sample(); // must be replaced, never merged
}

// Texts stored in data.zelq, read back by the start-up choice.
void tst_ConnectionSettings::localTextFills_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QStringList all;
    for (int i = 0; i < kEntryCount; ++i)
        all << QStringLiteral("e%1").arg(i);
    const QString body = all.join("\r\n");
    QStringList none;
    for (int i = 0; i < kEntryCount; ++i)
        none << QString();

    // The marker must start the first line exactly and in lower case; more characters after it on
    // that line are accepted. Lines must be CR LF separated; LF-only text is rejected as a whole.
    QTest::newRow("plain") << "ftpsql\r\n" + body << all;
    QTest::newRow("marker followed by more characters") << "ftpsqlABC 1\r\n" + body << all;
    QTest::newRow("blank before marker") << " ftpsql\r\n" + body << none;
    QTest::newRow("other marker case") << "FTPSQL\r\n" + body << none;
    QTest::newRow("LF-only line ends") << "ftpsql\n" + all.join("\n") << none;
    QStringList twenty = all;
    for (int i = 0; i < 6; ++i)
        twenty << QStringLiteral("extra%1").arg(i);
    // The six extra lines past the entries are dropped.
    QTest::newRow("20 lines") << "ftpsql\r\n" + twenty.join("\r\n") << all;
    QStringList blanks = all;
    blanks[3] = "   ";
    QTest::newRow("blank-only line kept") << "ftpsql\r\n" + blanks.join("\r\n") << blanks;
    QStringList few = none;
    few[0] = "host";
    few[1] = "21";
    // Entries without a line stay empty.
    QTest::newRow("fewer lines") << QStringLiteral("ftpsql\r\nhost\r\n21") << few;
    QStringList emptyMiddle = all;
    emptyMiddle[5] = "";
    QTest::newRow("empty line between") << "ftpsql\r\n" + emptyMiddle.join("\r\n") << emptyMiddle;
}

void tst_ConnectionSettings::localTextFills()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // Rows whose text is rejected expect all entries empty, not these values: a data.zelq that
    // yields text is used even when its text is refused.
    putSettingsValues(sample()); // never consulted while data.zelq yields text
    SaveFTPSQLFile(text);
    LoadConnectionSettings();
    QCOMPARE(QStringList(FTPSQLValues.begin(), FTPSQLValues.end()), expected);
    QVERIFY(!SettingsFromNet);
}

void tst_ConnectionSettings::networkWithoutAddressIgnoresLocalStores()
{
    SaveFTPSQLFile(FTPSQLText(sample()));
    putSettingsValues(sample());
    platform::SaveSetting(Section, "INI", "1");
    // INI "1" selects the network even with no INIAdd address: nothing is fetched and neither
    // local store is read, so every entry is empty.
    LoadConnectionSettings();
    QVERIFY(SettingsFromNet);
    QVERIFY(INIAddUrl.isEmpty());
    for (const QString &v : FTPSQLValues)
        QVERIFY(v.isEmpty());
}

void tst_ConnectionSettings::iniOtherThanOneCountsAsLocal_data()
{
    QTest::addColumn<QString>("ini");
    QTest::newRow("absent") << QString();
    QTest::newRow("0") << "0";
    QTest::newRow("yes") << "yes";
    QTest::newRow("1 with blank") << "1 ";
}

// Only the exact text "1" selects the network; "1 " with a trailing blank, "0", "yes" and no value
// all load data.zelq. INIAdd is still unscrambled into INIAddUrl, but not fetched.
void tst_ConnectionSettings::iniOtherThanOneCountsAsLocal()
{
    QFETCH(QString, ini);
    platform::SaveSetting(Section, "INI", ini);
    platform::SaveSetting(Section, "INIAdd", GetDriveSerialModule::JiaMiStr(ScramblerKeys::INIAddKey(), url("plain.txt")));
    Values local = sample();
    local[0] = "local host";
    SaveFTPSQLFile(FTPSQLText(local));
    LoadConnectionSettings();
    QVERIFY(!SettingsFromNet);
    QCOMPARE(INIAddUrl, url("plain.txt"));
    QCOMPARE(FTPSQLValues, local);
}

void tst_ConnectionSettings::settingsValuesWhenNoFile()
{
    Values v;
    v[0] = "a";
    v[1] = "";
    v[2] = "c";
    v[12] = "/srv/originals";
    putSettingsValues(v);
    LoadConnectionSettings();
    QCOMPARE(FTPSQLValues, v);

    // An empty data.zelq (unscrambles to nothing) also falls back to the settings values.
    writeRaw(dataFilePath(), "\r\n");
    LoadConnectionSettings();
    QCOMPARE(FTPSQLValues, v);
}

void tst_ConnectionSettings::fileFromAnotherMachineGivesAllEmpty()
{
    putSettingsValues(sample());
    const QString foreign = GetDriveSerialModule::JiaMiStr(QStringLiteral("0123456789ABCDEF"), FTPSQLText(sample()));
    writeRaw(dataFilePath(), foreign.toLatin1() + "\r\n");
    // Unscrambling with this machine's key still yields non-empty text, so the settings store is
    // not consulted; that text lacks the marker, so every entry stays empty.
    QVERIFY(!ReadFTPSQLFile().isEmpty());
    LoadConnectionSettings();
    QCOMPARE(FTPSQLValues, Values{});
}

void tst_ConnectionSettings::publishedCopy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("filled");
    QTest::newRow("one line") << "plain.txt" << true;
    QTest::newRow("ends with CR LF") << "crlf.txt" << true;
    QTest::newRow("ends with LF") << "lf.txt" << true;
    QTest::newRow("no marker") << "nomarker.txt" << false;
    QTest::newRow("not scrambled") << "unscrambled.txt" << false;
    QTest::newRow("error page") << "missing.txt" << false;
}

void tst_ConnectionSettings::publishedCopy()
{
    QFETCH(QString, file);
    QFETCH(bool, filled);
    SaveFTPSQLFile(FTPSQLText(sample())); // never consulted with network settings
    platform::SaveSetting(Section, "INI", "1");
    platform::SaveSetting(Section, "INIAdd", GetDriveSerialModule::JiaMiStr(ScramblerKeys::INIAddKey(), url(file)));
    // Cleared so that only a successful fetch can fill the entries; data.zelq holds sample values
    // and must not be used.
    FTPSQLValues = Values{};
    LoadConnectionSettings();
    QVERIFY(SettingsFromNet);
    QCOMPARE(INIAddUrl, url(file));
    QCOMPARE(FTPSQLValues, filled ? sample() : Values{});
    // ReadFTPSQLUrl gives a value exactly for the files whose text is accepted: no value for a
    // missing marker, unscrambled text or an error page.
    QCOMPARE(ReadFTPSQLUrl(url(file)).has_value(), filled);
}

void tst_ConnectionSettings::silentServerGivesUpWithinBound()
{
    // The connection is accepted but no reply ever comes, so only the load's own time bound ends
    // the fetch.
    QTcpServer silent; // accepts and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1/s.txt").arg(silent.serverPort());
    platform::SaveSetting(Section, "INI", "1");
    platform::SaveSetting(Section, "INIAdd", GetDriveSerialModule::JiaMiStr(ScramblerKeys::INIAddKey(), address));
    QElapsedTimer t;
    t.start();
    LoadConnectionSettings();
    const qint64 ms = t.elapsed();
    QCOMPARE(FTPSQLValues, Values{});
    // Accepted between 3000 and 4500 ms: a fetch that gave up at once or waited on indefinitely
    // both fail.
    QVERIFY2(ms >= 3000 && ms < 4500, qPrintable(QString::number(ms)));
}

void tst_ConnectionSettings::dataFileThatIsNoSettingsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("read");
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("link to /dev/zero") << "zero" << false;
    QTest::newRow("200 MB file") << "huge" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("just above the limit") << "over" << false;
    QTest::newRow("link to a settings file") << "link" << true;
}

void tst_ConnectionSettings::dataFileThatIsNoSettingsFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, read);
    // Such a file is treated as absent: the settings values are used, and the start goes on at
    // once (a FIFO would block it for good, /dev/zero end it in bad_alloc).
    Values fromSettings;
    fromSettings[0] = "from settings";
    putSettingsValues(fromSettings);
    Values inFile;
    inFile[0] = "from data.zelq";
    const QString path = dataFilePath();
    const QByteArray scrambled = platform::toAnsi(GetDriveSerialModule::JiaMiStr(GetDriveSerialModule::GetMachineKey(),
                                                                                 FTPSQLText(inFile)));
    QTemporaryDir elsewhere;
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "huge") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(scrambled + "\r\n"));
        // Resizing to 200 MB leaves the file sparse; the valid scrambled line at its start must
        // still not be read.
        QVERIFY(f.resize(200ll * 1024 * 1024)); // sparse: no disk
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "over") {
        // Total size is scrambled.size() + 2 + (kMaxDataFileBytes - scrambled.size() - 1) =
        // kMaxDataFileBytes + 1, one byte past the limit.
        writeRaw(path, scrambled + "\r\n" + QByteArray(kMaxDataFileBytes - scrambled.size() - 1, ' '));
    } else {
        writeRaw(elsewhere.filePath("real.zelq"), scrambled + "\r\n");
        // A link to an ordinary file in range is followed and read, unlike the other kinds.
        QVERIFY(QFile::link(elsewhere.filePath("real.zelq"), path));
    }
    LoadConnectionSettings();
    QCOMPARE(FTPSQLValues, read ? inFile : fromSettings);
    if (kind == "folder")
        QDir().rmdir(path);
}

void tst_ConnectionSettings::storesAreOwnerOnly()
{
    // data.zelq and the settings file hold the library's passwords.
    ::umask(022);
    SaveFTPSQLFile(FTPSQLText(sample()));
    QCOMPARE(modeOf(dataFilePath()), 0600);
    // Widened to 0604; the next save must narrow it back to 0600 rather than keep the existing
    // mode.
    QVERIFY(QFile::setPermissions(dataFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    SaveFTPSQLFile(FTPSQLText(sample()));
    QCOMPARE(modeOf(dataFilePath()), 0600);
    // A stale swap copy of an older version changes nothing: still owner-only.
    writeRaw(dataFilePath() + ".tmp", "stale");
    QVERIFY(QFile::setPermissions(dataFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    SaveFTPSQLFile(FTPSQLText(sample()));
    QCOMPARE(modeOf(dataFilePath()), 0600);

    // The settings file gets the same rule on first write and after being widened.
    platform::SaveSetting(Section, "S7", "scrambled password");
    QCOMPARE(modeOf(platform::settingsFilePath()), 0600);
    QVERIFY(QFile::setPermissions(platform::settingsFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    platform::SaveSetting(Section, "S7", "another");
    QCOMPARE(modeOf(platform::settingsFilePath()), 0600);
    QCOMPARE(platform::GetSetting(Section, "S7"), QStringLiteral("another"));
}

void tst_ConnectionSettings::saveReadRoundTripAndSwap()
{
    QCOMPARE(ReadFTPSQLFile(), QString());
    const QString first = FTPSQLText(sample());
    SaveFTPSQLFile(first);
    QCOMPARE(ReadFTPSQLFile(), first);
    QFile f(dataFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    f.close();
    QVERIFY(raw.endsWith("\r\n"));
    // chopped(2) drops the trailing CR LF; every other byte must be printable ASCII, so the stored
    // line holds no raw bytes of the scrambled text.
    for (char c : raw.chopped(2))
        QVERIFY(c >= 32 && c <= 126);

    Values other = sample();
    other[4] = "192.168.1.20";
    SaveFTPSQLFile(FTPSQLText(other));
    QCOMPARE(ReadFTPSQLFile(), FTPSQLText(other));
    // The swap file used while writing must not be left behind after a successful save.
    QVERIFY(!QFile::exists(dataFilePath() + ".tmp"));
}

void tst_ConnectionSettings::staleBackupLeftAlone()
{
    // A backup left by an older version is neither written nor followed, and does not stop a save:
    // not as a file, not as a link to a file outside.
    SaveFTPSQLFile(QStringLiteral("ftpsql\r\nold"));
    writeRaw(dataFilePath() + ".tmp", "stale");
    SaveFTPSQLFile(QStringLiteral("ftpsql\r\nnew"));
    QCOMPARE(ReadFTPSQLFile(), QStringLiteral("ftpsql\r\nnew"));
    QCOMPARE(readRaw(dataFilePath() + ".tmp"), QByteArray("stale"));

    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    writeRaw(victim, "outside");
    QVERIFY(QFile::remove(dataFilePath() + ".tmp"));
    // The stale .tmp is replaced by a link to a file outside the program folder; a save writing
    // through it would change that file.
    QVERIFY(QFile::link(victim, dataFilePath() + ".tmp"));
    SaveFTPSQLFile(QStringLiteral("ftpsql\r\nnewer"));
    QCOMPARE(ReadFTPSQLFile(), QStringLiteral("ftpsql\r\nnewer"));
    QCOMPARE(readRaw(victim), QByteArray("outside"));
    QVERIFY(QFile::remove(dataFilePath() + ".tmp"));
}

void tst_ConnectionSettings::failedWriteKeepsOldFile()
{
    const QString old = FTPSQLText(sample());
    SaveFTPSQLFile(old);
    const QByteArray oldBytes = readRaw(dataFilePath());
    const QStringList before = QDir(m_program.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // A file-size limit makes the write of the new file fail (EFBIG); the process goes on.
    rlimit saved{};
    // Files may not grow past 16 bytes, so both writes below fail partway through.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString settingBefore = platform::GetSetting(Section, "S1");
    SaveFTPSQLFile(old + QStringLiteral("\r\nmore"));
    platform::SaveSetting(Section, "S1", QString(100, QLatin1Char('x')));
    // Restored right after the two writes so the reads below and later tests are not limited.
    setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(readRaw(dataFilePath()), oldBytes);
    // The same directory listing as before the failed save means no partial or temporary file was
    // left.
    QCOMPARE(QDir(m_program.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // The failed write of a 100-character value must leave the previously stored value readable.
    QCOMPARE(platform::GetSetting(Section, "S1"), settingBefore);
}

void tst_ConnectionSettings::textFilesAreCodePage936()
{
    const QString path = m_program.filePath("t.txt");
    // Written in the ANSI code page with CR LF appended; ReadTextFile gives the line end back, and
    // an absent file gives an empty text.
    WriteTextFile(QStringLiteral("菜谱 a"), path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), platform::toAnsi(QStringLiteral("菜谱 a")) + "\r\n");
    QCOMPARE(ReadTextFile(path), QStringLiteral("菜谱 a\r\n"));
    QCOMPARE(ReadTextFile(m_program.filePath("absent.txt")), QString());
}

QTEST_GUILESS_MAIN(tst_ConnectionSettings)
#include "tst_connectionsettings.moc"
