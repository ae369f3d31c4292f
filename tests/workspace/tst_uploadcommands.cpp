// The upload to the picture library and the connection test, end to end against a real PostgreSQL
// server (through ODBC) and a real FTP server, with real picture files and thumbnails.
#include "workspace/uploadcommands.h"

#include "../common/interposedcalls.h"
#include "../library/ftpserver.h"
#include "../library/pgfixture.h"
#include "../library/sjkfixture.h"
#include "../library/tdsfixture.h"
#include "recordingwindow.h"

#include "imaging/picdatamodule.h"
#include "library/ftp.h"
#include "library/sjkmodule.h"
#include "platform/atomicfile.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/md5.h"
#include "library/uploadjournal.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <QRandomGenerator>

#include <sys/file.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

using SJK_Module::SJKObj;
using UploadCommands::UploadThumbsToLibrary;

namespace {
const QString kAsk = QStringLiteral("是否把缩略图上传到服务器?");

// The record of a picture file as the import makes it, taking part.
PicRecord recordOf(const QString &dir, const QString &name)
{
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

// A JPEG (or TIFF) picture of one colour, as a record that takes part. big: a picture of some
// megabytes instead (the colour with noise of a fixed seed, so two programs make the same file),
// whose copy takes long enough to be cut short.
PicRecord makePicture(const QString &dir, const QString &name, const QColor &colour, bool big = false)
{
    QImage image(big ? 2400 : 400, big ? 1800 : 300, QImage::Format_RGB32);
    image.fill(colour);
    if (big) {
        QRandomGenerator noise(quint32(colour.rgb()));
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = noise.generate() | 0xFF000000u;
        }
    }
    const bool saved = image.save(dir + name, name.endsWith(".tif") ? "TIFF" : "JPEG", big ? 95 : -1);
    if (!saved)
        qWarning("could not write %s", qPrintable(dir + name));
    return recordOf(dir, name);
}

// Kills this process (SIGKILL) as soon as a hidden file (the copy being written) is created in
// folder, or (notes > 0) as soon as the journal was written that many times.
void killOnHiddenFile(const QString &folder, int notes = 0)
{
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0 || ::inotify_add_watch(fd, QFile::encodeName(folder).constData(), notes > 0 ? IN_MOVED_TO : IN_CREATE) < 0)
        ::raise(SIGABRT);
    std::thread([fd, notes] {
        int written = 0;
        alignas(struct inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                if (event->len > 0 && notes == 0 && event->name[0] == '.')
                    ::raise(SIGKILL);
                if (event->len > 0 && notes > 0 && QByteArray(event->name).endsWith(".json") && ++written == notes)
                    ::raise(SIGKILL);
                at += ssize_t(sizeof(struct inotify_event)) + event->len;
            }
        }
    }).detach();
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

// The second program of the tests that run two uploads: this test executable started again with
// TAV_SECOND_UPLOADER naming its picture folder. It uploads its pictures into the same library
// once the file "go" appears in that folder, and prints the messages it showed. Its pictures are
// the kAtOnce pictures of the second shoot, or of the first with TAV_SAME_SHOOT, or only the first
// TAV_COUNT of them. With TAV_KILL_AFTER_STORE=n it kills itself (SIGKILL) as soon as the n-th FTP
// file is stored. TAV_SETTINGS names its settings folder (its own otherwise). TAV_BIG makes its
// pictures big; TAV_KILL_ON_HIDDEN=folder kills it as soon as a hidden file appears there (a copy
// being written), TAV_KILL_ON_NOTE=n once its journal was written n times; TAV_EXISTING uploads the pictures already in its folder as they are.
// TAV_KILL_AFTER_PLACED=folder (ending in "/") kills it just after it put a file in place there (a
// preview or a copy), before its journal notes that file's identity: the file about to be placed
// is moved to its name and the process killed at once.
int secondUploader()
{
    const QString dir = qEnvironmentVariable("TAV_SECOND_UPLOADER");
    const auto env = [](const char *name) { return qEnvironmentVariable(name); };
    QTemporaryDir settings;
    platform::setSettingsFolder(qEnvironmentVariableIsSet("TAV_SETTINGS") ? env("TAV_SETTINGS") : settings.path());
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
    const int count = qEnvironmentVariableIsSet("TAV_COUNT") ? qEnvironmentVariableIntValue("TAV_COUNT") : kAtOnce;
    const int shoot = qEnvironmentVariableIsSet("TAV_SAME_SHOOT") ? 0 : 1;
    for (int i = 0; i < count; ++i)
        records << (qEnvironmentVariableIsSet("TAV_EXISTING")
                        ? recordOf(dir, atOnceName(i))
                        : makePicture(dir, atOnceName(i), atOnceColour(shoot, i), qEnvironmentVariableIsSet("TAV_BIG")));
    RecordingWindow window;
    const int killAfter = qEnvironmentVariableIntValue("TAV_KILL_AFTER_STORE");
    int stored = 0;
    window.onStatus = [&](const QString &text) {
        if (killAfter > 0 && text.startsWith("文件上传FTP成功 ") && ++stored == killAfter)
            ::raise(SIGKILL);
    };
    WorkspaceContext ctx(window);
    ctx.ws.Pics = picList(records);
    platform::ScriptedPrompter prompter;
    std::printf("ready\n");
    std::fflush(stdout);
    QDeadlineTimer wait(60000);
    while (!QFile::exists(dir + "go") && !wait.hasExpired())
        QThread::msleep(2);
    if (qEnvironmentVariableIsSet("TAV_KILL_ON_HIDDEN"))
        killOnHiddenFile(env("TAV_KILL_ON_HIDDEN"));
    if (qEnvironmentVariableIsSet("TAV_KILL_AFTER_PLACED")) {
        const QString placedIn = env("TAV_KILL_AFTER_PLACED");
        // Just before a writer's file is renamed into place: the writer's own file
        // ".<name>.<10 letters or digits>", complete, is put in place here and the run killed.
        interposed::beforeEach([](const interposed::Made &) { return true; },
                               [placedIn](const interposed::Made &) {
                                   for (const QString &own :
                                        QDir(placedIn).entryList({".*"}, QDir::Files | QDir::Hidden)) {
                                       const qsizetype dot = own.size() - 11;
                                       if (dot > 1 && own.at(dot) == '.'
                                           && QFile::rename(placedIn + own, placedIn + own.mid(1, dot - 1)))
                                           ::raise(SIGKILL);
                                   }
                                   return 0;
                               });
    }
    if (qEnvironmentVariableIsSet("TAV_KILL_ON_NOTE") && QDir().mkpath(UploadJournal::folder()))
        killOnHiddenFile(UploadJournal::folder(), qEnvironmentVariableIntValue("TAV_KILL_ON_NOTE"));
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
    void manyFailuresFitOneMessage();
    void refusedRowWithdrawsThePicture();
    void deadlockVictimIsTriedAgain();
    void deadlockVictimThroughFreeTdsFailsOnlyItsPicture_data();
    void deadlockVictimThroughFreeTdsFailsOnlyItsPicture();
    void failedCommitThroughFreeTdsIsLookedUp_data();
    void failedCommitThroughFreeTdsIsLookedUp();
    void databaseStopSaysWhatHappened_data();
    void databaseStopSaysWhatHappened();
    void lostConnectionFailsThatPicture();
    void refusedNumberSaysWhy();
    void leftoverOfKilledCopyRemoved();
    void failedTransferLeavesNothingOnTheServer_data();
    void failedTransferLeavesNothingOnTheServer();
    void foreignFileOnTheServerIsLeftAlone();
    void frozenDatabaseStopsWithinTheBound();
    void insertWithoutAnswerIsLookedUp_data();
    void insertWithoutAnswerIsLookedUp();
    void commitDelayedPastTheWatchdog_data();
    void commitDelayedPastTheWatchdog();
    void sameShootTwiceAtOnce();
    void killedAfterAnFtpStoreThenRerun();
    void everyFailureSaysWhy_data();
    void everyFailureSaysWhy();
    void serverWithoutMlstAndSize();
    void journalOfALiveRunIsLeftAlone();
    void damagedJournalIsSetAside_data();
    void damagedJournalIsSetAside();
    void commitHeldWhileTheNextUploadStarts_data();
    void commitHeldWhileTheNextUploadStarts();
    void linkedShootFolderKilledWhileCopying_data();
    void linkedShootFolderKilledWhileCopying();
    void twoMachinesOneKilledWhileCopying();
    void killedInTheMiddleOfAnFtpStore();
    void otherSpellingPublishedTheDeadRunsCopy();
    void sameMachinePublishesItsOriginalsAfterAKill();
    void killedJustAfterPlacing_data();
    void killedJustAfterPlacing();
    void ftpServerDownDuringTheTakeBack();
    void rowsThisMachineCannotReachKeepTheCopy();
    void changedOriginalIsNotArchived_data();
    void changedOriginalIsNotArchived();
    void recordWithoutMd5IsNotPublished();
    void pictureInPlaceIsCheckedAsPlaced_data();
    void pictureInPlaceIsCheckedAsPlaced();
    void originalsFolderUploadedAfterAKill();

private:
    // Every row is whole and nothing lies about without a row (m_keptOriginals and m_keptFtp aside).
    void verifyEveryPictureWhole();
    QStringList m_keptOriginals;
    QStringList m_keptFtp;
    QStringList m_keptPreviews;
    QString m_ftpRoot; // the root of the FTP server the test uploads to
    // A JPEG (or TIFF) picture of its own colour in the pictures folder, as a record that takes part.
    PicRecord picture(const QString &name, const QColor &colour, const QString &folder = {});
    void setList(const QList<PicRecord> &records);
    // Starts this executable as the second program (secondUploader) on folder, with the extra
    // variables, and waits for its "ready"; it starts uploading once folder holds "go".
    void startSecond(QProcess &second, const QString &folder, const QMap<QString, QString> &extra);
    // A deferred rule on PICKU that runs at each commit: it waits while the test holds the gate
    // (an advisory lock of m_gate's session), then refuses the row of refused.jpg.
    void addCommitGate();
    void holdCommitGate();
    // A deferred rule on PICKU that sleeps (pg_sleep) at each commit until openCommitSleep().
    void addCommitSleep();
    void openCommitSleep();
    // Statements of the library still running (other than the one asking).
    QString activeStatements();
    // A program (this executable as the second program, with its settings folder) uploading the
    // first picture of the first shoot is killed while its row's insert waits at a rule of PICKU:
    // it leaves its preview, FTP file and copy placed and noted, and no row.
    void killDuringTheInsert(const QString &settings);
    // Journals whose lock a live run (a thread of this process included) still holds.
    int lockedJournals();
    // Starts the second program and lets it go.
    void runSecond(QProcess &second, const QString &folder, const QMap<QString, QString> &extra);
    // Starts server, and an upload of one picture in another process that is killed while the
    // server, stalled in the middle of the store, holds part of its preview ("pics/1.jpg").
    void killDuringAStalledStore(FtpServer &server);
    QSqlDatabase m_gate;
    // SJKObj on the TDS stand-in (SQL Server through QODBC and FreeTDS), with this test's folders.
    void pointAtStandIn(const TdsLoginFixture &server);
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
    m_keptPreviews.clear();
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
    if (m_gate.isOpen())
        m_gate.close();
    m_gate = QSqlDatabase();
    QSqlDatabase::removeDatabase("commit-gate");
    QDir(UploadJournal::folder()).removeRecursively();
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

void tst_UploadCommands::startSecond(QProcess &second, const QString &folder, const QMap<QString, QString> &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAV_SECOND_UPLOADER", folder);
    env.insert("TAV_FTP_PORT", ConnectionSettings::FTPSQLValues[1]);
    env.insert("TAV_PG_PORT", QString::number(m_pg.port()));
    env.insert("TAV_PG_USER", m_pg.user());
    env.insert("TAV_PG_PASSWORD", m_pg.password());
    env.insert("TAV_PG_DATABASE", m_pg.database());
    env.insert("TAV_THUMBS", m_thumbs);
    env.insert("TAV_ORIGINALS", m_originals);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(second.canReadLine() || second.state() == QProcess::NotRunning, 60000);
    QCOMPARE(second.readLine().trimmed(), QByteArray("ready"));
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
    QStringList previewsOnDisk = QDir(m_thumbs).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &kept : std::as_const(m_keptPreviews))
        previewsOnDisk.removeOne(kept);
    QCOMPARE(previewsOnDisk, previews);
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
    PicRecord notANumber = picture("text.jpg", Qt::magenta); // a Valid that is not a number takes no part
    notANumber.Valid = "1abc";
    setList({picture("a.jpg", Qt::red), skipped, picture("b.jpg", Qt::green), notANumber, picture("c.jpg", Qt::blue)});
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
    QCOMPARE(m_window->progress, (QList<QPair<qint32, qint32>>{{5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}}));
    QCOMPARE(m_window->caption, QString("Tavrinshel  总 5 第 5"));
    QVERIFY(m_window->statuses.contains("确认此图片未入库: a.jpg"));
    QVERIFY(m_window->statuses.contains("获取编号成功,编号: " + numbers.at(0)));
    QVERIFY(m_window->statuses.contains("文件上传FTP成功 pics/" + numbers.at(0) + ".jpg"));
    QVERIFY(m_window->statuses.filter("skip.jpg").isEmpty());
    QVERIFY(m_window->statuses.filter("text.jpg").isEmpty());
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
                                                 + UploadCommands::runSummary(0, 1, 1) + "\n"
                                                 + UploadCommands::failedNote("a.jpg", "连接图库失败")});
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
                                                 + UploadCommands::runSummary(0, 1, 1) + "\n"
                                                 + UploadCommands::failedNote("a.jpg", "连接FTP服务器失败")});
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
    startSecond(second, theirs, {});
    if (QTest::currentTestFailed())
        return;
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
                                                 + UploadCommands::runSummary(2, 2, 1) + "\n"
                                                 + UploadCommands::failedNote(longName, "名称超过50个字符") + "\n"
                                                 + UploadCommands::failedNote("d.jpg", "连接FTP服务器失败")});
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
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(2, 1, 0) + "\n" // the long name again
                                                 + UploadCommands::failedNote(longName, "名称超过50个字符")});
    QCOMPARE(rows().size(), 4);
    verifyEveryPictureWhole();
}

