// The upload to the picture library and the connection test, end to end against a real PostgreSQL
// server (through ODBC) and a real FTP server, with real picture files and thumbnails.
#include "workspace/uploadcommands.h"

#include "../library/ftpserver.h"
#include "../library/pgfixture.h"
#include "../library/sjkfixture.h"
#include "recordingwindow.h"

#include "imaging/picdatamodule.h"
#include "library/ftp.h"
#include "library/sjkmodule.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/md5.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>

using SJK_Module::SJKObj;
using UploadCommands::UploadThumbsToLibrary;

namespace {
const QString kAsk = QStringLiteral("是否把缩略图上传到服务器?");

// A JPEG (or TIFF) picture of one colour, as a record that takes part.
PicRecord makePicture(const QString &dir, const QString &name, const QColor &colour)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(colour);
    const bool saved = image.save(dir + name, name.endsWith(".tif") ? "TIFF" : "JPEG");
    if (!saved)
        qWarning("could not write %s", qPrintable(dir + name));
    PicRecord r;
    r.FileName = name;
    r.Folder = dir;
    r.Valid = "1";
    r.NewName = "新" + name.section('.', 0, 0);
    r.ClassName = "热菜";
    WINMD5::GetFileMD5(dir + name);
    r.FileMD5 = WINMD5::GetMD5Hex();
    Surface show(Qt::black), thumb(Qt::black), buffer(Qt::black);
    r.Thumb = PicDataModule::MakeThumbBytes(dir + name, show, thumb, buffer);
    return r;
}

QString fileMd5(const QString &path)
{
    if (!QFileInfo::exists(path))
        return QStringLiteral("<missing>");
    WINMD5::GetFileMD5(path);
    return WINMD5::GetMD5Hex();
}

// The pictures of the two programs that upload at once: the same names, other pictures.
constexpr int kAtOnce = 16;
QString atOnceName(int i) { return QStringLiteral("q%1.jpg").arg(i, 3, 10, QLatin1Char('0')); }
QColor atOnceColour(int program, int i) { return QColor::fromHsv((i * 20) % 360, 255, program == 0 ? 255 : 120); }

PicList picList(const QList<PicRecord> &records)
{
    PicList list(records.begin(), records.end());
    if (list.isEmpty())
        list = PicLists::freshList();
    list[0].Index = PicLists::upperBound(list);
    return list;
}

// The second program of uploadsAtOnceIntoOneFolder: this test executable started again with
// TAV_SECOND_UPLOADER naming its picture folder. It uploads its own pictures into the same library
// once the file "go" appears in that folder, and prints the messages it showed.
int secondUploader()
{
    const QString dir = qEnvironmentVariable("TAV_SECOND_UPLOADER");
    const auto env = [](const char *name) { return qEnvironmentVariable(name); };
    QTemporaryDir settings;
    platform::setSettingsFolder(settings.path());
    PicDataModule::TwipsPerPixel = 15;
    PicDataModule::ThumbW = 200 * 15;
    PicDataModule::ThumbH = 200 * 15;
    SJKObj = std::make_unique<SJK>();
    SJKObj->setDialect(SqlDialect::postgreSQL());
    ConnectionSettings::Values v;
    v[0] = "127.0.0.1";
    v[1] = env("TAV_FTP_PORT");
    v[2] = FtpServer::User;
    v[3] = FtpServer::Password;
    v[4] = "127.0.0.1";
    v[5] = env("TAV_PG_PORT");
    v[6] = env("TAV_PG_USER");
    v[7] = env("TAV_PG_PASSWORD");
    v[8] = "pics/";
    v[10] = env("TAV_PG_DATABASE");
    v[11] = env("TAV_THUMBS");
    v[12] = env("TAV_ORIGINALS");
    SJKObj->fillFromSettings(v);
    SJKObj->是否登录成功v = true;
    ConnectionSettings::FTPSQLValues = v;
    QList<PicRecord> records;
    for (int i = 0; i < kAtOnce; ++i)
        records << makePicture(dir, atOnceName(i), atOnceColour(1, i));
    RecordingWindow window;
    WorkspaceContext ctx(window);
    ctx.ws.Pics = picList(records);
    platform::ScriptedPrompter prompter;
    std::printf("ready\n");
    std::fflush(stdout);
    QDeadlineTimer wait(60000);
    while (!QFile::exists(dir + "go") && !wait.hasExpired())
        QThread::msleep(2);
    UploadThumbsToLibrary(ctx);
    for (const QString &m : prompter.messages())
        std::printf("message: %s\n", qPrintable(m));
    SJKObj.reset();
    return 0;
}
} // namespace

class tst_UploadCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void stopsBeforeTheQuestion_data();
    void stopsBeforeTheQuestion();
    void cancelPublishesNothing();
    void publishesEveryValidPicture();
    void pictureInTheLibraryIsSkipped();
    void copyNamesCountOverTheRun();
    void unreachableLibraryStopsTheRun();
    void recordsWithoutThumbnailArePassedOver();
    void namesCannotLeaveTheFolders_data();
    void namesCannotLeaveTheFolders();
    void pictureInTheOriginalsFolderIsNotCopied();
    void existingPreviewSkipsThePicture();
    void failedFtpLoginStopsTheRun();
    void runHoldsTheGuard();
    void menuCommandGatesAndEndsTheSearch();
    void connectionTest();
    void uploadsAtOnceIntoOneFolder();
    void stoppedFtpServerAndLongNames();
    void refusedRowWithdrawsThePicture();
    void databaseStopSaysWhatHappened_data();
    void databaseStopSaysWhatHappened();
    void leftoverOfKilledCopyRemoved();
    void failedTransferLeavesNothingOnTheServer_data();
    void failedTransferLeavesNothingOnTheServer();
    void foreignFileOnTheServerIsLeftAlone();
    void frozenDatabaseStopsWithinTheBound();
    void insertWithoutAnswerIsLookedUp_data();
    void insertWithoutAnswerIsLookedUp();

