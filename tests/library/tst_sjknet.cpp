/*
 * Unit tests for the SJK database object and its module. They cover address checks, filling from
 * connection settings, folder rules, host-name resolution, connection strings, character
 * replacement, scrambling, a web reachability probe and the scratch file path. initTestCase must
 * run first: it points the settings store at an empty temporary folder and starts a local web
 * server that serves a few small files. Tests that save settings or create the shared
 * SJK_Module::SJKObj reset them before returning, so later tests start from the defaults.
 */
#include "library/sjk.h"
#include "library/sjkmodule.h"

#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/scrambler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "webserver.h"

#include <unistd.h>

// Holds the temporary folders and the web server for the whole run; m_port stays 0 until
// initTestCase has started the server.
class tst_SJKNet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void isIpAddress_data();
    void isIpAddress();
    void startUpFill_data();
    void startUpFill();
    void folderRule_data();
    void folderRule();
    void unknownHostShowsMessage();
    void emptySettingsStartShowsNoMessage();
    void computerAddress();
    void construction();
    void connectionTexts();
    void replaceCharacter_data();
    void replaceCharacter();
    void scramblerCopy();
    void reachabilityProbe_data();
    void reachabilityProbe();
    void emptyProbeAddressIsWrittenBack();
    void scratchPath();

private:
    // Gives the expected result for an empty computer name, so rows can compare against this
    // machine's own address.
    static QString thisComputer();
    QString url(const QString &name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name); }
    QTemporaryDir m_settings;
    QTemporaryDir m_web;
    LocalWebServer m_server;
    int m_port = 0;
};

QString tst_SJKNet::thisComputer()
{
    // The address of this computer's host name, or the loopback address when it has none.
    const QString own = SJK().用电脑名获得IP地址(QString());
    // Falls back to loopback so the expected text is never empty.
    return own.isEmpty() ? QStringLiteral("127.0.0.1") : own;
}

void tst_SJKNet::initTestCase()
{
    // This must come first, so that every SJK built later reads its stored values from this empty
    // temporary store and not from the user's settings.
    platform::setSettingsFolder(m_settings.path());
    // Probe bodies: exactly "True", "True" followed by CR LF, lower case "true", and two raw bytes
    // used by the text reader check.
    for (const auto &[name, body] : {std::pair{"line.txt", QByteArray("True")}, std::pair{"crlf.txt", QByteArray("True\r\n")},
                                     std::pair{"lower.txt", QByteArray("true")}, std::pair{"gbk.txt", QByteArray("\xB2\xCB")}}) {
        QFile f(m_web.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(body);
    }
    QVERIFY(QDir(m_web.path()).mkpath("mm"));
    // The mm copy is the target of the probe-address test; the copy's result is not checked.
    QFile::copy(m_web.filePath("line.txt"), m_web.filePath("mm/line.txt"));
    QVERIFY(m_server.start(m_web.path()));
    // The port is known only after start succeeds.
    m_port = m_server.port();
}

void tst_SJKNet::cleanupTestCase()
{
    m_server.stop();
    // Clears the folder so the temporary path is not used after it is removed.
    platform::setSettingsFolder({});
}

void tst_SJKNet::isIpAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("dotted") << "192.168.0.5" << true;
    QTest::newRow("with port") << "192.168.0.5,1433" << true;
    QTest::newRow("any digits and points") << "999.1.1.1" << true;
    QTest::newRow("short") << "1.2" << true;
    QTest::newRow("commas") << "80,80" << true;
    QTest::newRow("host name") << "db-server" << false;
    QTest::newRow("leading blank") << " 192.168.0.5" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("full-width digit") << QStringLiteral("１92.168.0.5") << false;
}

void tst_SJKNet::isIpAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    SJK sjk;
    QCOMPARE(sjk.是否IP地址(text), expected);
}