void tst_UploadCommands::manyFailuresFitOneMessage()
{
    // Every picture of a shoot fails: the end message names the first 20 and counts them all, so
    // that it fits the screen however large the shoot.
    QList<PicRecord> shoot;
    QStringList lines;
    for (int i = 0; i < 33; ++i) {
        const QString name = QString(45, QChar(u'菜')) + QStringLiteral("%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        shoot << picture(name, QColor::fromHsv(i * 10, 200, 200));
        if (i < 20)
            lines << UploadCommands::failedNote(name, "名称超过50个字符");
    }
    setList(shoot);
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(),
             QStringList{UploadCommands::runSummary(0, 33, 0) + "\n" + lines.join("\n") + "\n... 共 33 条"});
    QCOMPARE(rows().size(), 0);
    verifyEveryPictureWhole();
}

void tst_UploadCommands::refusedRowWithdrawsThePicture()
{
    // The library refuses soup's row after its preview reached the FTP server and its original
    // was copied: the copy, the FTP file and the preview go again.
    SJKObj->ExecuteSQL("alter table PICKU add constraint no_soup check (图片名称 <> 'soup.jpg')");
    setList({picture("a.jpg", Qt::red), picture("soup.jpg", Qt::green), picture("c.jpg", Qt::blue)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages().size(), 1);
    QVERIFY2(m_prompter->messages().at(0).startsWith(UploadCommands::runSummary(2, 1, 0) + "\n"
                                                     + UploadCommands::failedNote("soup.jpg", "图库拒绝了此图片的记录 (")),
             qPrintable(m_prompter->messages().at(0)));
    QVERIFY(m_prompter->messages().at(0).contains("no_soup")); // the server's own words
    QCOMPARE(numbersTaken(), 3);
    QCOMPARE(rows().size(), 2);
    QVERIFY(m_window->statuses.filter("文件上传FTP成功").size() == 3); // soup's preview had arrived
    verifyEveryPictureWhole();
    QCOMPARE(files(m_originals), (QStringList{"a.jpg", "c.jpg"}));
}

void tst_UploadCommands::pointAtStandIn(const TdsLoginFixture &server)
{
    SJKObj = std::make_unique<SJK>();
    SJKObj->setDialect(SqlDialect::sqlServer());
    ConnectionSettings::Values v;
    v[4] = QStringLiteral("127.0.0.1");
    v[5] = QString::number(server.port());
    v[6] = QStringLiteral("sa");
    v[7] = QStringLiteral("pw");
    v[10] = QStringLiteral("PicLib");
    SJKObj->fillFromSettings(v);
    SJKObj->setLoginTimeout(5);
    SJKObj->setStatementTimeout(8);
    SJKObj->是否登录成功v = true;
    SJKObj->本地小图地址v = m_thumbs;
    SJKObj->本地大图地址v = m_originals;
}

void tst_UploadCommands::deadlockVictimThroughFreeTdsFailsOnlyItsPicture_data()
{
    QTest::addColumn<int>("deadlocks"); // how many looks the server gives up, the first picture's first
    QTest::newRow("given up once: tried again and published") << 1;
    QTest::newRow("given up twice: that picture fails, the run goes on") << 2;
}

void tst_UploadCommands::deadlockVictimThroughFreeTdsFailsOnlyItsPicture()
{
    // SQL Server chooses the first picture's look as a deadlock victim (error 1205): that picture
    // is tried once more and, given up again, fails with its reason; the run goes on with the next.
    QFETCH(int, deadlocks);
    TdsLoginFixture server(TdsLoginFixture::Mode::Answering);
    const QString victim = QStringLiteral("Transaction (Process ID 52) was deadlocked on lock resources with another "
                                          "process and has been chosen as the deadlock victim. Rerun the transaction.");
    server.refuseRequests(QStringLiteral("from PICKU where FileMD5"), 1205, victim, deadlocks);
    server.answerRows(QStringLiteral("from PICKU where FileMD5"), {});
    server.answerCounting(QStringLiteral("output inserted.id"), 7);
    QVERIFY(server.start());
    pointAtStandIn(server);
    setList({picture("a.jpg", Qt::red), picture("b.jpg", Qt::green)});
    UploadThumbsToLibrary(*m_ctx);
    const QStringList sent = server.requests();
    SJKObj.reset();
    server.stop();

    QCOMPARE(sent.filter("from PICKU where FileMD5").size(), 3); // a.jpg twice, then b.jpg
    if (deadlocks == 1) {
        QCOMPARE(m_prompter->messages(), QStringList());
        QCOMPARE(files(m_originals), (QStringList{"a.jpg", "b.jpg"}));
        QCOMPARE(files(m_thumbs), (QStringList{"7.jpg", "8.jpg"}));
    } else {
        QCOMPARE(m_prompter->messages(),
                 QStringList{UploadCommands::runSummary(1, 1, 0) + "\n"
                             + UploadCommands::failedNote("a.jpg", "图库因死锁放弃了此图片的查询，重试后仍然如此 ([FreeTDS][SQL Server]"
                                                                   + victim + ")")});
        QCOMPARE(files(m_originals), QStringList{"b.jpg"});
        QCOMPARE(files(m_thumbs), QStringList{"7.jpg"});
    }
}

void tst_UploadCommands::deadlockVictimIsTriedAgain()
{
    // A real deadlock on the test PostgreSQL server: another session holds PICKU locked and then
    // waits for the first picture's lock, which the upload holds while its look waits for PICKU.
    // The server gives the upload's look up ("deadlock detected"); that picture is tried once
    // more (the other session has ended by then) and published, and so is the next one.
    QVERIFY(m_pg.psql("alter database piclib set deadlock_timeout = '2s'")); // the upload's sessions
    const QString connection = SJKObj->connectionText();
    const PicRecord first = picture("a.jpg", Qt::red);
    setList({first, picture("b.jpg", Qt::green)});
    QStringList statements;
    QMutex statementsLock;
    SJKObj->setStatementObserver([&](const QString &sql, const QVariantList &) {
        QMutexLocker hold(&statementsLock);
        statements << sql;
    });
    std::atomic<int> gate{0}; // 1: PICKU locked; 2: the picture's lock was had; -1: failed
    QString gateError;
    std::thread other;
    m_window->onShowJDT = [&](qint32, qint32 i) {
        if (i != 1)
            return;
        other = std::thread([&] {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", "deadlock-gate");
                db.setDatabaseName(connection);
                QSqlQuery q(db);
                const auto run = [&](const QString &sql) {
                    if (q.exec(sql))
                        return true;
                    gateError = sql + ": " + q.lastError().text();
                    return false;
                };
                bool ok = db.open() && run("set deadlock_timeout = '10min'") && db.transaction()
                    && run("lock table picku in access exclusive mode");
                gate = ok ? 1 : -1;
                // Once the upload's look waits for PICKU, wait for the picture's lock it holds.
                const QDeadlineTimer limit(60000);
                bool waiting = false;
                while (ok && !waiting && !limit.hasExpired()) {
                    ok = run("select count(*) from pg_locks where not granted and relation = 'picku'::regclass") && q.next();
                    waiting = ok && q.value(0).toInt() > 0;
                    if (!waiting)
                        QThread::msleep(10);
                }
                ok = ok && waiting
                    && run("select pg_advisory_xact_lock(hashtextextended('PICKU.FileMD5:' || '" + first.FileMD5 + "', 0))")
                    && db.commit();
                gate = ok ? 2 : -1;
                q = QSqlQuery();
                db.close();
            }
            QSqlDatabase::removeDatabase("deadlock-gate");
        });
        QTRY_VERIFY_WITH_TIMEOUT(gate.load() != 0, 60000);
    };
    UploadThumbsToLibrary(*m_ctx);
    m_window->onShowJDT = {};
    if (other.joinable())
        other.join();
    QVERIFY2(gate.load() == 2, qPrintable(gateError));
    QCOMPARE(m_prompter->messages(), QStringList());
    QCOMPARE(rows().size(), 2);
    verifyEveryPictureWhole();
    QMutexLocker hold(&statementsLock);
    QCOMPARE(statements.filter("pg_advisory_xact_lock").size(), 3); // a.jpg's twice
    QVERIFY(m_pg.psql("alter database piclib reset deadlock_timeout"));
}