private:
    // Every row is whole and nothing lies about without a row (m_keptOriginals and m_keptFtp aside).
    void verifyEveryPictureWhole();
    QStringList m_keptOriginals;
    QStringList m_keptFtp;
    QString m_ftpRoot; // the root of the FTP server the test uploads to
    // A JPEG (or TIFF) picture of its own colour in the pictures folder, as a record that takes part.
    PicRecord picture(const QString &name, const QColor &colour, const QString &folder = {});
    void setList(const QList<PicRecord> &records);
    // The PICKU rows, ten columns each, by number.
    QList<QStringList> rows();
    int numbersTaken() { return rowCount(*SJKObj, "PICID"); }
    QStringList ftpFiles() { return QDir(m_ftpRoot + "pics").entryList(QDir::Files, QDir::Name); }
    QStringList files(const QString &folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    PgFixture m_pg;
    FtpServer m_ftp;
    QTemporaryDir m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_pictures, m_thumbs, m_originals;
    std::unique_ptr<RecordingWindow> m_window;
    std::unique_ptr<WorkspaceContext> m_ctx;
    std::unique_ptr<platform::ScriptedPrompter> m_prompter;
};

void tst_UploadCommands::initTestCase()
{
    platform::setSettingsFolder(m_settings.path());
    QVERIFY2(m_ftp.start(), qPrintable(m_ftp.error()));
    QString error;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    PicDataModule::TwipsPerPixel = 15;
    PicDataModule::ThumbW = 200 * 15;
    PicDataModule::ThumbH = 200 * 15;
}

void tst_UploadCommands::cleanupTestCase()
{
    m_pg.stop();
    m_ftp.stop();
    platform::setSettingsFolder({});
}

void tst_UploadCommands::init()
{
    QString error;
    if (!m_pg.isRunning())
        QVERIFY2(m_pg.start(&error), qPrintable(error));
    QVERIFY2(m_pg.resetDatabase(&error), qPrintable(error));
    SJKObj = std::make_unique<SJK>();
    pointAt(*SJKObj, m_pg);
    SJK_Module::CreateAllTables();
    SJKObj->是否登录成功v = true;

    m_keptOriginals.clear();
    m_keptFtp.clear();
    m_ftpRoot = m_ftp.root();
    m_dir = std::make_unique<QTemporaryDir>();
    const QString root = m_dir->path() + "/";
    m_pictures = root + "pictures/";
    m_thumbs = root + "library/previews/";
    m_originals = root + "library/originals/";
    for (const QString &f : {m_pictures, m_thumbs, m_originals})
        QVERIFY(QDir().mkpath(f));
    SJKObj->本地小图地址v = m_thumbs;
    SJKObj->本地大图地址v = m_originals;

    QDir(m_ftp.root() + "pics").removeRecursively();
    QVERIFY(QDir().mkpath(m_ftp.root() + "pics"));
    ConnectionSettings::Values v;
    v[0] = "127.0.0.1";
    v[1] = QString::number(m_ftp.port());
    v[2] = FtpServer::User;
    v[3] = FtpServer::Password;
    v[8] = "pics/";
    ConnectionSettings::FTPSQLValues = v;

    m_window = std::make_unique<RecordingWindow>();
    m_ctx = std::make_unique<WorkspaceContext>(*m_window);
    m_prompter = std::make_unique<platform::ScriptedPrompter>();
}

void tst_UploadCommands::cleanup()
{
    m_prompter.reset();
    m_ctx.reset();
    m_window.reset();
    SJKObj.reset();
    ConnectionSettings::FTPSQLValues = {};
}

PicRecord tst_UploadCommands::picture(const QString &name, const QColor &colour, const QString &folder)
{
    return makePicture(folder.isEmpty() ? m_pictures : folder, name, colour);
}

void tst_UploadCommands::setList(const QList<PicRecord> &records)
{
    m_ctx->ws.Pics = picList(records);
}

void tst_UploadCommands::verifyEveryPictureWhole()
{
    // Every row has its copy (with the row's MD5), its FTP file and its preview; every copy,
    // FTP file and preview belongs to a row.
    const QList<QStringList> r = rows();
    QStringList copies, previews, ftp, numbers;
    for (const QStringList &row : r) {
        numbers << row.at(0);
        QCOMPARE(fileMd5(row.at(6)), row.at(3));
        copies << QFileInfo(row.at(6)).fileName();
        QCOMPARE(row.at(7), m_thumbs + row.at(0) + ".jpg");
        QVERIFY2(QFile::exists(row.at(7)), qPrintable(row.at(7)));
        previews << row.at(0) + ".jpg";
        ftp << row.at(0) + ".jpg";
    }
    QCOMPARE(QSet<QString>(numbers.begin(), numbers.end()).size(), numbers.size());
    QCOMPARE(QSet<QString>(copies.begin(), copies.end()).size(), copies.size());
    copies.sort();
    previews.sort();
    ftp.sort();
    QStringList onDisk = QDir(m_originals).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &kept : std::as_const(m_keptOriginals))
        onDisk.removeOne(kept);
    QCOMPARE(onDisk, copies);
    QCOMPARE(QDir(m_thumbs).entryList(QDir::Files | QDir::Hidden, QDir::Name), previews);
    QStringList onServer = ftpFiles();
    for (const QString &kept : std::as_const(m_keptFtp))
        onServer.removeOne(kept);
    QCOMPARE(onServer, ftp);
}