void tst_SJKNet::startUpFill_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("ipv");
    QTest::addColumn<QStringList>("messages");
    // IPV is the resolved address, a comma, then the trimmed port. An address that already holds a
    // port is kept as it is, so that row ends in two ports.
    QTest::newRow("numeric address") << "192.168.1.20" << "1433" << "192.168.1.20,1433" << QStringList{};
    QTest::newRow("address holding a port") << "192.168.1.20,1433" << "1433" << "192.168.1.20,1433,1433" << QStringList{};
    QTest::newRow("numeric with blanks") << " 10.0.0.7 " << " 1433 " << "10.0.0.7,1433" << QStringList{};
    QTest::newRow("host name with blanks") << "  localhost " << "1433" << "127.0.0.1,1433" << QStringList{};
    QTest::newRow("empty port") << "192.168.1.20" << "" << "192.168.1.20," << QStringList{};
    // An unknown host leaves the address part empty and shows exactly one message.
    QTest::newRow("unknown host") << "nohost.invalid" << "1433" << ",1433" << QStringList{QStringLiteral("没有找到主机。")};
    // The empty name is this computer, as the Windows name service has it: no message.
    QTest::newRow("empty address") << "" << "1433" << "<this computer>,1433" << QStringList{};
    // An all-blank address is trimmed to the empty name, which resolves to this computer.
    QTest::newRow("blank address") << "   " << "" << "<this computer>," << QStringList{};
}

void tst_SJKNet::startUpFill()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, ipv);
    QFETCH(QStringList, messages);
    // Records the messages shown while it exists, so the test can compare them.
    platform::ScriptedPrompter prompter;
    ConnectionSettings::Values v;
    v[0] = "ftp.example";
    v[4] = address;
    v[5] = port;
    v[6] = " sa ";
    v[7] = "pw";
    v[10] = "PicLib";
    SJK_Module::createSJKObj(v);
    SJK &sjk = *SJK_Module::SJKObj;
    QCOMPARE(sjk.IPV, QString(ipv).replace("<this computer>", thisComputer()));
    QCOMPARE(prompter.messages(), messages);
    // The stored fields keep the untrimmed input, blanks included, while only IPV is built from
    // trimmed values.
    QCOMPARE(sjk.IP或域名, address);
    QCOMPARE(sjk.数据库端口号, port);
    QCOMPARE(sjk.数据库用户名, QStringLiteral(" sa "));
    QCOMPARE(sjk.数据库密码, QStringLiteral("pw"));
    QCOMPARE(sjk.数据库名称, QStringLiteral("PicLib"));
    // Drops the shared object so the next row starts without one.
    SJK_Module::SJKObj.reset();
}

void tst_SJKNet::folderRule_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("held");
    // A "/" is appended only when a non-empty folder ends in neither "/" nor "\", so the blank " "
    // becomes " /" while the empty text stays empty.
    QTest::newRow("no separator") << "/srv/lib" << "/srv/lib/";
    QTest::newRow("slash") << "/srv/lib/" << "/srv/lib/";
    QTest::newRow("windows form") << "D:\\lib\\" << "D:\\lib\\";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blank") << " " << " /";
}

void tst_SJKNet::folderRule()
{
    QFETCH(QString, folder);
    QFETCH(QString, held);
    ConnectionSettings::Values v;
    v[4] = "127.0.0.1";
    v[11] = folder;
    v[12] = folder;
    SJK sjk;
    sjk.fillFromSettings(v);
    QCOMPARE(sjk.本地小图地址v, held);
    QCOMPARE(sjk.本地大图地址v, held);
}

void tst_SJKNet::unknownHostShowsMessage()
{
    platform::ScriptedPrompter prompter;
    SJK sjk;
    // Resolution failure returns an empty string and shows the message.
    QCOMPARE(sjk.域名转IP地址("nohost.invalid"), QString());
    QCOMPARE(prompter.messages(), QStringList{QStringLiteral("没有找到主机。")});
    QCOMPARE(sjk.域名转IP地址("localhost"), QStringLiteral("127.0.0.1"));
    QCOMPARE(sjk.域名转IP地址("10.1.2.3"), QStringLiteral("10.1.2.3"));
    // A numeric address and localhost resolve without adding a message, so the count stays at one.
    QCOMPARE(prompter.messages().size(), 1);
}

void tst_SJKNet::emptySettingsStartShowsNoMessage()
{
    // No data.zelq and no stored values: every entry is empty, and creating the database object
    // and running a statement with them shows nothing.
    QTemporaryDir program;
    // An empty program folder means no settings file is found, and every value stays empty.
    ConnectionSettings::setProgramFolder(program.path());
    platform::ScriptedPrompter prompter;
    ConnectionSettings::LoadConnectionSettings();
    QCOMPARE(ConnectionSettings::FTPSQLValues, ConnectionSettings::Values{});
    SJK_Module::createSJKObj(ConnectionSettings::FTPSQLValues);
    SJK &sjk = *SJK_Module::SJKObj;
    QCOMPARE(sjk.IPV, thisComputer() + ",");
    // A short login timeout keeps the failing connection attempt brief. SelectSQL then returns
    // null without showing anything.
    sjk.setLoginTimeout(2);
    QVERIFY(sjk.SelectSQL("select 1") == nullptr);
    QVERIFY(prompter.messages().isEmpty());
    SJK_Module::SJKObj.reset();
    ConnectionSettings::setProgramFolder({});
}