void tst_UploadCommands::failedCommitThroughFreeTdsIsLookedUp_data()
{
    QTest::addColumn<bool>("rowThere"); // what the look-up by number finds
    QTest::addColumn<bool>("stalled");  // the request after the commit: refused, or unanswered until FreeTDS gives it up
    QTest::newRow("the row is there") << true << false;
    QTest::newRow("the row is not there") << false << false;
    QTest::newRow("the request after the commit unanswered, the row is there") << true << true;
}

void tst_UploadCommands::failedCommitThroughFreeTdsIsLookedUp()
{
    // SQL Server through QODBC and FreeTDS (the TDS stand-in): the commit of the picture's row is
    // answered as done, and the request after it (QODBC turning autocommit back on) is refused,
    // so QODBC reports a failed commit. That is no refusal: the row is looked up by its number
    // under the picture's lock; found, the picture is published and its files stay; proved
    // absent, they are withdrawn. Left unanswered instead, that request is given up by FreeTDS
    // (its own bound), which then drops the connection: the commit got no answer, and the row
    // found by its number keeps the files too.
    QFETCH(bool, rowThere);
    QFETCH(bool, stalled);
    TdsLoginFixture server(TdsLoginFixture::Mode::Answering);
    const QString failure = QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    if (stalled)
        server.stallAfterCommit(true);
    else
        server.refuseAfterCommit(3903, failure);
    server.answerRows(QStringLiteral("from PICKU where FileMD5"), {}); // the look: not in the library
    server.answerRows(QStringLiteral("output inserted.id"), {7});     // the number
    server.answerRows(QStringLiteral("from PICKU where"), rowThere ? QList<qint32>{7} : QList<qint32>{}); // by number
    QVERIFY(server.start());
    pointAtStandIn(server);
    if (stalled)
        SJKObj->setStatementTimeout(2); // FreeTDS's own bound on each request

    setList({picture("a.jpg", Qt::red)});
    UploadThumbsToLibrary(*m_ctx);
    const QStringList sent = server.requests();
    SJKObj.reset();
    server.stop();

    // The commit was sent and answered; the look-up by number came after it (under the picture's
    // lock when the connection still answered).
    qsizetype commit = -1;
    for (qsizetype i = 0; i < sent.size() && commit < 0; ++i)
        commit = sent.at(i).startsWith("TM_COMMIT_XACT") ? i : -1;
    QVERIFY2(commit >= 0, qPrintable(m_prompter->messages().join("\n")));
    const QStringList after = sent.mid(commit + 1);
    QCOMPARE(after.filter("sp_getapplock").size(), stalled ? 0 : 1);
    QCOMPARE(after.filter(QRegularExpression("select +from PICKU where")).size(), 1);
    const QStringList files{m_thumbs + "7.jpg", m_originals + "a.jpg", m_ftp.root() + "pics/7.jpg"};
    const QString message = m_prompter->messages().value(0);
    if (stalled) {
        QCOMPARE(m_prompter->messages(), QStringList()); // published
    } else if (rowThere) {
        QCOMPARE(m_prompter->messages().size(), 1);
        QVERIFY2(message.startsWith(UploadCommands::runSummary(1, 0, 0) + "\n"
                                    + UploadCommands::commitFailedRowFoundNote("a.jpg", "7", "")
                                          .section(QStringLiteral("报告了失败"), 0, 0)),
                 qPrintable(message));
        QVERIFY2(message.contains(failure), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("拒绝")), qPrintable(message));
    } else {
        QCOMPARE(m_prompter->messages().size(), 1);
        QVERIFY2(message.startsWith(UploadCommands::runSummary(0, 1, 0) + "\n"
                                    + UploadCommands::failedNote("a.jpg", "图库拒绝了此图片的记录 (")),
                 qPrintable(message));
    }
    for (const QString &f : files)
        QVERIFY2(QFile::exists(f) == rowThere, qPrintable(f));
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::databaseStopSaysWhatHappened_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("no table PICKU") << "no table";
    QTest::newRow("no answer in time") << "locked";
    QTest::newRow("no number in time") << "numbering locked";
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
        const QString table = situation == "locked" ? "picku" : "picid";
        QVERIFY2(lock.exec("lock table " + table + " in access exclusive mode"), qPrintable(lock.lastError().text()));
    }
    int numberings = 0; // the numbering's inserts: one, then the run stops (no table made, no asking again)
    SJKObj->setStatementObserver([&](const QString &sql, const QVariantList &) {
        numberings += sql.startsWith("insert into PICID") ? 1 : 0;
    });
    UploadThumbsToLibrary(*m_ctx);
    SJKObj->setStatementObserver({});
    QCOMPARE(numberings, situation == "numbering locked" ? 1 : 0);
    const auto why = situation == "no table" ? UploadCommands::LibraryStop::NoTable : UploadCommands::LibraryStop::TimedOut;
    const QString reason = situation == "no table" ? "图库中没有数据表 PICKU" : "图库没有及时响应";
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::libraryStopMessage(why, "127.0.0.1") + "\n"
                                                 + UploadCommands::runSummary(0, 1, 0) + "\n"
                                                 + UploadCommands::failedNote("a.jpg", reason)});
    if (holder.isOpen()) {
        holder.rollback();
        holder.close();
    }
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");
    QCOMPARE(numbersTaken(), 0);
    QVERIFY(files(m_thumbs).isEmpty());
}

void tst_UploadCommands::lostConnectionFailsThatPicture()
{
    // The library ends the connection of b.jpg's transaction (as a restart does) while its preview
    // goes to the FTP server: the server did not refuse the row, the connection was lost, and the
    // run goes on with the next picture.
    setList({picture("a.jpg", Qt::red), picture("b.jpg", Qt::green), picture("c.jpg", Qt::blue)});
    std::optional<QString> ended;
    m_window->onStatus = [&](const QString &text) {
        if (!ended && m_window->statuses.filter("文件上传FTP成功").size() == 2)
            ended = m_pg.psql("select count(*) from (select pg_terminate_backend(pid) from pg_stat_activity "
                              "where datname = 'piclib' and state like 'idle in transaction%') ended");
        Q_UNUSED(text);
    };
    UploadThumbsToLibrary(*m_ctx);
    m_window->onStatus = {};
    QCOMPARE(ended.value_or("?"), QString("1"));
    QCOMPARE(m_prompter->messages(),
             QStringList{UploadCommands::runSummary(2, 1, 0) + "\n" + UploadCommands::failedNote("b.jpg", "与图库的连接中断")});
    QCOMPARE(rows().size(), 2);
    verifyEveryPictureWhole();
    QCOMPARE(files(m_originals), (QStringList{"a.jpg", "c.jpg"}));
}

void tst_UploadCommands::refusedNumberSaysWhy()
{
    // The library answers the numbering with a refusal (this computer's key is longer than the
    // key column holds): the picture fails with the server's words, and the run is not stopped as
    // if the library could not be reached.
    SJKObj->本机编号 = QString(40, QLatin1Char('M'));
    setList({picture("a.jpg", Qt::red)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages().size(), 1);
    const QString expected = UploadCommands::runSummary(0, 1, 0) + "\n" + UploadCommands::failedNote("a.jpg", "没有取得图片编号 (");
    QVERIFY2(m_prompter->messages().at(0).startsWith(expected), qPrintable(m_prompter->messages().at(0)));
    QVERIFY(m_prompter->messages().at(0).contains("too long")); // the server's own words
    QCOMPARE(numbersTaken(), 0);
    QCOMPARE(rows().size(), 0);
    verifyEveryPictureWhole();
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
    const QString noAnswer = "\n" + UploadCommands::failedNote("b.jpg", "FTP服务器没有响应");
    if (FtpServer::DiskFault(fault) == FtpServer::DiskFault::Full) {
        QCOMPARE(m_prompter->messages(),
                 QStringList{UploadCommands::runSummary(2, 1, 0) + "\n"
                             + UploadCommands::failedNote("b.jpg", "FTP服务器空间已满 (451 No space left on device; transfer aborted.)")});
        QCOMPARE(rows().size(), 2);
    } else if (answersAgain) {
        QCOMPARE(m_prompter->messages(), QStringList{silent + UploadCommands::runSummary(1, 1, 1) + noAnswer});
        QCOMPARE(rows().size(), 1);
    } else {
        // The file the server keeps is named; it holds what the server kept of it.
        QCOMPARE(m_prompter->messages(), QStringList{silent + UploadCommands::runSummary(1, 1, 1) + "\n"
                                                     + UploadCommands::ftpLeftoverNote(failedName) + noAnswer});
        QCOMPARE(QFileInfo(server.root() + failedName).size(), FtpServer::kKeptBytes);
        // The part stays in the journal, and so does the preview whose bytes it begins with.
        m_keptFtp << QFileInfo(failedName).fileName();
        m_keptPreviews << QFileInfo(failedName).fileName();
        verifyEveryPictureWhole();
        // The next upload, the server answering, takes both back and publishes the picture.
        m_prompter->shown.clear();
        UploadThumbsToLibrary(*m_ctx);
        const QString no = QFileInfo(failedName).completeBaseName();
        QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(2, 0, 0) + "\n"
                                                     + UploadCommands::leftoverRemovedNote("b.jpg", no, {m_thumbs + no + ".jpg", failedName})});
        m_keptFtp.clear();
        m_keptPreviews.clear();
        QCOMPARE(rows().size(), 3);
        QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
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
                                                     + "\n" + UploadCommands::runSummary(0, 1, 0) + "\n"
                                                     + UploadCommands::failedNote("a.jpg", "图库没有及时响应")});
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