QList<QStringList> tst_UploadCommands::rows()
{
    QList<QStringList> out;
    auto rs = SJKObj->SelectSQL("select 编号,类别,中文名称,FileMD5,图片名称,是否通用,TIF地址,JPG地址,热度,级别 from PICKU");
    if (!rs)
        return out;
    for (int n = 0; n < rs->RecordCount(); ++n) {
        QStringList row;
        for (int i = 0; i < rs->fieldCount(); ++i)
            row << fieldAsText(rs->field(i)).trimmed();
        out << row;
        rs->MoveNext();
    }
    std::sort(out.begin(), out.end(), [](const QStringList &a, const QStringList &b) { return a.at(0).toInt() < b.at(0).toInt(); });
    return out;
}

void tst_UploadCommands::stopsBeforeTheQuestion_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("no thumbnail folder") << "thumbs empty" << "本地小图地址不能为空";
    QTest::newRow("no originals folder") << "originals empty" << "本地大图地址不能为空";
    QTest::newRow("thumbnail folder missing") << "thumbs missing" << "本地小图地址不正确";
    QTest::newRow("originals folder missing") << "originals missing" << "本地大图地址不正确";
    QTest::newRow("renamed original") << "renamed" << "找不到原图: %1b.jpg";
    QTest::newRow("missing original of a record that does not take part") << "missing, not valid"
                                                                           << "找不到原图: %1b.jpg";
    QTest::newRow("empty list") << "empty list" << "找不到原图: ";
    QTest::newRow("no database object") << "no SJKObj" << "本地小图地址不能为空";
}

void tst_UploadCommands::stopsBeforeTheQuestion()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    QList<PicRecord> list{picture("a.jpg", Qt::red), picture("b.jpg", Qt::green)};
    if (situation == "thumbs empty")
        SJKObj->本地小图地址v.clear();
    else if (situation == "originals empty")
        SJKObj->本地大图地址v.clear();
    else if (situation == "thumbs missing")
        SJKObj->本地小图地址v = m_thumbs + "nope/";
    else if (situation == "originals missing")
        SJKObj->本地大图地址v = m_pictures + "a.jpg/"; // a file, not a folder
    else if (situation == "renamed")
        QVERIFY(QFile::rename(m_pictures + "b.jpg", m_pictures + "新b.jpg"));
    else if (situation == "missing, not valid") {
        list[1].Valid = "0";
        QVERIFY(QFile::remove(m_pictures + "b.jpg"));
    } else if (situation == "empty list")
        list.clear();
    else if (situation == "no SJKObj")
        SJKObj.reset();
    setList(list);
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{message.contains("%1") ? message.arg(m_pictures) : message});
    QCOMPARE(m_prompter->shown.size(), 1); // no question
    QVERIFY(files(m_thumbs).isEmpty());
    QVERIFY(ftpFiles().isEmpty());
    QVERIFY(!m_ctx->guard.busy());
}

void tst_UploadCommands::cancelPublishesNothing()
{
    setList({picture("a.jpg", Qt::red)});
    m_prompter->answers << false;
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->shown.size(), 1);
    QCOMPARE(m_prompter->shown.at(0).text, kAsk);
    QCOMPARE(m_prompter->shown.at(0).kind, platform::ScriptedPrompter::Kind::OkCancel);
    QCOMPARE(numbersTaken(), 0);
    QVERIFY(files(m_thumbs).isEmpty());
    QVERIFY(m_window->progress.isEmpty());
}

void tst_UploadCommands::publishesEveryValidPicture()
{
    PicRecord skipped = picture("skip.jpg", Qt::yellow);
    skipped.Valid = "0";
    setList({picture("a.jpg", Qt::red), skipped, picture("b.jpg", Qt::green), picture("c.jpg", Qt::blue)});
    const PicList list = m_ctx->ws.Pics;
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList()); // no message at the end
    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), 3);
    QStringList numbers;
    int n = 0;
    for (const PicRecord &p : list) {
        if (p.Valid != "1")
            continue;
        const QStringList &row = r.at(n++);
        const QString no = row.at(0);
        numbers << no;
        QCOMPARE(row, (QStringList{no, "热菜", p.NewName, p.FileMD5, p.FileName, "1", m_originals + p.FileName,
                                   m_thumbs + no + ".jpg", "0", "0"}));
        // The preview is the thumbnail itself, as a JPEG.
        const QImage preview(m_thumbs + no + ".jpg", "JPEG");
        QCOMPARE(preview.size(), QSize(200, 150));
        QFile ftp(m_ftp.root() + "pics/" + no + ".jpg"), local(m_thumbs + no + ".jpg");
        QVERIFY(ftp.open(QIODevice::ReadOnly) && local.open(QIODevice::ReadOnly));
        QCOMPARE(ftp.readAll(), local.readAll());
        // The copy of the original.
        QFile copy(m_originals + p.FileName), original(p.Folder + p.FileName);
        QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), original.readAll());
    }
    QCOMPARE(numbersTaken(), 3);
    QCOMPARE(files(m_thumbs).size(), 3);
    QCOMPARE(ftpFiles().size(), 3);
    QCOMPARE(files(m_originals), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    // Progress, caption and the status texts of one picture.
    QCOMPARE(m_window->progress, (QList<QPair<qint32, qint32>>{{4, 1}, {4, 2}, {4, 3}, {4, 4}}));
    QCOMPARE(m_window->caption, QString("Tavrinshel  总 4 第 4"));
    QVERIFY(m_window->statuses.contains("确认此图片未入库: a.jpg"));
    QVERIFY(m_window->statuses.contains("获取编号成功,编号: " + numbers.at(0)));
    QVERIFY(m_window->statuses.contains("文件上传FTP成功 pics/" + numbers.at(0) + ".jpg"));
    QVERIFY(m_window->statuses.filter("skip.jpg").isEmpty());
    QVERIFY(!m_ctx->guard.busy());
}

