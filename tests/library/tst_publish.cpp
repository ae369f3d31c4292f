// Publishing one picture: the FTP upload with its status texts, and the PICKU row, against a real
// FTP server (pyftpdlib) and a real PostgreSQL server.
#include "fakeftpserver.h"
#include "ftpserver.h"
#include "library/ftp.h"
#include "library/publish.h"
#include "library/sjkmodule.h"
#include "pgfixture.h"
#include "sjkfixture.h"

#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using ConnectionSettings::Values;
using SJK_Module::SJKObj;

class tst_Publish : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void uploadPlacesFile_data();
    void uploadPlacesFile();
    void noConnection_data();
    void noConnection();
    void refusedUploadSaysSo();
    void removesWhatItUploaded();
    void silentServerSaysSoWithinBound_data();
    void silentServerSaysSoWithinBound();
    void eventsRunAfterEachStatus();

    void insertsRowAfterUpload();
    void failedUploadWritesNoRow();
    void failedInsertStillCountsUpload();

private:
    // Slots 0 to 3 get host, port text, user and password, and slot 8 the remote folder. All other
    // slots keep their default values.
    Values ftpValues(const QString &folder = {}) const;
    // Collects every status text reported through the handler installed in init. It is cleared per
    // test, so each QCOMPARE sees only that test's texts.
    QStringList m_status;
    FtpServer m_ftp;
    PgFixture m_pg;
    QTemporaryDir m_local;
    QTemporaryDir m_settings;
    QString m_jpg;
    QByteArray m_jpgBytes;
};

void tst_Publish::initTestCase()
{
    platform::setSettingsFolder(m_settings.path());
    QVERIFY2(m_ftp.start(), qPrintable(m_ftp.error()));
    QString error;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    m_jpg = m_local.filePath("123.jpg");
    // The explicit length 9 keeps the embedded zero byte. Repeated 5000 times this gives 45000
    // bytes, with CR/LF pairs that an ASCII-mode transfer would alter; the TYPE check in
    // uploadPlacesFile guards the same thing.
    m_jpgBytes = QByteArray("\xFF\xD8\xFF\xE0\r\n\0\x1A\n", 9).repeated(5000);
    QFile f(m_jpg);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(m_jpgBytes);
}

void tst_Publish::cleanupTestCase()
{
    // The handler captures this, so it is cleared before the test object goes away.
    ShowPicModule::setStatusLineHandler({});
    m_pg.stop();
    m_ftp.stop();
    platform::setSettingsFolder({});
}

void tst_Publish::init()
{
    m_status.clear();
    ShowPicModule::setStatusLineHandler([this](const QString &text) { m_status << text; });
    m_ftp.mark();
}

void tst_Publish::cleanup()
{
    // SJKObj and FTPSQLValues are globals. Resetting them after each case keeps one case's
    // database or FTP target from reaching the next.
    SJKObj.reset();
    ConnectionSettings::FTPSQLValues = Values();
}

Values tst_Publish::ftpValues(const QString &folder) const
{
    Values v;
    v[0] = "127.0.0.1";
    v[1] = QString::number(m_ftp.port());
    v[2] = FtpServer::User;
    v[3] = FtpServer::Password;
    v[8] = folder;
    return v;
}

void tst_Publish::uploadPlacesFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("onDisk");
    QTest::newRow("no folder: the user's folder") << "" << "" << "123.jpg" << "123.jpg";
    // The folder is joined to the name as plain text ("pics" + "123.jpg" gives "pics123.jpg"), so
    // a subfolder needs its own trailing slash.
    QTest::newRow("folder without slash joins the name") << "pics" << "" << "pics123.jpg" << "pics123.jpg";
    QTest::newRow("folder with slash") << "pics/" << "" << "pics/123.jpg" << "pics/123.jpg";
    QTest::newRow("port with blanks") << "" << " %1 " << "123.jpg" << "123.jpg";
}

void tst_Publish::uploadPlacesFile()
{
    QFETCH(QString, folder);
    QFETCH(QString, portText);
    QFETCH(QString, remote);
    QFETCH(QString, onDisk);
    QVERIFY(QDir().mkpath(m_ftp.root() + "pics"));
    QFile::remove(m_ftp.root() + onDisk);
    Values v = ftpValues(folder);
    if (!portText.isEmpty())
        v[1] = portText.arg(m_ftp.port());
    QVERIFY(ShowPicModule::FtpUploadPic("123.jpg", m_jpg, v));
    QCOMPARE(m_status, (QStringList{"FTP连接成功", "文件上传FTP成功 " + remote}));
    QFile f(m_ftp.root() + onDisk);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), m_jpgBytes);
    const QStringList sent = m_ftp.commands();
    // Only binary mode may be requested; any TYPE A command would fail the check and print every
    // command sent.
    QVERIFY2(sent.contains("TYPE I") && sent.filter("TYPE A").isEmpty(), qPrintable(sent.join(" | ")));
    // One connection per picture, closed at the end.
    QCOMPARE(m_ftp.sessions(), 1);
    // QUIT can reach the server after the upload call has returned, so this polls instead of
    // checking once.
    QTRY_VERIFY(m_ftp.commands().contains("QUIT"));
}