void tst_UploadCommands::addCommitGate()
{
    const auto made = m_pg.psql(
        "create function commit_gate() returns trigger language plpgsql as $$ begin "
        "perform pg_advisory_lock_shared(4242); perform pg_advisory_unlock_shared(4242); "
        "if new.图片名称 = 'refused.jpg' then raise exception 'refused at commit: %', new.图片名称; end if; "
        "return null; end $$; "
        "create constraint trigger commit_gate after insert on picku deferrable initially deferred "
        "for each row execute function commit_gate();");
    QVERIFY(made);
}

void tst_UploadCommands::holdCommitGate()
{
    m_gate = QSqlDatabase::addDatabase("QODBC", "commit-gate");
    m_gate.setDatabaseName(SJKObj->connectionText());
    QVERIFY2(m_gate.open(), qPrintable(m_gate.lastError().text()));
    QSqlQuery hold(m_gate);
    QVERIFY2(hold.exec("select pg_advisory_lock(4242)"), qPrintable(hold.lastError().text()));
}

// A TCP proxy in front of the database server that passes everything on, except that it holds
// back the server's answer to the first look-up of a row by its number (the part that carries the
// statement's completion, "SELECT n": the statement has run) until the file "release" appears in
// the marker folder (writing "held" there once it holds it). Prints its port.
const char *kHoldLookUp = R"(
import os, socket, sys, threading, time
target = int(sys.argv[1])
markers = sys.argv[2]
first = threading.Lock()
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
def pump(src, dst, state, upstream):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if upstream and 'where 编号'.encode() in data and first.acquire(blocking=False):
                state['lookup'] = True
            if not upstream and state.get('lookup') and b'SELECT ' in data:
                state['lookup'] = False
                open(os.path.join(markers, 'held'), 'w').close()
                while not os.path.exists(os.path.join(markers, 'release')):
                    time.sleep(0.01)
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
while True:
    client, _ = listener.accept()
    server = socket.create_connection(('127.0.0.1', target))
    state = {}
    threading.Thread(target=pump, args=(client, server, state, True), daemon=True).start()
    threading.Thread(target=pump, args=(server, client, state, False), daemon=True).start()
)";

void tst_UploadCommands::commitDelayedPastTheWatchdog_data()
{
    QTest::addColumn<QString>("delayed");
    QTest::newRow("the commit lands while the row is looked up") << "a.jpg";
    QTest::newRow("the commit is refused after the watchdog") << "refused.jpg";
}

void tst_UploadCommands::commitDelayedPastTheWatchdog()
{
    // The first picture's commit waits at a deferred rule past the upload's watchdog. The upload
    // then looks the row up by its number; the server answers the look (not there: the commit
    // still waits), and that answer is held back on its way (a proxy) while the rule lets the
    // commit go on and the commit lands (or is refused). So the commit ends during the look.
    // Whatever the look saw, the files of a committed row stay, and a row that is refused leaves
    // nothing once the next upload has run.
    QFETCH(QString, delayed);
    addCommitGate();
    holdCommitGate();
    QSqlQuery pid(m_gate);
    QVERIFY(pid.exec("select pg_backend_pid()") && pid.next());
    const QString gatePid = pid.value(0).toString();
    QTemporaryDir markers;
    QProcess proxy;
    proxy.start("/usr/bin/python3", {"-c", kHoldLookUp, QString::number(m_pg.port()), markers.path()});
    QVERIFY(proxy.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(proxy.canReadLine() || proxy.state() == QProcess::NotRunning, 60000);
    const int port = proxy.readLine().trimmed().toInt();
    QVERIFY(port > 0);
    SJKObj->IPV = QStringLiteral("127.0.0.1,%1").arg(port);
    SJKObj->setWatchdogSeconds(3);
    // Once the look's answer is held: the gate opens (its session ends), the commit ends, a moment
    // passes for its answer to arrive, and the look's answer goes on.
    std::atomic<bool> commitEnded{false};
    std::thread watcher([&] {
        const QDeadlineTimer limit(120000);
        while (!QFile::exists(markers.filePath("held")) && !limit.hasExpired())
            QThread::msleep(10);
        m_pg.psql("select pg_terminate_backend(" + gatePid + ")");
        while (!limit.hasExpired()) {
            const auto busy = m_pg.psql("select count(*) from pg_stat_activity where datname = 'piclib' "
                                        "and state = 'active' and pid <> pg_backend_pid()");
            if (busy == QString("0")) {
                commitEnded = true;
                break;
            }
            QThread::msleep(20);
        }
        QThread::msleep(300);
        QFile release(markers.filePath("release"));
        release.open(QIODevice::WriteOnly);
    });
    const QList<PicRecord> shoot{picture(delayed, Qt::red), picture("b.jpg", Qt::green)};
    setList(shoot);
    UploadThumbsToLibrary(*m_ctx);
    watcher.join();
    proxy.kill();
    proxy.waitForFinished();
    pointAt(*SJKObj, m_pg);
    SJKObj->本地小图地址v = m_thumbs;
    SJKObj->本地大图地址v = m_originals;
    QVERIFY(commitEnded.load());
    // The delayed commit has ended once no statement of the library runs any more.
    QTRY_COMPARE_WITH_TIMEOUT(m_pg.psql("select count(*) from pg_stat_activity where datname = 'piclib' "
                                        "and state = 'active' and pid <> pg_backend_pid()")
                                  .value_or("?"),
                              QString("0"), 60000);
    const QString first = m_prompter->messages().value(0);
    const bool kept = first.contains("无法确定图片 " + delayed);
    const QString no = "1";
    QStringList files{m_thumbs + no + ".jpg", m_originals + delayed, "pics/" + no + ".jpg"};
    if (kept) {
        // The look did not find the row and the commit had not ended: the files stay, named.
        QCOMPARE(first, UploadCommands::libraryStopMessage(UploadCommands::LibraryStop::TimedOut, "127.0.0.1") + "\n"
                            + UploadCommands::runSummary(0, 1, 1) + "\n" + UploadCommands::rowUnknownNote(delayed, no, files));
        for (const QString &f : {files.at(0), files.at(1), m_ftp.root() + files.at(2)})
            QVERIFY2(QFile::exists(f), qPrintable(f));
    } else if (delayed == "a.jpg") {
        QCOMPARE(m_prompter->messages(), QStringList());
    } else {
        QVERIFY2(first.startsWith(UploadCommands::runSummary(1, 1, 0) + "\n"
                                  + UploadCommands::failedNote(delayed, "图库拒绝了此图片的记录 (")),
                 qPrintable(first));
        QVERIFY(first.contains("refused at commit"));
    }
    if (delayed == "a.jpg")
        verifyEveryPictureWhole(); // the committed row has its files

    // The next upload of the shoot settles what the first one kept.
    m_prompter->shown.clear();
    setList(shoot);
    UploadThumbsToLibrary(*m_ctx);
    if (delayed == "refused.jpg") {
        // The kept files are taken back (they are still the ones placed); the picture is refused again.
        const QString again = m_prompter->messages().value(0);
        QStringList expected{UploadCommands::runSummary(kept ? 1 : 0, 1, 0)};
        if (kept)
            expected << UploadCommands::leftoverRemovedNote(delayed, no, files);
        expected << UploadCommands::failedNote(delayed, "图库拒绝了此图片的记录 (");
        QVERIFY2(again.startsWith(expected.join("\n")), qPrintable(again));
        QCOMPARE(m_prompter->messages().size(), 1);
    } else {
        QCOMPARE(m_prompter->messages(), QStringList());
    }
    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), delayed == "a.jpg" ? 2 : 1);
    QCOMPARE(r.last().at(4), QString("b.jpg"));
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::sameShootTwiceAtOnce()
{
    // Two operators upload the same shoot at the same moment: each picture is published once.
    QList<PicRecord> mine;
    for (int i = 0; i < kAtOnce; ++i)
        mine << picture(atOnceName(i), atOnceColour(0, i));
    setList(mine);
    const QString theirs = m_dir->path() + "/same/";
    QVERIFY(QDir().mkpath(theirs));
    QProcess second;
    startSecond(second, theirs, {{"TAV_SAME_SHOOT", "1"}});
    if (QTest::currentTestFailed())
        return;
    QFile go(theirs + "go");
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    UploadThumbsToLibrary(*m_ctx);
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 120000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()), QString());
    QCOMPARE(m_prompter->messages(), QStringList());

    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), kAtOnce);
    QSet<QString> md5s, names;
    for (const QStringList &row : r) {
        md5s << row.at(3);
        names << row.at(4);
    }
    QCOMPARE(md5s.size(), kAtOnce);
    QCOMPARE(names.size(), kAtOnce);
    QCOMPARE(numbersTaken(), kAtOnce); // the run that found a row took no number for it
    verifyEveryPictureWhole();
    QCOMPARE(files(m_originals).size(), kAtOnce); // each copy under its own name, none counted on
    QVERIFY(files(m_originals).filter(QRegularExpression("^q\\d{3}\\.jpg$")).size() == kAtOnce);
}