void tst_UploadCommands::pictureInTheLibraryIsSkipped()
{
    setList({picture("a.jpg", Qt::red), picture("b.jpg", Qt::green)});
    SJKObj->ExecuteSQL("insert into PICKU(编号,FileMD5,图片名称,TIF地址) values('900',?,'old.jpg','/old/old.jpg')",
                       {m_ctx->ws.Pics.at(1).FileMD5});
    QCOMPARE(rowCount(*SJKObj, "PICKU"), 1);
    UploadThumbsToLibrary(*m_ctx);
    QVERIFY(m_window->statuses.contains("此图片已经入库: b.jpg"));
    QVERIFY(!m_window->statuses.contains("确认此图片未入库: b.jpg"));
    QCOMPARE(numbersTaken(), 1); // b takes no number
    QCOMPARE(rows().size(), 2);
    QCOMPARE(files(m_originals), QStringList{"a.jpg"});
}

void tst_UploadCommands::copyNamesCountOverTheRun()
{
    for (const char *taken : {"dish.tif", "soup.tif"}) {
        QFile f(m_originals + taken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("an older picture");
    }
    setList({picture("dish.tif", Qt::red), picture("soup.tif", Qt::green)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(files(m_originals), (QStringList{"dish.tif", "dish1.tif", "soup.tif", "soup2.tif"}));
    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.at(0).at(6), m_originals + "dish1.tif");
    QCOMPARE(r.at(1).at(6), m_originals + "soup2.tif");
    QFile copy(m_originals + "soup2.tif"), original(m_pictures + "soup.tif");
    QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original.readAll());
    QFile older(m_originals + "dish.tif");
    QVERIFY(older.open(QIODevice::ReadOnly));
    QCOMPARE(older.readAll(), QByteArray("an older picture"));
}

void tst_UploadCommands::unreachableLibraryStopsTheRun()
{
    setList({picture("a.jpg", Qt::red), picture("b.jpg", Qt::green)});
    m_pg.stop();
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::libraryUnreachableMessage("127.0.0.1") + "\n"
                                                 + UploadCommands::runSummary(0, 1, 1)});
    QVERIFY(m_prompter->messages().at(0).contains("127.0.0.1"));
    QVERIFY(m_window->statuses.filter("此图片已经入库").isEmpty());
    QVERIFY(files(m_thumbs).isEmpty());
    QVERIFY(files(m_originals).isEmpty());
    QVERIFY(ftpFiles().isEmpty());
    QVERIFY(!m_ctx->guard.busy());

    // The connection test says the same: red lamp, box unticked.
    const auto test = UploadCommands::CheckConnection(*m_ctx, true);
    QCOMPARE(test.lampColour, UploadCommands::kLampFailed);
    QVERIFY(test.untick);
    QCOMPARE(m_window->statusText, QString("连接 127.0.0.1 失败"));
    QString error;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
}