void tst_Publish::noConnection_data()
{
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("sessions");
    QTest::newRow("letters as port") << "abc" << FtpServer::Password << 0;
    QTest::newRow("empty port") << "" << FtpServer::Password << 0;
    QTest::newRow("digits then letters") << "21x" << FtpServer::Password << 0;
    // The first three port texts are rejected before any connection is made, so no session is
    // opened. The wrong password opens one session whose login then fails.
    QTest::newRow("wrong password") << "%1" << "wrong" << 1;
}

void tst_Publish::noConnection()
{
    QFETCH(QString, portText);
    QFETCH(QString, password);
    QFETCH(int, sessions);
    Values v = ftpValues();
    // Only the wrong-password row carries %1, which becomes the real port.
    v[1] = portText.contains("%1") ? portText.arg(m_ftp.port()) : portText;
    v[3] = password;
    QVERIFY(!ShowPicModule::FtpUploadPic("nc.jpg", m_jpg, v));
    QCOMPARE(m_status, QStringList{"FTP连接失败"});
    QCOMPARE(m_ftp.sessions(), sessions);
    QVERIFY(!QFile::exists(m_ftp.root() + "nc.jpg"));
    // FtpUpload reports the same case as an enum value, where FtpUploadPic only returns false.
    QCOMPARE(ShowPicModule::FtpUpload("nc.jpg", m_jpg, v), ShowPicModule::FtpResult::NoConnection);
}

void tst_Publish::refusedUploadSaysSo()
{
    // The connection succeeds but the store into a folder the server lacks fails, and the failure
    // text names the remote path.
    QVERIFY(!ShowPicModule::FtpUploadPic("123.jpg", m_jpg, ftpValues("no-such-folder/")));
    QCOMPARE(m_status, (QStringList{"FTP连接成功", "文件上传FTP失败 no-such-folder/123.jpg"}));
    m_status.clear();
    // A local file that does not exist also fails only after connecting, with the connect text
    // shown first.
    QVERIFY(!ShowPicModule::FtpUploadPic("x.jpg", m_local.filePath("missing.jpg"), ftpValues()));
    QCOMPARE(m_status, (QStringList{"FTP连接成功", "文件上传FTP失败 x.jpg"}));
    // The server said no: the upload is refused, the server still answers.
    QCOMPARE(ShowPicModule::FtpUpload("123.jpg", m_jpg, ftpValues("no-such-folder/")),
             ShowPicModule::FtpResult::Refused);
}

void tst_Publish::removesWhatItUploaded()
{
    QVERIFY(ShowPicModule::FtpUploadPic("gone.jpg", m_jpg, ftpValues()));
    QVERIFY(QFile::exists(m_ftp.root() + "gone.jpg"));
    QVERIFY(ShowPicModule::FtpRemovePic("gone.jpg", ftpValues()));
    QVERIFY(!QFile::exists(m_ftp.root() + "gone.jpg"));
    // The second removal finds nothing on the server and returns false.
    QVERIFY(!ShowPicModule::FtpRemovePic("gone.jpg", ftpValues()));
}

void tst_Publish::silentServerSaysSoWithinBound_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("silentAt");
    QTest::addColumn<QStringList>("status");
    QTest::addColumn<int>("result");
    QTest::newRow("never answers") << int(FakeFtpServer::Mode::NoGreeting) << QByteArray() << QStringList{"FTP连接失败"}
                                   << int(ShowPicModule::FtpResult::NoConnection);
    // NoGreeting never completes the connection, giving only the connect-failure text. SilentAt
    // goes quiet once STOR is sent, so the connect text appears and the upload fails as NoAnswer.
    QTest::newRow("silent at the upload") << int(FakeFtpServer::Mode::SilentAt) << QByteArray("STOR")
                                          << QStringList{"FTP连接成功", "文件上传FTP失败 123.jpg"}
                                          << int(ShowPicModule::FtpResult::NoAnswer);
}

void tst_Publish::silentServerSaysSoWithinBound()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, silentAt);
    QFETCH(QStringList, status);
    QFETCH(int, result);
    FakeFtpServer server(FakeFtpServer::Mode(mode), silentAt);
    QVERIFY(server.start());
    Values v = ftpValues();
    v[1] = QString::number(server.port());
    // The one-second bound is restored before the QCOMPAREs, because a failing QCOMPARE returns
    // from the test and would otherwise leave the short bound in force.
    FTP::setSilenceBound(1);
    QElapsedTimer timer;
    timer.start();
    const ShowPicModule::FtpResult uploaded = ShowPicModule::FtpUpload("123.jpg", m_jpg, v);
    const qint64 elapsed = timer.elapsed();
    FTP::setSilenceBound(FTP::kSilenceSeconds);
    QCOMPARE(int(uploaded), result);
    QCOMPARE(m_status, status);
    QVERIFY(elapsed < 10000); // far below the default bound
}