void tst_UploadCommands::killedAfterAnFtpStoreThenRerun()
{
    // An upload is killed just after the second picture's preview was stored on the FTP server;
    // the same shoot is uploaded again by this program, which takes back what the killed run
    // left and publishes every picture once.
    const QString theirs = m_dir->path() + "/killed/";
    QVERIFY(QDir().mkpath(theirs));
    QProcess second;
    startSecond(second, theirs,
                {{"TAV_SAME_SHOOT", "1"}, {"TAV_COUNT", "3"}, {"TAV_KILL_AFTER_STORE", "2"}, {"TAV_SETTINGS", m_settings.path()}});
    if (QTest::currentTestFailed())
        return;
    QFile go(theirs + "go");
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 120000);
    QCOMPARE(second.exitStatus(), QProcess::CrashExit);
    // What the killed run left: the second picture's preview and FTP file, without a row.
    QCOMPARE(rows().size(), 1);
    const QString no = "2";
    QCOMPARE(files(m_thumbs), (QStringList{"1.jpg", "2.jpg"}));
    QCOMPARE(ftpFiles(), (QStringList{"1.jpg", "2.jpg"}));
    QCOMPARE(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).size(), 1);

    QList<PicRecord> shoot;
    for (int i = 0; i < 3; ++i)
        shoot << picture(atOnceName(i), atOnceColour(0, i));
    setList(shoot);
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(),
             QStringList{UploadCommands::runSummary(2, 0, 0) + "\n"
                         + UploadCommands::leftoverRemovedNote(atOnceName(1), no, {m_thumbs + no + ".jpg", "pics/" + no + ".jpg"})});
    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), 3);
    QCOMPARE(QSet<QString>({r.at(0).at(4), r.at(1).at(4), r.at(2).at(4)}).size(), 3);
    verifyEveryPictureWhole();
    QCOMPARE(files(m_originals), (QStringList{atOnceName(0), atOnceName(1), atOnceName(2)}));
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::everyFailureSaysWhy_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("failing"); // the second of three pictures
    QTest::addColumn<QStringList>("reasons"); // the failed pictures' lines ("%t": the thumbnail folder, "%o": the originals folder)
    QTest::addColumn<int>("published");
    QTest::newRow("FTP server's disk full (552)")
        << "quota" << "b.jpg" << QStringList{"图片 b.jpg 未入库: FTP服务器空间已满 (552 Exceeded storage allocation; transfer aborted.)"} << 2;
    QTest::newRow("copies folder cannot be written")
        << "copies" << "b.jpg"
        << QStringList{"图片 b.jpg 未入库: 原图无法复制到 %o (No such file or directory)",
                       "图片 c.jpg 未入库: 原图无法复制到 %o (No such file or directory)"}
        << 1;
    QTest::newRow("preview name taken") << "preview" << "b.jpg" << QStringList{"图片 b.jpg 未入库: 缩略图文件名已被占用: %t2.jpg"} << 2;
    QTest::newRow("FTP server without MLST, SIZE and listings")
        << "no look" << "b.jpg" << QStringList{"图片 b.jpg 未入库: FTP服务器无法查明 pics/2.jpg 是否已存在 (502 Command not implemented.)"} << 2;
    QTest::newRow("commit refused by the library")
        << "commit" << "refused.jpg" << QStringList{"图片 refused.jpg 未入库: 图库拒绝了此图片的记录 (ERROR: refused at commit: refused.jpg"} << 2;
    QTest::newRow("passive mode refused once") << "passive" << "b.jpg" << QStringList() << 3;
}

void tst_UploadCommands::everyFailureSaysWhy()
{
    QFETCH(QString, situation);
    QFETCH(QString, failing);
    QFETCH(QStringList, reasons);
    QFETCH(int, published);
    FtpServer server(FtpServer::Disk::Faulty);
    QVERIFY2(server.start(), qPrintable(server.error()));
    QVERIFY(QDir().mkpath(server.root() + "pics"));
    m_ftpRoot = server.root();
    ConnectionSettings::FTPSQLValues[1] = QString::number(server.port());
    // What the library is sent, in order (the commit's refusal is looked into by the row).
    QStringList statements;
    QMutex statementsLock;
    SJKObj->setStatementObserver([&](const QString &sql, const QVariantList &) {
        QMutexLocker hold(&statementsLock);
        statements << sql;
    });
    if (situation == "commit")
        addCommitGate();
    if (situation == "preview") {
        QFile stale(m_thumbs + "2.jpg");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("another preview");
        m_keptPreviews << "2.jpg";
    }
    const QString away = m_dir->path() + "/originals-away";
    setList({picture("a.jpg", Qt::red), picture(failing, Qt::green), picture("c.jpg", Qt::blue)});
    m_window->onShowJDT = [&](qint32, qint32 i) {
        const bool second = i == 2;
        if (situation == "quota")
            server.setDiskFault(second ? FtpServer::DiskFault::Quota : FtpServer::DiskFault::None);
        if (situation == "no look") {
            server.setLacking(FtpServer::Lack::MlstAndSize, second);
            server.setLacking(FtpServer::Lack::Listing, second);
        }
        if (situation == "passive" && second)
            server.setLacking(FtpServer::Lack::PassiveOnce);
        if (situation == "copies" && second)
            QVERIFY(QDir().rename(m_originals, away));
    };
    UploadThumbsToLibrary(*m_ctx);
    m_window->onShowJDT = {};
    if (situation == "copies")
        QVERIFY(QDir().rename(away, m_originals));
    QStringList expected;
    if (!reasons.isEmpty()) {
        expected << UploadCommands::runSummary(published, int(reasons.size()), 0);
        for (QString line : std::as_const(reasons))
            expected << line.replace("%t", m_thumbs).replace("%o", m_originals);
    }
    const QString message = m_prompter->messages().value(0);
    if (situation == "commit") {
        QVERIFY2(message.startsWith(expected.join("\n")), qPrintable(message));
        // A refusal at the commit is no proof by itself: the row was looked up by its number, under
        // the picture's lock, and proved absent before its files were withdrawn.
        QMutexLocker hold(&statementsLock);
        qsizetype refusedCommit = -1; // the commit after the second row
        for (qsizetype i = 0, rows = 0; i < statements.size() && refusedCommit < 0; ++i) {
            rows += statements.at(i).startsWith("insert into PICKU") ? 1 : 0;
            if (rows == 2 && statements.at(i) == "commit")
                refusedCommit = i;
        }
        QVERIFY(refusedCommit > 0);
        QCOMPARE(statements.value(refusedCommit + 1),
                 SJKObj->dialect().pictureLockStatement(SqlDialect::pictureLockTimeoutMs(SJK::kStatementTimeoutSeconds)));
        QCOMPARE(statements.value(refusedCommit + 2), QString("select 编号 from PICKU where 编号=?"));
    } else
        QCOMPARE(m_prompter->messages(), reasons.isEmpty() ? QStringList() : QStringList{expected.join("\n")});
    QCOMPARE(rows().size(), published);
    if (situation == "passive")
        QVERIFY(server.commands().filter(QRegularExpression("^(PORT|EPRT) ")).size() >= 1); // active mode took over
    verifyEveryPictureWhole();
}

void tst_UploadCommands::serverWithoutMlstAndSize()
{
    // An FTP server that knows neither MLST nor SIZE: the upload looks at the folder's listing
    // instead, publishes where the name is free and leaves another program's file alone.
    FtpServer server(FtpServer::Disk::Faulty);
    QVERIFY2(server.start(), qPrintable(server.error()));
    QVERIFY(QDir().mkpath(server.root() + "pics"));
    server.setLacking(FtpServer::Lack::MlstAndSize);
    m_ftpRoot = server.root();
    ConnectionSettings::FTPSQLValues[1] = QString::number(server.port());
    setList({picture("a.jpg", Qt::red)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList());
    QCOMPARE(rows().size(), 1);
    QVERIFY2(server.commands().filter(QRegularExpression("^NLST")).size() >= 1, qPrintable(server.commands().join(" | ")));

    const QByteArray foreign("another program's picture");
    {
        QFile f(server.root() + "pics/2.jpg");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(foreign);
    }
    m_keptFtp << "2.jpg";
    server.mark();
    setList({picture("b.jpg", Qt::green), picture("c.jpg", Qt::blue)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(1, 1, 0) + "\n"
                                                 + UploadCommands::ftpNameTakenNote("pics/2.jpg", "b.jpg")});
    QFile f(server.root() + "pics/2.jpg");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), foreign);
    QVERIFY(server.commands().filter(QRegularExpression("^(STOR|DELE) .*/2\\.jpg$")).isEmpty());
    QCOMPARE(rows().size(), 2);
    verifyEveryPictureWhole();
}