void tst_UploadCommands::recordsWithoutThumbnailArePassedOver()
{
    PicRecord none = picture("none.jpg", Qt::yellow);
    none.Thumb.clear();
    PicRecord broken = picture("broken.jpg", Qt::cyan);
    broken.Thumb = QByteArray("not a thumbnail");
    setList({picture("a.jpg", Qt::red), none, broken, picture("b.jpg", Qt::green)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(rows().size(), 2);
    QCOMPARE(numbersTaken(), 2);
    QCOMPARE(files(m_originals), (QStringList{"a.jpg", "b.jpg"}));
    QVERIFY(m_window->statuses.contains("没有缩略图,跳过: none.jpg"));
    QVERIFY(m_window->statuses.contains("没有缩略图,跳过: broken.jpg"));
    // Each preview is its own picture's thumbnail: a red and a green one.
    const QList<QStringList> r = rows();
    const QImage first(r.at(0).at(7)), second(r.at(1).at(7));
    QVERIFY(qRed(first.pixel(100, 75)) > 200 && qGreen(first.pixel(100, 75)) < 60);
    QVERIFY(qGreen(second.pixel(100, 75)) > 100 && qRed(second.pixel(100, 75)) < 60);
}

// A FileName the renaming would refuse is passed over: one leading out of the record's folder, or
// holding a backslash or a control character, each naming a picture that exists. (A hidden name is
// not found as an original, which stops the run before it starts.)
void tst_UploadCommands::namesCannotLeaveTheFolders_data()
{
    QTest::addColumn<QString>("file");     // the picture written into the pictures folder
    QTest::addColumn<QString>("folder");   // the record's Folder, below the pictures folder
    QTest::addColumn<QString>("fileName"); // the record's FileName, which finds that picture
    QTest::newRow("out of its folder") << "escape.jpg" << "sub/" << "../escape.jpg";
    QTest::newRow("backslash") << "back\\slash.jpg" << "" << "back\\slash.jpg";
    QTest::newRow("control character") << "tab\t.jpg" << "" << "tab\t.jpg";
}

void tst_UploadCommands::namesCannotLeaveTheFolders()
{
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(QString, fileName);
    QVERIFY(QDir().mkpath(m_pictures + folder));
    PicRecord named = picture(file, Qt::red);
    QVERIFY(QFileInfo::exists(m_pictures + file));
    named.Folder = m_pictures + folder;
    named.FileName = fileName;
    setList({named, picture("a.jpg", Qt::green)});
    UploadThumbsToLibrary(*m_ctx);
    QVERIFY(m_window->statuses.contains("文件名不正确,跳过: " + fileName));
    QCOMPARE(files(m_originals), QStringList{"a.jpg"});
    QVERIFY(!QFile::exists(m_originals + fileName));
    QCOMPARE(rows().size(), 1);
    QCOMPARE(numbersTaken(), 1);
}

void tst_UploadCommands::pictureInTheOriginalsFolderIsNotCopied()
{
    setList({picture("here.jpg", Qt::red, m_originals)});
    UploadThumbsToLibrary(*m_ctx);
    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.at(0).at(6), m_originals + "here.jpg"); // its own path, not a counted name
    QCOMPARE(files(m_originals), QStringList{"here.jpg"});
    QCOMPARE(ftpFiles().size(), 1);
}

void tst_UploadCommands::existingPreviewSkipsThePicture()
{
    setList({picture("a.jpg", Qt::red)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(rows().size(), 1);
    const int next = rows().at(0).at(0).toInt() + 1;
    QFile stale(m_thumbs + QString::number(next) + ".jpg");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    setList({picture("b.jpg", Qt::green)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(rows().size(), 1); // b is not published in this run
    QCOMPARE(numbersTaken(), 2); // but its number is used
    QVERIFY(stale.open(QIODevice::ReadOnly));
    QCOMPARE(stale.readAll(), QByteArray("stale"));
    QCOMPARE(files(m_originals), QStringList{"a.jpg"});
    QCOMPARE(ftpFiles().size(), 1);
}

void tst_UploadCommands::failedFtpLoginStopsTheRun()
{
    ConnectionSettings::FTPSQLValues[3] = "wrong";
    setList({picture("a.jpg", Qt::red), picture("b.jpg", Qt::green)});
    UploadThumbsToLibrary(*m_ctx);
    QVERIFY(m_window->statuses.contains("FTP连接失败"));
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::ftpStopMessage(false, "127.0.0.1") + "\n"
                                                 + UploadCommands::runSummary(0, 1, 1)});
    QCOMPARE(numbersTaken(), 1); // b was not reached
    QVERIFY(files(m_thumbs).isEmpty()); // the preview this run wrote is gone again
    QVERIFY(rows().isEmpty());
    QVERIFY(files(m_originals).isEmpty());
}

void tst_UploadCommands::runHoldsTheGuard()
{
    setList({picture("a.jpg", Qt::red), picture("b.jpg", Qt::green)});
    int nested = 0;
    m_window->onShowJDT = [&](qint32, qint32) {
        QVERIFY(m_ctx->guard.busy());
        UploadThumbsToLibrary(*m_ctx); // a second click on the menu while the run is in progress
        QCOMPARE(UploadCommands::MnDataSanChan(*m_ctx), UploadCommands::UploadStart::Busy);
        ++nested;
    };
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(nested, 2);
    QCOMPARE(m_prompter->shown.size(), 1); // one question only
    QCOMPARE(rows().size(), 2);
    QVERIFY(!m_ctx->guard.busy());
    // And no upload starts while another run holds the guard.
    m_window->onShowJDT = {};
    auto other = m_ctx->guard.tryStart();
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->shown.size(), 1);
}

void tst_UploadCommands::menuCommandGatesAndEndsTheSearch()
{
    const PicRecord a = picture("a.jpg", Qt::red), b = picture("b.jpg", Qt::green);
    setList({a, b});
    m_ctx->ws.PicsAll = m_ctx->ws.Pics;
    m_ctx->ws.Pics = PicList{b};
    m_ctx->ws.Searching = true;

    SJKObj->是否登录成功v = false;
    QCOMPARE(UploadCommands::MnDataSanChan(*m_ctx), UploadCommands::UploadStart::NeedsLogin);
    QVERIFY(m_ctx->ws.Searching);
    QVERIFY(m_prompter->shown.isEmpty());

    SJKObj->是否登录成功v = true;
    m_prompter->answers << false;
    QCOMPARE(UploadCommands::MnDataSanChan(*m_ctx), UploadCommands::UploadStart::Ran);
    QVERIFY(!m_ctx->ws.Searching);
    QCOMPARE(m_ctx->ws.Pics.size(), 2);
    QCOMPARE(m_window->refreshes, 1);
    QCOMPARE(m_prompter->shown.size(), 1);
    QCOMPARE(m_prompter->shown.at(0).text, kAsk);
}

void tst_UploadCommands::connectionTest()
{
    auto green = UploadCommands::CheckConnection(*m_ctx, true);
    QCOMPARE(green.lampColour, UploadCommands::kLampOk);
    QCOMPARE(green.lampColour, 0xC000);
    QVERIFY(!green.untick);
    QCOMPARE(m_window->statusText, QString("已经连接上 127.0.0.1"));

    auto grey = UploadCommands::CheckConnection(*m_ctx, false);
    QCOMPARE(grey.lampColour, 0xC0C0C0);
    QVERIFY(!grey.untick);
    QCOMPARE(m_window->statusText, QString());

    SJKObj->ExecuteSQL("drop table PICKU");
    auto red = UploadCommands::CheckConnection(*m_ctx, true);
    QCOMPARE(red.lampColour, 0xFF);
    QVERIFY(red.untick);
    QCOMPARE(m_window->statusText, QString("连接 127.0.0.1 失败"));
    QCOMPARE(UploadCommands::kLampTesting, 0xFFFF);
}

void tst_UploadCommands::uploadsAtOnceIntoOneFolder()
{
    // Two programs upload two shoots whose originals share their names into one originals folder,
    // at the same moment; two older files there keep their names and contents.
    for (const int i : {0, 5}) {
        QFile older(m_originals + atOnceName(i));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("an older picture");
        m_keptOriginals << atOnceName(i);
    }
    QList<PicRecord> mine;
    for (int i = 0; i < kAtOnce; ++i)
        mine << picture(atOnceName(i), atOnceColour(0, i));
    setList(mine);
    const QString theirs = m_dir->path() + "/second/";
    QVERIFY(QDir().mkpath(theirs));

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAV_SECOND_UPLOADER", theirs);
    env.insert("TAV_FTP_PORT", QString::number(m_ftp.port()));
    env.insert("TAV_PG_PORT", QString::number(m_pg.port()));
    env.insert("TAV_PG_USER", m_pg.user());
    env.insert("TAV_PG_PASSWORD", m_pg.password());
    env.insert("TAV_PG_DATABASE", m_pg.database());
    env.insert("TAV_THUMBS", m_thumbs);
    env.insert("TAV_ORIGINALS", m_originals);
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(second.canReadLine() || second.state() == QProcess::NotRunning, 60000);
    QCOMPARE(second.readLine().trimmed(), QByteArray("ready"));
    QFile go(theirs + "go");
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    UploadThumbsToLibrary(*m_ctx);
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 120000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()), QString());
    QCOMPARE(m_prompter->messages(), QStringList());

    QCOMPARE(rows().size(), 2 * kAtOnce);
    verifyEveryPictureWhole();
    for (const QString &kept : std::as_const(m_keptOriginals)) {
        QFile older(m_originals + kept);
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("an older picture"));
    }
}

