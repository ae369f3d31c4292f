// The upload to the picture library and the connection test, end to end against a real PostgreSQL
// server (through ODBC) and a real FTP server, with real picture files and thumbnails.
#include "workspace/uploadcommands.h"

#include "../library/ftpserver.h"
#include "../library/pgfixture.h"
#include "../library/sjkfixture.h"
#include "recordingwindow.h"

#include "imaging/picdatamodule.h"
#include "library/sjkmodule.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/md5.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using SJK_Module::SJKObj;
using UploadCommands::UploadThumbsToLibrary;

namespace {
const QString kAsk = QStringLiteral("是否把缩略图上传到服务器?");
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
    void namesCannotLeaveTheFolders();
    void pictureInTheOriginalsFolderIsNotCopied();
    void existingPreviewSkipsThePicture();
    void failedFtpUploadLeavesPreviewOnly();
    void runHoldsTheGuard();
    void menuCommandGatesAndEndsTheSearch();
    void connectionTest();

private:
    // A JPEG (or TIFF) picture of its own colour in the pictures folder, as a record that takes part.
    PicRecord picture(const QString &name, const QColor &colour, const QString &folder = {});
    void setList(const QList<PicRecord> &records);
    // The PICKU rows, ten columns each, by number.
    QList<QStringList> rows();
    int numbersTaken() { return rowCount(*SJKObj, "PICID"); }
    QStringList ftpFiles() { return QDir(m_ftp.root() + "pics").entryList(QDir::Files, QDir::Name); }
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
    const QString dir = folder.isEmpty() ? m_pictures : folder;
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

void tst_UploadCommands::setList(const QList<PicRecord> &records)
{
    PicList list(records.begin(), records.end());
    if (list.isEmpty())
        list = PicLists::freshList();
    list[0].Index = PicLists::upperBound(list);
    m_ctx->ws.Pics = list;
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
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::libraryUnreachableMessage("127.0.0.1")});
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

void tst_UploadCommands::namesCannotLeaveTheFolders()
{
    QVERIFY(QDir().mkpath(m_pictures + "sub"));
    PicRecord escaping = picture("escape.jpg", Qt::red);
    escaping.Folder = m_pictures + "sub/";
    escaping.FileName = "../escape.jpg"; // found through the folder above
    setList({escaping, picture("a.jpg", Qt::green)});
    UploadThumbsToLibrary(*m_ctx);
    QVERIFY(m_window->statuses.contains("文件名不正确,跳过: ../escape.jpg"));
    QCOMPARE(files(m_originals), QStringList{"a.jpg"});
    QVERIFY(!QFile::exists(m_originals + "../escape.jpg"));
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

void tst_UploadCommands::failedFtpUploadLeavesPreviewOnly()
{
    ConnectionSettings::FTPSQLValues[3] = "wrong";
    setList({picture("a.jpg", Qt::red)});
    UploadThumbsToLibrary(*m_ctx);
    QVERIFY(m_window->statuses.contains("FTP连接失败"));
    QCOMPARE(files(m_thumbs).size(), 1);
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

QTEST_MAIN(tst_UploadCommands)
#include "tst_uploadcommands.moc"