void tst_SJKNet::computerAddress()
{
    platform::ScriptedPrompter prompter;
    SJK sjk;
    char host[256] = {};
    // The buffer is zeroed and one byte is held back, so the name is always terminated.
    QCOMPARE(gethostname(host, sizeof host - 1), 0);
    const QString own = sjk.用电脑名获得IP地址(QString());
    // The empty name resolves the same as this machine's own host name.
    QCOMPARE(own, sjk.用电脑名获得IP地址(QString::fromLocal8Bit(host)));
    QCOMPARE(sjk.用电脑名获得IP地址(" localhost "), QStringLiteral("127.0.0.1"));
    QCOMPARE(sjk.用电脑名获得IP地址("   "), thisComputer()); // the empty name
    // Unlike 域名转IP地址, this lookup fails silently with an empty result.
    QCOMPARE(sjk.用电脑名获得IP地址("nohost.invalid"), QString());
    QVERIFY(prompter.messages().isEmpty());
}

void tst_SJKNet::construction()
{
    SJK a;
    SJK b;
    // 本机编号 is twelve upper-case hex digits, the same in every instance.
    QCOMPARE(a.本机编号.size(), 12);
    QCOMPARE(a.本机编号, b.本机编号);
    QVERIFY(QRegularExpression("^[0-9A-F]{12}$").match(a.本机编号).hasMatch());
    QCOMPARE(a.本机IPV, a.用电脑名获得IP地址(QString()));
    QVERIFY(!a.是否登录成功v);
    QCOMPARE(a.DLjs, 0);
    // With no stored dialect setting, the dialect defaults to SQL Server.
    QCOMPARE(a.dialect().kind(), SqlDialect::Kind::SqlServer);
}

void tst_SJKNet::connectionTexts()
{
    SJK sjk;
    sjk.IPV = "192.168.1.20,1433";
    sjk.数据库名称 = "PicLib";
    sjk.数据库用户名 = "sa";
    // The SQL Server form keeps "address,port" in Server, uses Timeout=30 by default and still
    // writes an empty password as "pwd=".
    QCOMPARE(sjk.connectionText(),
             QStringLiteral("driver={SQL SERVER};Server=192.168.1.20,1433;Timeout=30;database=PicLib;Uid=sa;pwd=;"));
    sjk.setDialect(SqlDialect::postgreSQL());
    sjk.数据库密码 = "x";
    // PostgreSQL splits IPV at the comma into Server and Port. A statement timeout of 0 writes no
    // pqopt entry.
    sjk.setStatementTimeout(0);
    QCOMPARE(sjk.connectionText(),
             QStringLiteral("driver={PostgreSQL Unicode};Server=192.168.1.20;Port=1433;database=PicLib;Uid=sa;pwd=x;"));

    // Values holding ";" or braces are wrapped in braces. PostgreSQL also doubles each "}", giving
    // "{a;Driver={x}}}", while SQL Server does not. A leading blank braces the user name only
    // under SQL Server.
    sjk.数据库密码 = "a;Driver={x}";
    sjk.数据库用户名 = " sa";
    // Five seconds becomes statement_timeout=5000 in milliseconds for PostgreSQL and Timeout=5 for
    // SQL Server.
    sjk.setStatementTimeout(5);
    QCOMPARE(sjk.connectionText(), QStringLiteral("driver={PostgreSQL Unicode};Server=192.168.1.20;Port=1433;"
                                                  "pqopt={options=-cstatement_timeout=5000};"
                                                  "database=PicLib;Uid= sa;pwd={a;Driver={x}}};"));
    sjk.setDialect(SqlDialect::sqlServer());
    QCOMPARE(sjk.connectionText(), QStringLiteral("driver={SQL SERVER};Server=192.168.1.20,1433;Timeout=5;"
                                                  "database=PicLib;Uid={ sa};pwd={a;Driver={x}};"));

    // A new SJK reads the dialect from the stored setting. The setting is emptied afterwards so
    // other tests get the default.
    platform::SaveSetting("FTPSQLSZ", "SQLDialect", "postgresql");
    QCOMPARE(SJK().dialect().kind(), SqlDialect::Kind::PostgreSQL);
    platform::SaveSetting("FTPSQLSZ", "SQLDialect", "mssql");
    QCOMPARE(SJK().dialect().kind(), SqlDialect::Kind::SqlServer);
    platform::SaveSetting("FTPSQLSZ", "SQLDialect", "");
}