void tst_UploadCommands::stoppedFtpServerAndLongNames()
{
    const QString longName = QString(47, QChar(u'菜')) + ".jpg"; // 51 characters
    setList({picture("a.jpg", Qt::red), picture(longName, Qt::cyan), picture("c.jpg", Qt::blue),
             picture("d.jpg", Qt::green), picture("e.jpg", Qt::yellow)});
    // The FTP server stops before the fourth picture.
    m_window->onShowJDT = [&](qint32, qint32 i) {
        if (i == 4)
            m_ftp.stop();
    };
    UploadThumbsToLibrary(*m_ctx);
    QVERIFY(m_ftp.restart());
    QVERIFY(m_window->statuses.contains("名称超过50个字符,跳过: " + longName));
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::ftpStopMessage(false, "127.0.0.1") + "\n"
                                                 + UploadCommands::runSummary(2, 2, 1)});
    QCOMPARE(numbersTaken(), 3); // a, c and d; the long name takes none
    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.at(0).at(4), QString("a.jpg"));
    QCOMPARE(r.at(1).at(4), QString("c.jpg"));
    verifyEveryPictureWhole();

    // A clean run ends silently, and publishes what was left.
    m_prompter->shown.clear();
    m_window->onShowJDT = {};
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(2, 1, 0)}); // the long name again
    QCOMPARE(rows().size(), 4);
    verifyEveryPictureWhole();
}

void tst_UploadCommands::refusedRowWithdrawsThePicture()
{
    // The library refuses soup's row after its preview reached the FTP server and its original
    // was copied: the copy, the FTP file and the preview go again.
    SJKObj->ExecuteSQL("alter table PICKU add constraint no_soup check (图片名称 <> 'soup.jpg')");
    setList({picture("a.jpg", Qt::red), picture("soup.jpg", Qt::green), picture("c.jpg", Qt::blue)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(2, 1, 0)});
    QCOMPARE(numbersTaken(), 3);
    QCOMPARE(rows().size(), 2);
    QVERIFY(m_window->statuses.filter("文件上传FTP成功").size() == 3); // soup's preview had arrived
    verifyEveryPictureWhole();
    QCOMPARE(files(m_originals), (QStringList{"a.jpg", "c.jpg"}));
}

void tst_UploadCommands::databaseStopSaysWhatHappened_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("no table PICKU") << "no table";
    QTest::newRow("no answer in time") << "locked";
}

void tst_UploadCommands::databaseStopSaysWhatHappened()
{
    QFETCH(QString, situation);
    setList({picture("a.jpg", Qt::red)});
    QSqlDatabase holder;
    if (situation == "no table") {
        SJKObj->ExecuteSQL("drop table PICKU");
    } else {
        // Another computer holds PICKU locked; each statement waits 1 s at most.
        SJKObj->setStatementTimeout(1);
        holder = QSqlDatabase::addDatabase("QODBC", "holder");
        holder.setDatabaseName(SJKObj->connectionText());
        QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
        QVERIFY(holder.transaction());
        QSqlQuery lock(holder);
        QVERIFY2(lock.exec("lock table picku in access exclusive mode"), qPrintable(lock.lastError().text()));
    }
    UploadThumbsToLibrary(*m_ctx);
    const auto why = situation == "no table" ? UploadCommands::LibraryStop::NoTable : UploadCommands::LibraryStop::TimedOut;
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::libraryStopMessage(why, "127.0.0.1") + "\n"
                                                 + UploadCommands::runSummary(0, 1, 0)});
    if (holder.isOpen()) {
        holder.rollback();
        holder.close();
    }
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");
    QCOMPARE(numbersTaken(), 0);
    QVERIFY(files(m_thumbs).isEmpty());
}

void tst_UploadCommands::leftoverOfKilledCopyRemoved()
{
    // A killed upload left a partial hidden copy of a.jpg in the originals folder (no live writer
    // holds it): the next copy of that name removes it before it writes; a file of a similar
    // name that is not of the writer's exact form stays.
    const QString dead = m_originals + ".a.jpg.abcdefghij";
    const QString foreign = m_originals + ".a.jpg.ABCDEFGHIJ";
    for (const QString &path : {dead, foreign}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(4096, 'p')) == 4096);
    }
    setList({picture("a.jpg", Qt::red)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList());
    QCOMPARE(QDir(m_originals).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{".a.jpg.ABCDEFGHIJ", "a.jpg"}));
    m_keptOriginals << ".a.jpg.ABCDEFGHIJ";
    verifyEveryPictureWhole();
}