void tst_UploadCommands::journalOfALiveRunIsLeftAlone()
{
    // Another upload still running has noted what it places for a picture whose row is not in
    // the library yet: its files are not touched. Once that run is gone, the next upload takes
    // back the file that is still the one it placed and leaves the one changed since, naming both,
    // and leaves the files of a note whose row is in the library.
    const QByteArray preview("the other run's preview");
    const QString previewPath = m_thumbs + "77.jpg", copyPath = m_originals + "x.jpg";
    for (const auto &[path, bytes] : {std::pair{previewPath, preview}, std::pair{copyPath, QByteArray("changed since")}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    const QString md5 = QCryptographicHash::hash(preview, QCryptographicHash::Md5).toHex();
    UploadJournal::Entry e;
    e.number = "77";
    e.fileName = "x.jpg";
    e.preview = {previewPath, preview.size(), md5, std::nullopt};
    e.copy = {copyPath, 4096, "00112233445566778899aabbccddeeff", std::nullopt};
    auto other = std::make_unique<UploadJournal::Run>();
    QVERIFY(other->open());
    QVERIFY(other->note(e));

    setList({picture("a.jpg", Qt::red)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList());
    QVERIFY(QFile::exists(previewPath));
    QVERIFY(QFile::exists(copyPath));
    // The other run also noted a.jpg's files under the number of the row just written: a row in
    // the library keeps its files.
    QCOMPARE(rows().size(), 1);
    QFile published(m_thumbs + "1.jpg");
    QVERIFY(published.open(QIODevice::ReadOnly));
    const QByteArray publishedBytes = published.readAll();
    UploadJournal::Entry withRow;
    withRow.number = "1";
    withRow.fileName = "a.jpg";
    withRow.preview = {published.fileName(), publishedBytes.size(),
                       QCryptographicHash::hash(publishedBytes, QCryptographicHash::Md5).toHex(), std::nullopt};
    QVERIFY(other->note(withRow));

    other.reset(); // that run ends without settling its notes
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(0, 0, 0) + "\n"
                                                 + UploadCommands::leftoverRemovedNote("x.jpg", "77", {previewPath}) + "\n"
                                                 + UploadCommands::leftoverNotOursNote("x.jpg", "77", {copyPath})});
    QVERIFY(!QFile::exists(previewPath));
    QVERIFY(QFile::exists(copyPath));
    m_keptOriginals << "x.jpg";
    QCOMPARE(rows().size(), 1);
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::addCommitSleep()
{
    const auto made = m_pg.psql(
        "create table commit_open(open boolean); "
        "create function commit_sleep() returns trigger language plpgsql as $$ begin "
        "while not exists (select 1 from commit_open) loop perform pg_sleep(0.05); end loop; "
        "return null; end $$; "
        "create constraint trigger commit_sleep after insert on picku deferrable initially deferred "
        "for each row execute function commit_sleep();");
    QVERIFY(made);
}

void tst_UploadCommands::openCommitSleep()
{
    QVERIFY(m_pg.psql("insert into commit_open values (true)"));
}

void tst_UploadCommands::killDuringTheInsert(const QString &settings)
{
    QVERIFY(m_pg.psql("create table insert_open(open boolean); "
                      "create function insert_sleep() returns trigger language plpgsql as $$ begin "
                      "while not exists (select 1 from insert_open) loop perform pg_sleep(0.05); end loop; "
                      "return new; end $$; "
                      "create trigger insert_sleep before insert on picku for each row execute function insert_sleep();"));
    const QString theirs = m_dir->path() + "/killed/";
    QVERIFY(QDir().mkpath(theirs));
    QProcess first;
    runSecond(first, theirs, {{"TAV_SAME_SHOOT", "1"}, {"TAV_COUNT", "1"}, {"TAV_SETTINGS", settings}});
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(m_pg.psql("select count(*) from pg_stat_activity where datname = current_database() "
                                        "and state = 'active' and query ilike 'insert into PICKU%'")
                                  .value_or("?"),
                              QString("1"), 120000);
    first.kill();
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    // The insert ends; its transaction, never committed, goes with its connection.
    QVERIFY(m_pg.psql("insert into insert_open values (true)"));
    QTRY_COMPARE_WITH_TIMEOUT(m_pg.psql("select count(*) from pg_stat_activity where datname = current_database() "
                                        "and state in ('active', 'idle in transaction') and pid <> pg_backend_pid()")
                                  .value_or("?"),
                              QString("0"), 60000);
    QCOMPARE(rows().size(), 0);
}

QString tst_UploadCommands::activeStatements()
{
    return m_pg.psql("select count(*) from pg_stat_activity where datname = current_database() "
                     "and state = 'active' and pid <> pg_backend_pid()")
        .value_or("?");
}

int tst_UploadCommands::lockedJournals()
{
    int locked = 0;
    const QDir folder(UploadJournal::folder());
    for (const QString &name : folder.entryList({"*.lock"}, QDir::Files)) {
        const int fd = ::open(QFile::encodeName(folder.filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            ++locked;
        ::close(fd);
    }
    return locked;
}

void tst_UploadCommands::killDuringAStalledStore(FtpServer &server)
{
    QVERIFY2(server.start(), qPrintable(server.error()));
    QVERIFY(QDir().mkpath(server.root() + "pics"));
    m_ftpRoot = server.root();
    ConnectionSettings::FTPSQLValues[1] = QString::number(server.port());
    server.setDiskFault(FtpServer::DiskFault::Stalled);
    const QString theirs = m_dir->path() + "/stalled/";
    QVERIFY(QDir().mkpath(theirs));
    QProcess first;
    runSecond(first, theirs,
              {{"TAV_SAME_SHOOT", "1"}, {"TAV_COUNT", "1"}, {"TAV_SETTINGS", m_settings.path()},
               {"TAV_FTP_PORT", QString::number(server.port())}});
    if (QTest::currentTestFailed())
        return;
    const QString part = server.root() + "pics/1.jpg";
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(part).size(), FtpServer::kKeptBytes, 120000);
    first.kill();
    QVERIFY(first.waitForFinished(60000));
}

void tst_UploadCommands::runSecond(QProcess &second, const QString &folder, const QMap<QString, QString> &extra)
{
    startSecond(second, folder, extra);
    if (QTest::currentTestFailed())
        return;
    QFile go(folder + "go");
    QVERIFY(go.open(QIODevice::WriteOnly));
}

void tst_UploadCommands::damagedJournalIsSetAside_data()
{
    UploadJournal::Entry e;
    e.number = "77";
    e.fileName = "x.jpg";
    e.pictureMd5 = "00112233445566778899AABBCCDDEEFF";
    e.preview = {"%t77.jpg", 15, "00112233445566778899aabbccddeeff", platform::FileIdentity{1, 2, 15, 3, 4}};
    e.copy = {"%t77c.jpg", -1, "00112233445566778899aabbccddeeff", std::nullopt, UploadJournal::NoteTime{5, 6}};
    const QByteArray whole = UploadJournal::serialize({e});
    QVERIFY(UploadJournal::parse(whole) && UploadJournal::parse(whole)->at(0).copy.nameOnly());
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("nameTaken"); // a file lies already at the name the journal is set aside to
    QTest::newRow("truncated") << whole.left(whole.size() / 2) << false;
    QTest::newRow("garbage") << QByteArray("\x00\xff\x13garbage\n", 11) << true;
    QTest::newRow("an object, not a list") << QByteArray(R"({"number":"77","fileName":"x.jpg"})") << false;
    QTest::newRow("a list of numbers") << QByteArray("[77]") << false;
    QTest::newRow("a number where a text belongs") << QByteArray(whole).replace(R"("number":"77")", R"("number":77)") << false;
    QTest::newRow("a text where a number belongs") << QByteArray(whole).replace(R"("size":15)", R"("size":"15")") << false;
    QTest::newRow("a note's time of the wrong kind") << QByteArray(whole).replace(R"("sec":5)", R"("sec":"5")") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_UploadCommands::damagedJournalIsSetAside()
{
    // A journal that cannot be read: it is moved aside (never over another file) and named, and
    // the files it may have noted stay.
    QFETCH(QByteArray, bytes);
    QFETCH(bool, nameTaken);
    bytes.replace("%t", m_thumbs.toUtf8());
    QVERIFY(QDir().mkpath(UploadJournal::folder()));
    const QString journal = UploadJournal::folder() + "/0123456789abcdef0123456789abcdef.json";
    const QString lock = UploadJournal::folder() + "/0123456789abcdef0123456789abcdef.lock";
    for (const auto &[path, content] : {std::pair{journal, bytes}, std::pair{lock, QByteArray()},
                                        std::pair{m_thumbs + "77.jpg", QByteArray("another preview")}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    }
    const QByteArray before("set aside before");
    if (nameTaken) {
        QFile f(journal + ".unreadable");
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
    }
    m_keptPreviews << "77.jpg";
    setList({picture("a.jpg", Qt::red)});
    UploadThumbsToLibrary(*m_ctx);
    const QString movedTo = journal + (nameTaken ? ".unreadable-2" : ".unreadable");
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(1, 0, 0) + "\n"
                                                 + UploadCommands::journalUnreadableNote(journal, movedTo)});
    QFile moved(movedTo);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), bytes);
    if (nameTaken) {
        QFile f(journal + ".unreadable");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
    QVERIFY(!QFile::exists(journal));
    QVERIFY(!QFile::exists(lock));
    verifyEveryPictureWhole();

    // Named once: the next upload does not come back to it.
    m_prompter->shown.clear();
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList());
    QVERIFY(QFile::exists(movedTo));
}

void tst_UploadCommands::commitHeldWhileTheNextUploadStarts_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("the first upload still running in this program") << false;
    QTest::newRow("the first program killed during its commit") << true;
}

void tst_UploadCommands::commitHeldWhileTheNextUploadStarts()
{
    // A picture's commit is held at a deferred rule (sleeping) past the watchdog, with the
    // upload still running here or its program killed (the server goes on with the commit). The
    // next upload starts at once: it neither takes the files back nor publishes the picture again.
    // Once the commit landed, a further upload settles the journal and the row has every file.
    QFETCH(bool, killed);
    addCommitSleep();
    const QString name = atOnceName(0);
    const QString no = "1";
    const QStringList placed{m_thumbs + no + ".jpg", m_originals + name, "pics/" + no + ".jpg"};
    if (killed) {
        const QString theirs = m_dir->path() + "/killed/";
        QVERIFY(QDir().mkpath(theirs));
        QProcess first;
        runSecond(first, theirs, {{"TAV_SAME_SHOOT", "1"}, {"TAV_COUNT", "1"}, {"TAV_SETTINGS", m_settings.path()}});
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(m_pg.psql("select count(*) from pg_stat_activity where datname = current_database() "
                                            "and state = 'active' and query ilike 'commit%'")
                                      .value_or("?"),
                                  QString("1"), 120000);
        first.kill();
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    }
    SJKObj->setWatchdogSeconds(3);
    const QList<PicRecord> shoot{picture(name, atOnceColour(0, 0))};
    setList(shoot);
    if (!killed) {
        UploadThumbsToLibrary(*m_ctx);
        const QString first = m_prompter->messages().value(0);
        QVERIFY2(first.contains(UploadCommands::rowUnknownNote(name, no, placed)), qPrintable(first));
        m_prompter->shown.clear();
    }
    UploadThumbsToLibrary(*m_ctx); // the next upload, at once
    const QString next = m_prompter->messages().value(0);
    QVERIFY2(!next.contains("已收回"), qPrintable(next));
    if (killed)
        QVERIFY2(next.contains(UploadCommands::leftoverUnknownNote(name, no, placed)), qPrintable(next));
    for (const QString &f : {placed.at(0), placed.at(1), m_ftp.root() + placed.at(2)})
        QVERIFY2(QFile::exists(f), qPrintable(f));
    QCOMPARE(rows().size(), 0);

    openCommitSleep();
    QTRY_COMPARE_WITH_TIMEOUT(activeStatements(), QString("0"), 60000);
    QCOMPARE(rows().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(lockedJournals(), 0, 60000); // every transaction thread has ended
    m_prompter->shown.clear();
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList());
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().at(0).at(0), no);
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::linkedShootFolderKilledWhileCopying_data()
{
    QTest::addColumn<QString>("killAt"); // TAV_KILL_ON_NOTE, or "" for the copy being written
    QTest::newRow("while writing the copy") << QString();
    QTest::newRow("after the first note") << "1";
    QTest::newRow("after the second note") << "2";
    QTest::newRow("after the third note") << "3";
    QTest::newRow("after the fourth note") << "4";
    QTest::newRow("after the fifth note") << "5";
}