void tst_Publish::eventsRunAfterEachStatus()
{
    // Each status text posts an event; it must have run before the next text is shown.
    QStringList seen;
    ShowPicModule::setStatusLineHandler([&](const QString &text) {
        seen << text;
        // A queued call runs only when events are processed. Its text landing right after each
        // status therefore shows that the module processes events before going on.
        QMetaObject::invokeMethod(qApp, [&seen, text] { seen << "events after " + text; }, Qt::QueuedConnection);
    });
    QVERIFY(ShowPicModule::FtpUploadPic("ev.jpg", m_jpg, ftpValues()));
    QCOMPARE(seen, (QStringList{"FTP连接成功", "events after FTP连接成功", "文件上传FTP成功 ev.jpg",
                                "events after 文件上传FTP成功 ev.jpg"}));
}

void tst_Publish::insertsRowAfterUpload()
{
    QString error;
    QVERIFY2(m_pg.resetDatabase(&error), qPrintable(error));
    // The order matters: a fresh database, then a new SJK pointed at it, then the PICKU table,
    // then the global FTP values with folder "pics/" that UploadAndInsertPic reads.
    SJKObj = std::make_unique<SJK>();
    pointAt(*SJKObj, m_pg);
    SJK_Module::CreateTableIfMissing("PICKU", SJK_Module::PICKUSpec());
    ConnectionSettings::FTPSQLValues = ftpValues("pics/");
    QVERIFY(QDir().mkpath(m_ftp.root() + "pics"));

    const QString md5 = "0123456789ABCDEF0123456789ABCDEF";
    QVERIFY(PicDataModule::UploadAndInsertPic("Chef's special", "宫保鸡丁", m_jpg, "IMG_0001.tif", "4711.jpg", 70,
                                              "/library/originals/IMG_0001.tif", md5, "4711"));
    QCOMPARE(m_status, (QStringList{"FTP连接成功", "文件上传FTP成功 pics/4711.jpg"}));
    QVERIFY(QFile::exists(m_ftp.root() + "pics/4711.jpg"));

    auto rs = SJKObj->SelectSQL("select 编号,类别,中文名称,FileMD5,图片名称,是否通用,TIF地址,JPG地址,热度,级别 from PICKU");
    QVERIFY(rs);
    QCOMPARE(rs->RecordCount(), 1);
    QStringList row;
    for (int i = 0; i < rs->fieldCount(); ++i)
        row << fieldAsText(rs->field(i)).trimmed();
    // 编号 comes from the last argument "4711" and JPG地址 is the local file path. The apostrophe in
    // 类别 is stored as data, and 是否通用, 热度 and 级别 come back as 1, 0 and 0.
    QCOMPARE(row, (QStringList{"4711", "Chef's special", "宫保鸡丁", md5, "IMG_0001.tif", "1",
                               "/library/originals/IMG_0001.tif", m_jpg, "0", "0"}));
}

void tst_Publish::failedUploadWritesNoRow()
{
    QString error;
    QVERIFY2(m_pg.resetDatabase(&error), qPrintable(error));
    SJKObj = std::make_unique<SJK>();
    pointAt(*SJKObj, m_pg);
    SJK_Module::CreateTableIfMissing("PICKU", SJK_Module::PICKUSpec());
    ConnectionSettings::FTPSQLValues = ftpValues("no-such-folder/");
    QVERIFY(!PicDataModule::UploadAndInsertPic("c", "n", m_jpg, "p.tif", "1.jpg", 70, "/o/p.tif",
                                               "0123456789ABCDEF0123456789ABCDEF", "1"));
    QCOMPARE(rowCount(*SJKObj, "PICKU"), 0);
    // After the refused upload, a port text of "abc" makes the connection itself fail. Neither
    // failure writes a row.
    ConnectionSettings::FTPSQLValues[1] = "abc";
    QVERIFY(!PicDataModule::UploadAndInsertPic("c", "n", m_jpg, "p.tif", "1.jpg", 70, "/o/p.tif",
                                               "0123456789ABCDEF0123456789ABCDEF", "1"));
    QCOMPARE(m_status.last(), QString("FTP连接失败"));
    QCOMPARE(rowCount(*SJKObj, "PICKU"), 0);
}

void tst_Publish::failedInsertStillCountsUpload()
{
    QString error;
    QVERIFY2(m_pg.resetDatabase(&error), qPrintable(error));   // no PICKU table
    SJKObj = std::make_unique<SJK>();
    pointAt(*SJKObj, m_pg);
    ConnectionSettings::FTPSQLValues = ftpValues();
    // The call returns true because the upload succeeded, although the insert into the missing
    // table failed; rowCount gives -1 for that table.
    QVERIFY(PicDataModule::UploadAndInsertPic("c", "n", m_jpg, "p.tif", "99.jpg", 70, "/o/p.tif",
                                              "0123456789ABCDEF0123456789ABCDEF", "99"));
    QVERIFY(QFile::exists(m_ftp.root() + "99.jpg"));
    QCOMPARE(rowCount(*SJKObj, "PICKU"), -1);
}

QTEST_GUILESS_MAIN(tst_Publish)
#include "tst_publish.moc"