void tst_UploadCommands::failedTransferLeavesNothingOnTheServer_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("answersAgain");
    QTest::newRow("full disk: half a file, then 451") << int(FtpServer::DiskFault::Full) << true;
    QTest::newRow("silent after half a file, then answering again") << int(FtpServer::DiskFault::Stalled) << true;
    QTest::newRow("silent after half a file to the end") << int(FtpServer::DiskFault::Stalled) << false;
}

void tst_UploadCommands::failedTransferLeavesNothingOnTheServer()
{
    // The second picture's upload meets a disk that keeps part of the file: the server answers
    // 451, or goes silent (and answers again once the client gave up, or not).
    QFETCH(int, fault);
    QFETCH(bool, answersAgain);
    FtpServer server(FtpServer::Disk::Faulty);
    QVERIFY2(server.start(), qPrintable(server.error()));
    QVERIFY(QDir().mkpath(server.root() + "pics"));
    m_ftpRoot = server.root();
    ConnectionSettings::FTPSQLValues[1] = QString::number(server.port());
    setList({picture("a.jpg", Qt::red), picture("b.jpg", Qt::green), picture("c.jpg", Qt::blue)});
    m_window->onShowJDT = [&](qint32, qint32 i) {
        server.setDiskFault(i == 2 ? FtpServer::DiskFault(fault) : FtpServer::DiskFault::None);
    };
    QString failedName;
    qint64 keptThen = -1;
    m_window->onStatus = [&](const QString &text) {
        if (!text.startsWith("文件上传FTP失败 "))
            return;
        failedName = text.mid(QStringLiteral("文件上传FTP失败 ").size());
        keptThen = QFileInfo(server.root() + failedName).size(); // what the server holds of it
        if (answersAgain)
            server.setDiskFault(FtpServer::DiskFault::None);
    };
    FTP::setSilenceBound(2);
    UploadThumbsToLibrary(*m_ctx);
    FTP::setSilenceBound(FTP::kSilenceSeconds);
    server.setDiskFault(FtpServer::DiskFault::None);
    m_window->onShowJDT = {};
    m_window->onStatus = {};

    QVERIFY2(failedName.startsWith("pics/"), qPrintable(m_window->statuses.join(" | ") + " || " + m_prompter->messages().join(" | ")));
    QCOMPARE(keptThen, FtpServer::kKeptBytes); // the fault did keep part of the file
    const QString silent = UploadCommands::ftpStopMessage(true, "127.0.0.1") + "\n";
    if (FtpServer::DiskFault(fault) == FtpServer::DiskFault::Full) {
        QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(2, 1, 0)});
        QCOMPARE(rows().size(), 2);
    } else if (answersAgain) {
        QCOMPARE(m_prompter->messages(), QStringList{silent + UploadCommands::runSummary(1, 1, 1)});
        QCOMPARE(rows().size(), 1);
    } else {
        // The file the server keeps is named; it holds what the server kept of it.
        QCOMPARE(m_prompter->messages(), QStringList{silent + UploadCommands::runSummary(1, 1, 1) + "\n"
                                                     + UploadCommands::ftpLeftoverNote(failedName)});
        QCOMPARE(QFileInfo(server.root() + failedName).size(), FtpServer::kKeptBytes);
        m_keptFtp << QFileInfo(failedName).fileName();
    }
    verifyEveryPictureWhole();
}

void tst_UploadCommands::foreignFileOnTheServerIsLeftAlone()
{
    // Another program's file lies on the FTP server at the name the second picture's number
    // gives it; the copies of that picture cannot be written either.
    setList({picture("a.jpg", Qt::red)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(rows().size(), 1);
    const QString next = QString::number(rows().at(0).at(0).toInt() + 1) + ".jpg";
    const QByteArray foreign("another program's picture");
    {
        QFile f(m_ftp.root() + "pics/" + next);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(foreign);
    }
    m_keptFtp << next;
    m_ftp.mark();
    setList({picture("b.jpg", Qt::green), picture("c.jpg", Qt::blue)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(1, 1, 0) + "\n"
                                                 + UploadCommands::ftpNameTakenNote("pics/" + next, "b.jpg")});
    QVERIFY(m_window->statuses.contains("FTP服务器上已有同名文件,跳过: pics/" + next));
    QFile f(m_ftp.root() + "pics/" + next);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), foreign);
    QCOMPARE(rows().size(), 2);
    QCOMPARE(rows().at(1).at(4), QString("c.jpg"));
    // The server was asked, and nothing was stored or removed under that name.
    const QStringList sent = m_ftp.commands();
    QVERIFY2(sent.contains("MLST /pics/" + next), qPrintable(sent.join(" | ")));
    QVERIFY2(sent.filter(QRegularExpression("^(STOR|DELE) .*/" + QRegularExpression::escape(next) + "$")).isEmpty(),
             qPrintable(sent.join(" | ")));
    verifyEveryPictureWhole();
}