void tst_UploadCommands::linkedShootFolderKilledWhileCopying()
{
    // The shoot folder is a link to the originals folder: the original itself lies at its copy's
    // first name. An upload killed while it writes the copy, or just after any note of its
    // journal; the next upload takes back what the killed one made and never the original.
    QFETCH(QString, killAt);
    const QString linked = m_dir->path() + "/linked";
    QVERIFY(QFile::link(QDir(m_originals).absolutePath(), linked));
    QProcess first;
    QMap<QString, QString> extra{{"TAV_COUNT", "1"}, {"TAV_BIG", "1"}, {"TAV_SETTINGS", m_settings.path()}};
    if (killAt.isEmpty())
        extra.insert("TAV_KILL_ON_HIDDEN", m_originals);
    else
        extra.insert("TAV_KILL_ON_NOTE", killAt);
    runSecond(first, linked + "/", extra);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(first.waitForFinished(120000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    QFile::remove(linked + "/go");
    const QString name = atOnceName(0);
    const QString original = m_originals + name;
    const QString md5 = fileMd5(original);
    QVERIFY(md5.size() == 32);
    // A kill meant for the last note may land only after the commit (a busy machine).
    const bool committed = rows().size() == 1;

    setList({recordOf(linked + "/", name)});
    QCOMPARE(m_ctx->ws.Pics.at(0).FileMD5, md5);
    UploadThumbsToLibrary(*m_ctx);
    // What the killed run placed is taken back (after the second note at least its preview; the
    // first names the preview before it is created).
    const QString message = m_prompter->messages().value(0);
    if (!committed && !(killAt == "1" && message.isEmpty()))
        QVERIFY2(message.startsWith(UploadCommands::runSummary(1, 0, 0) + "\n中断的上传留下的图片 " + name + " (编号 1) 未入库，已收回: "),
                 qPrintable(message));
    QVERIFY2(!message.contains(original), qPrintable(message));
    QCOMPARE(fileMd5(original), md5);
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().at(0).at(3), md5);
    m_keptOriginals << name;
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::twoMachinesOneKilledWhileCopying()
{
    // Two machines (two settings folders, so two journals) upload the same picture. The first is
    // killed while it writes its copy; the second then publishes the picture and its copy gets
    // the name the first was writing under. The first machine's next upload takes back only its
    // own files: the second's committed copy stays.
    QTemporaryDir firstSettings;
    const QString theirs = m_dir->path() + "/first/";
    QVERIFY(QDir().mkpath(theirs));
    const QMap<QString, QString> firstMachine{
        {"TAV_SAME_SHOOT", "1"}, {"TAV_COUNT", "1"}, {"TAV_BIG", "1"}, {"TAV_SETTINGS", firstSettings.path()}};
    {
        QProcess first;
        QMap<QString, QString> killed = firstMachine;
        killed.insert("TAV_KILL_ON_HIDDEN", m_originals);
        runSecond(first, theirs, killed);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(first.waitForFinished(120000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    }
    if (rows().size() == 1)
        QSKIP("the kill landed only after the first machine's commit (a busy machine)");
    const QString name = atOnceName(0);
    setList({makePicture(m_pictures, name, atOnceColour(0, 0), true)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList()); // this machine's journal holds nothing of the other's
    QCOMPARE(rows().size(), 1);
    const QString copy = rows().at(0).at(6);
    const QString md5 = rows().at(0).at(3);
    QCOMPARE(fileMd5(copy), md5);

    QFile::remove(theirs + "go");
    QProcess again;
    QMap<QString, QString> existing = firstMachine;
    existing.insert("TAV_EXISTING", "1");
    runSecond(again, theirs, existing);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(again.waitForFinished(120000));
    QCOMPARE(again.exitStatus(), QProcess::NormalExit);
    const QString said = QString::fromUtf8(again.readAllStandardOutput());
    QVERIFY2(said.contains("message: " + UploadCommands::runSummary(0, 0, 0) + "\n中断的上传留下的图片 " + name
                           + " (编号 1) 未入库，已收回: " + m_thumbs + "1.jpg"),
             qPrintable(said));
    // The name it was writing its copy under is the second's copy now: named as that row's, never
    // taken back.
    QVERIFY2(!said.contains(copy) || said.contains(UploadCommands::leftoverUsedByRowNote(name, "1", {copy})), qPrintable(said));
    QCOMPARE(fileMd5(copy), md5);
    QCOMPARE(rows().size(), 1);
    verifyEveryPictureWhole();
}

void tst_UploadCommands::killedInTheMiddleOfAnFtpStore()
{
    // An upload is killed while the FTP server holds part of its preview (the server stalled in
    // the middle of the store). The next upload knows that part for its own (its bytes begin
    // the preview's), removes it with the preview, and publishes the picture.
    FtpServer server(FtpServer::Disk::Faulty);
    killDuringAStalledStore(server);
    if (QTest::currentTestFailed())
        return;
    server.setDiskFault(FtpServer::DiskFault::None);
    QVERIFY(QFileInfo(m_thumbs + "1.jpg").size() > FtpServer::kKeptBytes);

    setList({picture(atOnceName(0), atOnceColour(0, 0))});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(1, 0, 0) + "\n"
                                                 + UploadCommands::leftoverRemovedNote(atOnceName(0), "1",
                                                                                       {m_thumbs + "1.jpg", "pics/1.jpg"})});
    QCOMPARE(rows().size(), 1);
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::otherSpellingPublishedTheDeadRunsCopy()
{
    // The first machine's upload is killed with its copy placed and its row not written. Another
    // machine reaches the originals folder through a symbolic link and publishes the pictures
    // lying there as they are: its row names that copy under its own spelling. The first
    // machine's next upload takes back its preview and FTP file and leaves the copy, the row's.
    QTemporaryDir firstSettings;
    killDuringTheInsert(firstSettings.path());
    if (QTest::currentTestFailed())
        return;
    const QString name = atOnceName(0);
    const QString copy = m_originals + name;
    QVERIFY(QFile::exists(copy));

    const QString linked = m_dir->path() + "/linked-originals";
    QVERIFY(QFile::link(QDir(m_originals).absolutePath(), linked));
    SJKObj->本地大图地址v = linked + "/";
    setList({recordOf(linked + "/", name)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList());
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().at(0).at(6), linked + "/" + name);

    // The first machine again: its settings (its journal), the originals folder as it spells it,
    // the same picture from its shoot.
    SJKObj->本地大图地址v = m_originals;
    platform::setSettingsFolder(firstSettings.path());
    setList({picture(name, atOnceColour(0, 0))});
    m_prompter->shown.clear();
    UploadThumbsToLibrary(*m_ctx);
    const bool settled = QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty();
    platform::setSettingsFolder(m_settings.path());
    QCOMPARE(m_prompter->messages(),
             QStringList{UploadCommands::runSummary(0, 0, 0) + "\n"
                         + UploadCommands::leftoverRemovedNote(name, "1", {m_thumbs + "1.jpg", "pics/1.jpg"}) + "\n"
                         + UploadCommands::leftoverUsedByRowNote(name, "1", {copy})});
    QVERIFY(settled);
    QCOMPARE(rows().size(), 1);
    QCOMPARE(fileMd5(copy), rows().at(0).at(3));
    verifyEveryPictureWhole();
}

void tst_UploadCommands::sameMachinePublishesItsOriginalsAfterAKill()
{
    // The upload is killed with its copy placed and its row not written; the same machine then
    // uploads its originals folder itself (the pictures lying there are published as they are).
    // The take-back keeps the copy that list is about to publish, and the picture is published
    // whole; the next upload finds the row naming it.
    killDuringTheInsert(m_settings.path());
    if (QTest::currentTestFailed())
        return;
    const QString name = atOnceName(0);
    const QString copy = m_originals + name;
    QVERIFY(QFile::exists(copy));
    setList({recordOf(m_originals, name)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(),
             QStringList{UploadCommands::runSummary(1, 0, 0) + "\n"
                         + UploadCommands::leftoverRemovedNote(name, "1", {m_thumbs + "1.jpg", "pics/1.jpg"}) + "\n"
                         + UploadCommands::leftoverListedNote(name, "1", {copy})});
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().at(0).at(6), copy);
    QCOMPARE(fileMd5(copy), rows().at(0).at(3));
    verifyEveryPictureWhole();

    m_prompter->shown.clear();
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(0, 0, 0) + "\n"
                                                 + UploadCommands::leftoverUsedByRowNote(name, "1", {copy})});
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
    QCOMPARE(rows().size(), 1);
    verifyEveryPictureWhole();
}

void tst_UploadCommands::killedJustAfterPlacing_data()
{
    QTest::addColumn<QString>("placed");
    QTest::newRow("just after the preview was placed") << "preview";
    QTest::newRow("just after the copy was placed") << "copy";
}

void tst_UploadCommands::killedJustAfterPlacing()
{
    // An upload is killed just after it put its preview or its copy in place, before its journal
    // noted that file's identity (the name was noted before the file was created). The next
    // upload proves the file the killed run's by its name, time and bytes, takes it back with
    // the rest and publishes the picture: no file is left without a row or a note.
    QFETCH(QString, placed);
    const bool copy = placed == "copy";
    const QString theirs = m_dir->path() + "/killed/";
    QVERIFY(QDir().mkpath(theirs));
    QProcess first;
    runSecond(first, theirs, {{"TAV_SAME_SHOOT", "1"}, {"TAV_COUNT", "1"}, {"TAV_SETTINGS", m_settings.path()},
                              {"TAV_KILL_AFTER_PLACED", copy ? m_originals : m_thumbs}});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(first.waitForFinished(120000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    const QString name = atOnceName(0);
    const QString file = copy ? m_originals + name : m_thumbs + "1.jpg";
    QVERIFY(QFile::exists(file));
    // The kill landed where it was meant: the journal names the file, without its identity.
    const QStringList journals = QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files);
    QCOMPARE(journals.size(), 1);
    QFile journal(UploadJournal::folder() + "/" + journals.at(0));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const std::optional<QList<UploadJournal::Entry>> entries = UploadJournal::parse(journal.readAll());
    QVERIFY(entries && entries->size() == 1);
    const UploadJournal::PlacedFile &noted = copy ? entries->at(0).copy : entries->at(0).preview;
    QCOMPARE(noted.path, file);
    QVERIFY(noted.nameOnly());
    QCOMPARE(rows().size(), 0);

    setList({picture(name, atOnceColour(0, 0))});
    UploadThumbsToLibrary(*m_ctx);
    const QStringList removed = copy ? QStringList{m_thumbs + "1.jpg", file, "pics/1.jpg"} : QStringList{file};
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(1, 0, 0) + "\n"
                                                 + UploadCommands::leftoverRemovedNote(name, "1", removed)});
    QCOMPARE(rows().size(), 1);
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::ftpServerDownDuringTheTakeBack()
{
    // An upload is killed while the FTP server holds part of its preview; the next upload runs
    // with the FTP server down: it cannot settle the FTP file, so it keeps the preview whose bytes
    // prove that part ours. With the server back, the upload after takes both back.
    FtpServer server(FtpServer::Disk::Faulty);
    killDuringAStalledStore(server);
    if (QTest::currentTestFailed())
        return;
    server.stop();

    const QString part = server.root() + "pics/1.jpg";
    const QString name = atOnceName(0);
    const QStringList left{m_thumbs + "1.jpg", "pics/1.jpg"};
    setList({picture(name, atOnceColour(0, 0))});
    UploadThumbsToLibrary(*m_ctx);
    const QString message = m_prompter->messages().value(0);
    QVERIFY2(message.startsWith(UploadCommands::ftpStopMessage(false, "127.0.0.1")), qPrintable(message));
    QVERIFY2(message.contains(UploadCommands::leftoverUnknownNote(name, "1", left)), qPrintable(message));
    QVERIFY(QFile::exists(m_thumbs + "1.jpg"));
    QCOMPARE(QFileInfo(part).size(), FtpServer::kKeptBytes);
    QCOMPARE(rows().size(), 0);
    m_keptPreviews << "1.jpg";
    m_keptFtp << "1.jpg";
    verifyEveryPictureWhole();

    QVERIFY2(server.restart(), qPrintable(server.error()));
    m_prompter->shown.clear();
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(1, 0, 0) + "\n"
                                                 + UploadCommands::leftoverRemovedNote(name, "1", left)});
    m_keptPreviews.clear();
    m_keptFtp.clear();
    QCOMPARE(rows().size(), 1);
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::rowsThisMachineCannotReachKeepTheCopy()
{
    // A dead run's copy of a picture that rows of the library hold under paths this machine
    // cannot reach (another machine's UNC path, a folder that is not here): whether they name
    // that copy cannot be told, so it stays, named, for the next upload. Once those rows are
    // gone, the next upload takes it back.
    const PicRecord x = picture("x.jpg", Qt::yellow, m_originals);
    const QString copy = m_originals + "x.jpg";
    UploadJournal::Entry e;
    e.number = "77";
    e.fileName = "x.jpg";
    e.pictureMd5 = x.FileMD5;
    e.copy = {copy, QFileInfo(copy).size(), x.FileMD5, platform::identityOf(copy)};
    {
        UploadJournal::Run dead;
        QVERIFY(dead.open());
        QVERIFY(dead.note(e));
    }
    const QString unc = "\\\\studio\\originals\\x.jpg", away = m_dir->path() + "/elsewhere/900.jpg";
    QVERIFY(m_pg.psql("insert into picku(编号,类别,中文名称,FileMD5,图片名称,是否通用,TIF地址,JPG地址,热度,级别) values "
                      "('900','热菜','新x','" + x.FileMD5 + "','x.jpg','1','" + unc + "','" + away + "',0,0)"));
    setList({picture("a.jpg", Qt::red)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(1, 0, 0) + "\n"
                                                 + UploadCommands::leftoverUnreachableNote("x.jpg", "77", {copy}, {unc, away})});
    QCOMPARE(fileMd5(copy), x.FileMD5);

    QVERIFY(m_pg.psql("delete from picku where 编号 = '900'"));
    m_prompter->shown.clear();
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(0, 0, 0) + "\n"
                                                 + UploadCommands::leftoverRemovedNote("x.jpg", "77", {copy})});
    QVERIFY(!QFile::exists(copy));
    QCOMPARE(rows().size(), 1);
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::changedOriginalIsNotArchived_data()
{
    // when: the status text at which the original is changed ("" before the run); how: saved over
    // in place (same file) or replaced by a rename (another file at its name).
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("byRename");
    QTest::newRow("saved over after its record was made") << QString() << false;
    QTest::newRow("saved over once its number was taken") << "获取编号成功,编号: " << false;
    QTest::newRow("replaced just before the copy") << "文件上传FTP成功 " << true;
    QTest::newRow("saved over just before the copy") << "文件上传FTP成功 " << false;
}