void tst_SJKNet::replaceCharacter_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("yan");
    QTest::addColumn<QString>("xin");
    QTest::addColumn<QString>("expected");
    // Only a one-character Yan with a non-empty Xin replaces anything, and matching is
    // case-sensitive; the other rows return the input unchanged.
    QTest::newRow("hyphens") << "a-b-c" << "-" << "_" << "a_b_c";
    QTest::newRow("two-character Yan") << "a-b-c" << "-b" << "_" << "a-b-c";
    QTest::newRow("empty Xin") << "a-b-c" << "-" << "" << "a-b-c";
    QTest::newRow("case counts") << "aAa" << "a" << "x" << "xAx";
    QTest::newRow("empty input") << "" << "-" << "_" << "";
}

void tst_SJKNet::replaceCharacter()
{
    QFETCH(QString, input);
    QFETCH(QString, yan);
    QFETCH(QString, xin);
    QFETCH(QString, expected);
    SJK sjk;
    QCOMPARE(sjk.TiHuanZiFu(input, yan, xin), expected);
}

void tst_SJKNet::scramblerCopy()
{
    SJK sjk;
    const QString text = QStringLiteral("数据 abc");
    // 加密 must give the same text as JiaMiStr with the same key, and 解密 with that key must restore
    // the original.
    const QVariant scrambled = sjk.加密("key1", text);
    QCOMPARE(scrambled.toString(), GetDriveSerialModule::JiaMiStr("key1", text));
    QCOMPARE(sjk.解密("key1", scrambled.toString()).toString(), text);
}

void tst_SJKNet::reachabilityProbe_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("expected");
    // The probe succeeds only when the body is exactly "True". A trailing CR LF, lower case or the
    // server's error page for a missing file all fail.
    QTest::newRow("True") << "line.txt" << true;
    QTest::newRow("True and line break") << "crlf.txt" << false;
    QTest::newRow("lower case") << "lower.txt" << false;
    QTest::newRow("error page") << "missing.txt" << false;
}

void tst_SJKNet::reachabilityProbe()
{
    QFETCH(QString, file);
    QFETCH(bool, expected);
    SJK sjk;
    QString address = url(file);
    QCOMPARE(sjk.有没有联网(address), expected);
    // A non-empty address passed in is left unchanged.
    QCOMPARE(address, url(file));
    // The two raw bytes must be decoded into the expected one-character string.
    QCOMPARE(sjk.读取网络文件字符串1(url("gbk.txt")), QStringLiteral("菜"));
}

void tst_SJKNet::emptyProbeAddressIsWrittenBack()
{
    // Given an empty address, the probe takes the NetCheckUrl setting and writes it back to the
    // caller.
    platform::SaveSetting("FTPSQLSZ", "NetCheckUrl", url("mm/line.txt"));
    SJK sjk;
    QString address;
    QVERIFY(sjk.有没有联网(address));
    QCOMPARE(address, url("mm/line.txt"));
    // With the setting cleared, the address written back still ends in mm/line.txt. The probe's
    // result is ignored here.
    platform::SaveSetting("FTPSQLSZ", "NetCheckUrl", "");
    address.clear();
    sjk.有没有联网(address);
    QVERIFY(address.endsWith("mm/line.txt"));
}

void tst_SJKNet::scratchPath()
{
    QTemporaryDir home;
    // Redirects the data home, so the path is <home>/<exe>/<exe>Temp.zelq, e.g.
    // <home>/tst_sjknet/tst_sjknetTemp.zelq.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    SJK sjk;
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString expected = home.path() + "/" + exe + "/" + exe + "Temp.zelq";
    QCOMPARE(sjk.获得INIADDstr().toString(), expected);
    // The call creates the folder but not the file.
    QVERIFY(QFileInfo(home.path() + "/" + exe).isDir());
    QVERIFY(!QFile::exists(expected));
    QCOMPARE(sjk.获得INIADDstr().toString(), expected); // an existing folder is left as it is
    // Removes the override so later code sees the normal data home.
    qunsetenv("XDG_DATA_HOME");
}

// Runs without a GUI; the moc include is needed because the Q_OBJECT class is declared in this
// .cpp file.
QTEST_GUILESS_MAIN(tst_SJKNet)
#include "tst_sjknet.moc"