void tst_UploadCommands::frozenDatabaseStopsWithinTheBound()
{
    // Every process of the database server stops (SIGSTOP) while the insert of a picture's row
    // waits for a lock: a frozen server enforces no statement_timeout of its own (here one far
    // beyond the test), so only the upload's own watchdog can end the wait.
    setList({picture("a.jpg", Qt::red)});
    SJKObj->setStatementTimeout(3600);
    SJKObj->setWatchdogSeconds(20);
    const QString holderName = QStringLiteral("frozen-holder");
    std::atomic<bool> frozen{false};
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase("QODBC", holderName);
        holder.setDatabaseName(SJKObj->connectionText());
        QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
        QVERIFY(holder.transaction());
        QSqlQuery lock(holder);
        QVERIFY2(lock.exec("lock table picku in share mode"), qPrintable(lock.lastError().text())); // reads go on
        std::thread freezer;
        SJKObj->setStatementObserver([&](const QString &sql, const QVariantList &) {
            if (!sql.startsWith("insert into PICKU") || freezer.joinable())
                return;
            freezer = std::thread([&] {
                const QDeadlineTimer limit(120000);
                while (!limit.hasExpired()) {
                    const auto waiting = m_pg.psql("select count(*) from pg_locks where not granted");
                    if (waiting && waiting->toInt() > 0) {
                        frozen = m_pg.freeze();
                        return;
                    }
                }
            });
        });
        QElapsedTimer run;
        run.start();
        UploadThumbsToLibrary(*m_ctx);
        const bool frozenWhileWaiting = frozen.load();
        qInfo("watchdog 20 s, server statement bound 3600 s: the run over a frozen server ended after %lld ms",
              run.elapsed());
        if (freezer.joinable())
            freezer.join();
        SJKObj->setStatementObserver({});
        QVERIFY(frozenWhileWaiting);
        QVERIFY(m_pg.isFrozen()); // the run ended while the server was still frozen
        QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::libraryStopMessage(UploadCommands::LibraryStop::TimedOut, "127.0.0.1")
                                                     + "\n" + UploadCommands::runSummary(0, 1, 0)});
        m_pg.thaw();
        holder.rollback();
        holder.close();
    }
    QSqlDatabase::removeDatabase(holderName);
    // The abandoned statement goes on once the server does, and must not commit then: wait
    // until its connection is gone, then nothing may lie about without a row.
    QTRY_COMPARE_WITH_TIMEOUT(m_pg.psql("select count(*) from pg_stat_activity where datname = 'piclib' "
                                        "and pid <> pg_backend_pid()")
                                  .value_or("?"),
                              QString("0"), 120000);
    QCOMPARE(rows().size(), 0);
    verifyEveryPictureWhole();
}

// A TCP proxy in front of the database server that passes everything on, except that it drops
// the client's connection instead of handing over the server's answer to a COMMIT: the row is
// committed, the client never learns it. Prints its port, then "dropped" for each drop. With
// "refuse" after the target port, every connection after the first drop is closed at once (the
// library unreachable from then on).
const char *kDropAfterCommit = R"(
import socket, sys, threading
target = int(sys.argv[1])
refuse = sys.argv[2:] == ['refuse']
dropped = threading.Event()
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
def pump(src, dst, watch):
    tail = b''
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if watch and b'COMMIT\x00' in tail + data:
                dropped.set()
                print('dropped', flush=True)
                break
            dst.sendall(data)
            tail = data[-8:]
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
while True:
    client, _ = listener.accept()
    if refuse and dropped.is_set():
        client.close()
        continue
    server = socket.create_connection(('127.0.0.1', target))
    threading.Thread(target=pump, args=(client, server, False), daemon=True).start()
    threading.Thread(target=pump, args=(server, client, True), daemon=True).start()
)";

void tst_UploadCommands::insertWithoutAnswerIsLookedUp_data()
{
    QTest::addColumn<bool>("libraryAnswersLater");
    QTest::newRow("row looked up and found") << true;
    QTest::newRow("library unreachable after the commit") << false;
}

void tst_UploadCommands::insertWithoutAnswerIsLookedUp()
{
    // Every row's commit is carried out by the server, and the connection drops before its
    // answer arrives. The upload looks the row up by its number: found, the picture is
    // published; when the library cannot be asked any more, the picture's copy, preview and FTP
    // file stay, named, and the run stops. Either way the committed row keeps its files.
    QFETCH(bool, libraryAnswersLater);
    QProcess proxy;
    QStringList args{"-c", kDropAfterCommit, QString::number(m_pg.port())};
    if (!libraryAnswersLater)
        args << "refuse";
    proxy.start("/usr/bin/python3", args);
    QVERIFY(proxy.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(proxy.canReadLine() || proxy.state() == QProcess::NotRunning, 60000);
    const int port = proxy.readLine().trimmed().toInt();
    QVERIFY(port > 0);
    SJKObj->IPV = QStringLiteral("127.0.0.1,%1").arg(port);
    setList({picture("a.jpg", Qt::red), picture("b.jpg", Qt::green)});
    UploadThumbsToLibrary(*m_ctx);
    const int commits = libraryAnswersLater ? 2 : 1;
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += proxy.readAllStandardOutput()).count("dropped") >= commits, 60000);
    QCOMPARE(int(said.count("dropped")), commits);
    proxy.kill();
    proxy.waitForFinished();
    pointAt(*SJKObj, m_pg);
    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), commits);
    if (libraryAnswersLater) {
        QCOMPARE(m_prompter->messages(), QStringList());
    } else {
        const QString no = r.at(0).at(0);
        const QStringList kept{m_thumbs + no + ".jpg", m_originals + "a.jpg", "pics/" + no + ".jpg"};
        QCOMPARE(m_prompter->messages(),
                 QStringList{UploadCommands::libraryUnreachableMessage("127.0.0.1") + "\n" + UploadCommands::runSummary(0, 1, 1)
                             + "\n" + UploadCommands::rowUnknownNote("a.jpg", no, kept)});
    }
    verifyEveryPictureWhole();
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TAV_SECOND_UPLOADER"))
        return secondUploader();
    tst_UploadCommands tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_uploadcommands.moc"