void tst_UploadCommands::changedOriginalIsNotArchived()
{
    // The operator saves an edit of a picture from another program after the list read its MD5:
    // its copy would be archived under the old MD5. The picture fails and leaves nothing; the
    // next picture is published.
    QFETCH(QString, when);
    QFETCH(bool, byRename);
    setList({picture("a.jpg", Qt::red), picture("b.jpg", Qt::green)});
    const QString original = m_pictures + "a.jpg";
    const QString oldMd5 = m_ctx->ws.Pics.at(0).FileMD5;
    bool changed = false;
    const auto change = [&] {
        changed = true;
        QImage edited(400, 300, QImage::Format_RGB32);
        edited.fill(Qt::darkRed);
        if (byRename) {
            const QString saved = m_pictures + "edited.tmp.jpg";
            QVERIFY(edited.save(saved, "JPEG"));
            QVERIFY(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(original).constData()) == 0);
        } else {
            QFile f(original);
            QVERIFY(f.open(QIODevice::ReadWrite)); // the same file, rewritten
            QVERIFY(edited.save(&f, "JPEG"));
        }
    };
    if (when.isEmpty())
        change();
    else
        m_window->onStatus = [&](const QString &text) {
            if (!changed && text.startsWith(when))
                change();
        };
    UploadThumbsToLibrary(*m_ctx);
    QVERIFY(changed);
    QVERIFY(fileMd5(original) != oldMd5);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(1, 1, 0) + "\n"
                                                 + UploadCommands::failedNote("a.jpg", "图片在读入后被改动")});
    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.at(0).at(4), QString("b.jpg"));
    QCOMPARE(files(m_originals), QStringList{"b.jpg"}); // no copy of a, not even a hidden one
    QCOMPARE(QDir(m_originals).entryList(QDir::Files | QDir::Hidden), QStringList{"b.jpg"});
    QCOMPARE(ftpFiles(), QStringList{r.at(0).at(0) + ".jpg"});
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::recordWithoutMd5IsNotPublished()
{
    // A record whose file could not be hashed when it was imported: no copy can be proved its
    // picture, so none is archived (a copy and where it lies alike), and the run goes on.
    PicRecord copied = picture("a.jpg", Qt::red);
    PicRecord here = picture("here.jpg", Qt::blue, m_originals);
    copied.FileMD5.clear();
    here.FileMD5.clear();
    setList({copied, here, picture("b.jpg", Qt::green)});
    UploadThumbsToLibrary(*m_ctx);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(1, 2, 0) + "\n"
                                                 + UploadCommands::failedNote("a.jpg", "图片没有MD5，无法核对") + "\n"
                                                 + UploadCommands::failedNote("here.jpg", "图片没有MD5，无法核对")});
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().at(0).at(4), QString("b.jpg"));
    m_keptOriginals << "here.jpg";
    verifyEveryPictureWhole();
}

void tst_UploadCommands::pictureInPlaceIsCheckedAsPlaced_data()
{
    // what becomes of here.jpg (lying in the originals folder) once its preview is on the server.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason"); // %1: the picture's path
    QTest::newRow("deleted") << "deleted" << "图片文件不在了: %1";
    QTest::newRow("replaced by another picture") << "replaced" << "图片在读入后被改动";
    QTest::newRow("saved over") << "saved over" << "图片在读入后被改动";
    QTest::newRow("replaced by a symlink to its own bytes") << "symlink" << "图片不是普通文件: %1";
    QTest::newRow("replaced by a folder") << "folder" << "图片不是普通文件: %1";
}

void tst_UploadCommands::pictureInPlaceIsCheckedAsPlaced()
{
    // A picture that lies in the originals folder is published where it lies: its row names that
    // very file, so the file must still be there, be a regular file and hold the record's bytes
    // when its row is written.
    QFETCH(QString, what);
    QFETCH(QString, reason);
    setList({picture("here.jpg", Qt::red, m_originals), picture("next.jpg", Qt::green, m_originals)});
    const QString here = m_originals + "here.jpg";
    bool done = false;
    m_window->onStatus = [&](const QString &text) {
        if (done || !text.startsWith("文件上传FTP成功 "))
            return;
        done = true;
        QImage other(400, 300, QImage::Format_RGB32);
        other.fill(Qt::darkRed);
        if (what == "deleted") {
            QVERIFY(QFile::remove(here));
        } else if (what == "replaced") {
            QVERIFY(other.save(m_dir->path() + "/other.jpg", "JPEG"));
            QVERIFY(::rename(QFile::encodeName(m_dir->path() + "/other.jpg").constData(), QFile::encodeName(here).constData()) == 0);
        } else if (what == "saved over") {
            QFile f(here);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(other.save(&f, "JPEG"));
        } else if (what == "symlink") {
            const QString away = m_dir->path() + "/away.jpg";
            QVERIFY(QFile::rename(here, away));
            QVERIFY(QFile::link(away, here));
        } else if (what == "folder") {
            QVERIFY(QFile::remove(here));
            QVERIFY(QDir().mkdir(here));
        }
    };
    UploadThumbsToLibrary(*m_ctx);
    QVERIFY(done);
    QCOMPARE(m_prompter->messages(), QStringList{UploadCommands::runSummary(1, 1, 0) + "\n"
                                                 + UploadCommands::failedNote("here.jpg", reason.contains("%1") ? reason.arg(here) : reason)});
    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.at(0).at(6), m_originals + "next.jpg");
    QCOMPARE(ftpFiles(), QStringList{r.at(0).at(0) + ".jpg"});
    if (QFileInfo(here).isFile()) // still lies there (another file now), named by no row
        m_keptOriginals << "here.jpg";
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
}

void tst_UploadCommands::originalsFolderUploadedAfterAKill()
{
    // An upload on this machine is killed just after its copy of q000.jpg was placed and noted.
    // The same machine then uploads its originals folder itself, where that copy now lies as a
    // picture published in place. Whatever the take-back does with the copy, no row may name a
    // file that is not there with its MD5.
    const QString theirs = m_dir->path() + "/shoot/";
    QVERIFY(QDir().mkpath(theirs));
    QProcess first;
    runSecond(first, theirs, {{"TAV_COUNT", "1"}, {"TAV_SETTINGS", m_settings.path()}, {"TAV_KILL_ON_NOTE", "5"}});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(first.waitForFinished(120000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    if (rows().size() == 1)
        QSKIP("the kill landed only after the commit (a busy machine)");
    const QString name = atOnceName(0);
    const QString copy = m_originals + name;
    QVERIFY(QFile::exists(copy));
    const QString md5 = fileMd5(copy);
    // The killed run's journal notes the copy with the MD5 of the bytes it wrote.
    const QStringList journals = QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files);
    QCOMPARE(journals.size(), 1);
    QFile journal(UploadJournal::folder() + "/" + journals.at(0));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const std::optional<QList<UploadJournal::Entry>> noted = UploadJournal::parse(journal.readAll());
    QVERIFY(noted && noted->size() == 1);
    QCOMPARE(noted->at(0).copy.path, copy);
    QCOMPARE(noted->at(0).copy.md5.toUpper(), md5);

    setList({recordOf(m_originals, name)});
    QCOMPARE(m_ctx->ws.Pics.at(0).FileMD5, md5);
    UploadThumbsToLibrary(*m_ctx);
    // The take-back keeps the copy the list is about to publish (naming it), and the row written
    // by this run names it.
    const QString message = m_prompter->messages().value(0);
    QVERIFY2(message.startsWith(UploadCommands::runSummary(1, 0, 0) + "\n"), qPrintable(message));
    QVERIFY2(message.contains(UploadCommands::leftoverListedNote(noted->at(0).fileName, noted->at(0).number, {copy})),
             qPrintable(message));
    const QList<QStringList> r = rows();
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.at(0).at(6), copy);
    QCOMPARE(fileMd5(copy), md5);
    verifyEveryPictureWhole();
    // The next upload finds the row naming the file and lets the entry go; the file stays.
    m_prompter->shown.clear();
    UploadThumbsToLibrary(*m_ctx);
    QVERIFY(QFile::exists(copy));
    QCOMPARE(rows().size(), 1);
    verifyEveryPictureWhole();
    QVERIFY(QDir(UploadJournal::folder()).entryList({"*.json"}, QDir::Files).isEmpty());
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
