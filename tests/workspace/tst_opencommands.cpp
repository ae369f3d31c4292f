// Opening folders and picture-data files, the merge of new pictures, the auto-read, drops, the
// thumbnail rebuild and protected data files, over real folders of real picture files.
#include "picturefiles.h"
#include "recordingwindow.h"

#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/filesz.h"
#include "records/picdatafile.h"
#include "records/scrambler.h"
#include "workspace/datapassword.h"
#include "workspace/deletecommands.h"
#include "workspace/opencommands.h"
#include "workspace/savecommands.h"
#include "workspace/picsmodule.h"

#include "../common/smalltmpfs.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

QStringList fileNames(const PicList &list)
{
    QStringList names;
    for (const PicRecord &r : list)
        names << r.FileName;
    return names;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

PicList namedList(const QStringList &names)
{
    PicList l;
    for (const QString &n : names) {
        PicRecord r;
        r.FileName = n;
        r.Valid = QStringLiteral("1");
        r.Index = qint32(l.size());
        l.append(r);
    }
    if (l.isEmpty())
        l = PicLists::freshList();
    l.first().Index = PicLists::upperBound(l);
    return l;
}

// A prompter that notes, at each message, whether the data file was then in place and whole
// (how many records it holds, -1 when it cannot be read whole) and how often the grid had been
// refreshed. Answers every question with OK.
class WatchingPrompter final : public platform::Prompter
{
public:
    struct Seen
    {
        QString text;
        int records = -1;
        int refreshes = 0;
    };
    WatchingPrompter(const QString &dataFile, const RecordingWindow &window)
        : m_dataFile(dataFile), m_window(window), m_previous(platform::installedPrompter())
    {
        platform::setPrompter(this);
    }
    ~WatchingPrompter() override { platform::setPrompter(m_previous); }
    void inform(const QString &text, const QString &, Icon) override
    {
        Seen s {text, -1, m_window.refreshes};
        QFile f(m_dataFile);
        PicList list;
        if (f.open(QIODevice::ReadOnly) && SaveSZModule::readPicData(f, f.size(), false, list))
            s.records = int(list.size());
        seen << s;
    }
    bool askOkCancel(const QString &, const QString &, Icon) override { return true; }
    bool askYesNo(const QString &, const QString &, Icon) override { return true; }
    QString browseFolder(const QString &) override { return {}; }
    QList<Seen> seen;

private:
    QString m_dataFile;
    const RecordingWindow &m_window;
    platform::Prompter *m_previous;
};

} // namespace

class tst_OpenCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openFolderImportsThenLoads();
    void folderWithoutPictures();
    void leftOutNamedAfterTheSave_data();
    void leftOutNamedAfterTheSave();
    void openPathOfOtherThings_data();
    void openPathOfOtherThings();
    void pickerCancelledChangesNothing();
    void dataFileByItsPath();
    void relativeNameWrongPasswordThenSave();
    void folderWithOnlyTheTmpCopy();
    void oldTmpNeverBringsAWorkspaceBack_data();
    void oldTmpNeverBringsAWorkspaceBack();
    void firstSaveFailingKeepsListChanged();
    void mergeRule_data();
    void mergeRule();
    void readNewPicsAppendsInListingOrder();
    void readNewPicsEndsSearch();
    void autoReadBox();
    void autoReadTicks();
    void autoReadOnItsTimer();
    void dropOneFolder();
    void dropTwoFolders();
    void dropPictureFiles();
    void dropDuringRunIgnored();
    void rebuild();
    void rebuildCancelled();
    void protectedFile_data();
    void protectedFile();
    void saveAfterCancelledPromptKeepsProtectedFile();
    void folderPathTheDataFileCannotHold_data();
    void folderPathTheDataFileCannotHold();

private:
    QString dir(const QString &name = {}) const { return m_dir->path() + QLatin1Char('/') + name; }
    QString mkdir(const QString &name) const
    {
        QDir().mkpath(dir(name));
        return dir(name + QLatin1Char('/'));
    }
    // A folder holding a picture-data file with two records and the password (none when empty).
    QString protectedFolder(const QString &password);

    QTemporaryDir m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingWindow> m_window;
    std::unique_ptr<WorkspaceContext> m_ctx;
    std::unique_ptr<platform::ScriptedPrompter> m_prompter;
};

void tst_OpenCommands::initTestCase()
{
    platform::setSettingsFolder(m_settings.path());
    testpics::standardThumbnails();
}

void tst_OpenCommands::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_prompter.reset(); // the old one puts its predecessor back first
    m_prompter = std::make_unique<platform::ScriptedPrompter>();
    m_window = std::make_unique<RecordingWindow>();
    m_ctx = std::make_unique<WorkspaceContext>(*m_window);
}

void tst_OpenCommands::cleanup()
{
    QVERIFY(!m_ctx->guard.busy());
}

QString tst_OpenCommands::protectedFolder(const QString &password)
{
    const QString folder = mkdir(QStringLiteral("protected"));
    WorkspaceState s;
    s.PicFolder = folder;
    s.Pics = namedList({"p1.jpg", "p2.jpg"});
    if (!password.isEmpty())
        s.Pics[0].DataFilePassword = GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), password);
    SaveSZModule::SavePicData(s);
    return folder;
}

// A folder without a data file is imported and gets "Photodata.qbz" at once; opened again, it is
// loaded from that file without importing.
void tst_OpenCommands::openFolderImportsThenLoads()
{
    const QString shoot = mkdir("shoot");
    QVERIFY(testpics::jpeg(shoot + "a.jpg", 1));
    QVERIFY(testpics::tiff(shoot + "b.tif", 2));
    m_ctx->ws.DataChanged = true;
    m_prompter->folders << dir("shoot");
    OpenCommands::MnFileOpen(*m_ctx);

    QCOMPARE(m_ctx->ws.PicFolder, shoot);
    QCOMPARE(m_ctx->ws.Pics.size(), 2);
    QVERIFY(QFileInfo(shoot + "Photodata.qbz").isFile());
    QVERIFY(!m_ctx->ws.DataChanged);
    QCOMPARE(m_window->refreshes, 1);
    QCOMPARE(m_window->statusText, QStringLiteral("读取缩略图成功")); // the menu keeps the import's text
    // One set of thumbnails: the list shown and the import's records share them.
    QCOMPARE(m_ctx->ws.NewPics.size(), 2);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(m_ctx->ws.Pics[i].Thumb.constData(), m_ctx->ws.NewPics[i].Thumb.constData());
    const PicList imported = m_ctx->ws.Pics;

    m_window->progress.clear();
    m_ctx->ws.Pics = PicLists::freshList();
    OpenCommands::OpenPath(*m_ctx, dir("shoot"));
    QVERIFY(m_window->progress.isEmpty());
    QCOMPARE(m_ctx->ws.Pics, imported);
    QVERIFY(m_ctx->ws.NewPics.isEmpty()); // another list is shown: the import's records are let go
    QCOMPARE(m_window->statusText, QString());
    QVERIFY(m_prompter->shown.size() == 1); // the folder picker only
}

// Text files only: the empty list, saved as the folder's data file.
void tst_OpenCommands::folderWithoutPictures()
{
    const QString docs = mkdir("docs");
    QVERIFY(testpics::bytes(docs + "menu.txt", "x"));
    m_ctx->ws.Pics = namedList({"old.jpg"});
    OpenCommands::OpenPath(*m_ctx, dir("docs"));
    QCOMPARE(m_ctx->ws.Pics, PicLists::freshList());
    QCOMPARE(QFileInfo(docs + "Photodata.qbz").size(), 44);
}

void tst_OpenCommands::leftOutNamedAfterTheSave_data()
{
    QTest::addColumn<QString>("leftOut");
    QTest::addColumn<QString>("heading");
    QTest::newRow("does not decode") << "broken" << "以下图片无法解码";
    QTest::newRow("name outside GBK") << "korean" << "以下图片的文件名含有数据文件无法保存的字符";
    QTest::newRow("name not UTF-8") << "gbk name" << "以下图片的文件名不是 UTF-8 编码";
}

// A folder without a data file whose pictures are not all taken: the message naming those left
// out comes once the data file is complete on disk and the grid shows the list.
void tst_OpenCommands::leftOutNamedAfterTheSave()
{
    QFETCH(QString, leftOut);
    QFETCH(QString, heading);
    const QString shoot = mkdir("shoot");
    QVERIFY(testpics::jpeg(shoot + "a.jpg", 1));
    QVERIFY(testpics::tiff(shoot + "b.tif", 2));
    if (leftOut == "broken") {
        QVERIFY(testpics::bytes(shoot + "broken.jpg", QByteArray("\xFF\xD8\xFF\xE0 cut short", 14)));
    } else if (leftOut == "korean") {
        QVERIFY(testpics::jpeg(shoot + QStringLiteral("라면.jpg"), 3));
    } else {
        QVERIFY(testpics::jpeg(shoot + "tmp.jpg", 3));
        const QByteArray gbkPath = QFile::encodeName(shoot) + QByteArray("\xB2\xCB\xB5\xA5.jpg");
        QVERIFY(std::rename(QFile::encodeName(shoot + "tmp.jpg").constData(), gbkPath.constData()) == 0);
    }
    WatchingPrompter watching(shoot + "Photodata.qbz", *m_window);
    OpenCommands::OpenPath(*m_ctx, dir("shoot"));
    QCOMPARE(m_ctx->ws.Pics.size(), 2);
    QVERIFY(!m_ctx->ws.DataChanged);
    QCOMPARE(watching.seen.size(), 1);
    QVERIFY2(watching.seen[0].text.startsWith(heading), qPrintable(watching.seen[0].text));
    QCOMPARE(watching.seen[0].records, 2);
    QCOMPARE(watching.seen[0].refreshes, 1);
}

void tst_OpenCommands::openPathOfOtherThings_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing path") << "nowhere";
    QTest::newRow("a picture file") << "dish.jpg";
    QTest::newRow("empty path") << "";
}

// Anything but a folder or a .qbz file opens nothing and only clears the status line.
void tst_OpenCommands::openPathOfOtherThings()
{
    QFETCH(QString, name);
    QVERIFY(testpics::jpeg(dir("dish.jpg")));
    m_ctx->ws.PicFolder = QStringLiteral("/before/");
    m_ctx->ws.Pics = namedList({"x.jpg"});
    m_window->setStatus(QStringLiteral("earlier"));
    OpenCommands::OpenPath(*m_ctx, name.isEmpty() ? name : dir(name));
    QCOMPARE(m_ctx->ws.PicFolder, QStringLiteral("/before/"));
    QCOMPARE(fileNames(m_ctx->ws.Pics), QStringList {"x.jpg"});
    QCOMPARE(m_window->statusText, QString());
    QCOMPARE(m_window->refreshes, 0);
}

void tst_OpenCommands::pickerCancelledChangesNothing()
{
    m_ctx->ws.PicFolder = dir();
    m_ctx->ws.Pics = namedList({"x.jpg"});
    m_window->setStatus(QStringLiteral("earlier"));
    OpenCommands::MnFileOpen(*m_ctx); // the picker answers ""
    QCOMPARE(m_ctx->ws.PicFolder, dir());
    QCOMPARE(fileNames(m_ctx->ws.Pics), QStringList {"x.jpg"});
    QCOMPARE(m_window->statusText, QStringLiteral("earlier"));
    QCOMPARE(m_ctx->ws.DataFileName, QStringLiteral("Photodata.qbz"));
}

// A double-clicked Shoot/Menu.QBZ: folder and file name from the path; a folder opened later is
// searched for, and given, a file of that name.
void tst_OpenCommands::dataFileByItsPath()
{
    const QString shoot = mkdir("Shoot");
    WorkspaceState s;
    s.PicFolder = shoot;
    s.DataFileName = QStringLiteral("Menu.QBZ");
    s.Pics = namedList({"soup.jpg", "rice.jpg"});
    SaveSZModule::SavePicData(s);

    OpenCommands::OpenPath(*m_ctx, shoot + "Menu.QBZ");
    QCOMPARE(m_ctx->ws.PicFolder, shoot);
    QCOMPARE(m_ctx->ws.DataFileName, QStringLiteral("Menu.QBZ"));
    QCOMPARE(fileNames(m_ctx->ws.Pics), (QStringList {"soup.jpg", "rice.jpg"}));

    const QString later = mkdir("Later");
    QVERIFY(testpics::jpeg(later + "tea.jpg"));
    WorkspaceState other;
    other.PicFolder = later;
    other.Pics = namedList({"from-photodata.jpg"});
    SaveSZModule::SavePicData(other); // a Photodata.qbz that must not be read
    OpenCommands::OpenPath(*m_ctx, dir("Later"));
    QCOMPARE(fileNames(m_ctx->ws.Pics), QStringList {"tea.jpg"});
    QVERIFY(QFileInfo(later + "Menu.QBZ").isFile());
}

void tst_OpenCommands::mergeRule_data()
{
    QTest::addColumn<QStringList>("pics");
    QTest::addColumn<QStringList>("newPics");
    QTest::addColumn<QStringList>("merged");
    QTest::addColumn<QList<int>>("indexes");
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("n%1.jpg").arg(i);
    QList<int> tenIndexes;
    for (int i = 0; i < 10; ++i)
        tenIndexes << (i == 0 ? 12 : i);
    QTest::newRow("three new of ten, one only in another case")
        << ten << QStringList {"n3.jpg", "new1.jpg", "N0.jpg", "new2.jpg", "n9.jpg"}
        << ten + QStringList {"new1.jpg", "N0.jpg", "new2.jpg"} << tenIndexes + QList<int> {10, 11, 12};
    QTest::newRow("into the empty list") << QStringList() << QStringList {"a.jpg", "b.jpg"}
                                         << QStringList {"a.jpg", "b.jpg"} << QList<int> {0, 0};
    QTest::newRow("nothing new") << QStringList {"a.jpg"} << QStringList {"a.jpg"} << QStringList {"a.jpg"}
                                 << QList<int> {0};
    QTest::newRow("no pictures found: nothing appended") << QStringList {"a.jpg"} << QStringList()
                                                         << QStringList {"a.jpg"} << QList<int> {0};
}

void tst_OpenCommands::mergeRule()
{
    QFETCH(QStringList, pics);
    QFETCH(QStringList, newPics);
    QFETCH(QStringList, merged);
    QFETCH(QList<int>, indexes);
    WorkspaceState ws;
    ws.Pics = namedList(pics);
    ws.Pics[0].DataFilePassword = QStringLiteral("kept only when the list was not empty");
    ws.NewPics = namedList(newPics);
    for (PicRecord &r : ws.NewPics)
        r.Index = 0;
    OpenCommands::MergeNewPics(ws);
    QCOMPARE(fileNames(ws.Pics), merged.isEmpty() ? QStringList {QString()} : merged);
    QList<int> got;
    for (const PicRecord &r : std::as_const(ws.Pics))
        got << r.Index;
    QCOMPARE(got, indexes);
    QVERIFY(ws.DataChanged);
    QCOMPARE(ws.Pics[0].DataFilePassword.isEmpty(), pics.isEmpty());
}

// Three new files beside ten known ones: exactly those three, at the end, in listing order.
void tst_OpenCommands::readNewPicsAppendsInListingOrder()
{
    const QString shoot = mkdir("shoot");
    for (int i = 0; i < 10; ++i)
        QVERIFY(testpics::jpeg(shoot + QStringLiteral("old%1.jpg").arg(i), i, QSize(120, 90)));
    OpenCommands::OpenPath(*m_ctx, dir("shoot"));
    QCOMPARE(m_ctx->ws.Pics.size(), 10);
    for (int i = 0; i < 3; ++i)
        QVERIFY(testpics::jpeg(shoot + QStringLiteral("new%1.jpg").arg(i), 20 + i, QSize(120, 90)));
    m_prompter->answers << true;
    OpenCommands::MnFileDuQi(*m_ctx);
    QCOMPARE(m_prompter->shown.last().text, QStringLiteral("是否读取新图?"));
    QCOMPARE(m_ctx->ws.Pics.size(), 13);
    QStringList listedNew;
    const QStringList listed = *FileSZModule::ListFolderFiles(shoot, FileSZModule::PictureExtensions);
    for (const QString &n : listed)
        if (n.startsWith(QLatin1String("new")))
            listedNew << n;
    QCOMPARE(fileNames(m_ctx->ws.Pics).mid(10), listedNew);
    QCOMPARE(m_ctx->ws.Pics[12].Index, 12);
    QCOMPARE(m_ctx->ws.Pics[0].Index, 12);
    QVERIFY(m_ctx->ws.DataChanged);

    m_prompter->answers << false;
    OpenCommands::MnFileDuQi(*m_ctx);
    QCOMPARE(m_ctx->ws.Pics.size(), 13);
}

// A read of new pictures while a search result is shown works on the whole list.
void tst_OpenCommands::readNewPicsEndsSearch()
{
    const QString shoot = mkdir("shoot");
    QVERIFY(testpics::jpeg(shoot + "a.jpg", 1));
    QVERIFY(testpics::jpeg(shoot + "b.jpg", 2));
    m_ctx->ws.PicFolder = shoot;
    m_ctx->ws.PicsAll = namedList({"a.jpg", "z.jpg"});
    m_ctx->ws.Pics = namedList({"z.jpg"});
    m_ctx->ws.Searching = true;
    QVERIFY(OpenCommands::ReadNewPics(*m_ctx));
    QVERIFY(!m_ctx->ws.Searching);
    QCOMPARE(fileNames(m_ctx->ws.Pics), (QStringList {"a.jpg", "z.jpg", "b.jpg"}));
}

void tst_OpenCommands::autoReadBox()
{
    m_window->autoRead = 1;
    QCOMPARE(OpenCommands::CheckAutoR(*m_ctx), std::optional<bool>(true));
    m_window->autoRead = 0;
    QCOMPARE(OpenCommands::CheckAutoR(*m_ctx), std::optional<bool>(false));
    m_ctx->ws.Searching = true; // a search greys the box; the timer keeps its state
    m_window->autoRead = 2;
    QCOMPARE(OpenCommands::CheckAutoR(*m_ctx), std::optional<bool>());
}

// The first tick that finds files reads; later ticks read only when the count changed; a tick
// during a run, or with no folder, does nothing.
void tst_OpenCommands::autoReadTicks()
{
    OpenCommands::TimerAutoR(*m_ctx); // no folder yet
    QVERIFY(m_window->progress.isEmpty());

    const QString shoot = mkdir("shoot");
    m_ctx->ws.PicFolder = shoot;
    OpenCommands::TimerAutoR(*m_ctx); // an empty folder
    QVERIFY(m_window->progress.isEmpty());

    QVERIFY(testpics::jpeg(shoot + "a.jpg", 1));
    QVERIFY(testpics::bytes(shoot + "notes.txt", "counted too"));
    QStringList labelsDuringRead;
    m_window->onShowJDT = [&](qint32, qint32) { labelsDuringRead << m_window->autoLabel; };
    OpenCommands::TimerAutoR(*m_ctx);
    QCOMPARE(fileNames(m_ctx->ws.Pics), QStringList {"a.jpg"});
    QCOMPARE(labelsDuringRead, QStringList {"正在读取新图..."});
    QCOMPARE(m_window->autoLabel, QString());
    QCOMPARE(m_ctx->win.AutoFolderCount, 2);

    m_window->progress.clear();
    OpenCommands::TimerAutoR(*m_ctx);
    QVERIFY(m_window->progress.isEmpty());

    QVERIFY(testpics::jpeg(shoot + "b.jpg", 2));
    {
        auto run = m_ctx->guard.tryStart();
        OpenCommands::TimerAutoR(*m_ctx); // skipped during a run
        QVERIFY(m_window->progress.isEmpty());
    }
    OpenCommands::TimerAutoR(*m_ctx);
    QCOMPARE(fileNames(m_ctx->ws.Pics), (QStringList {"a.jpg", "b.jpg"}));

    QVERIFY(QFile::remove(shoot + "notes.txt"));
    m_ctx->ws.DataChanged = false;
    OpenCommands::TimerAutoR(*m_ctx); // a file less: a read that adds nothing
    QCOMPARE(m_ctx->ws.Pics.size(), 2);
    QVERIFY(m_ctx->ws.DataChanged);
    QCOMPARE(m_ctx->win.AutoFolderCount, 2);
}

// With the timer running every 500 ms, a file that appears is read without anything else.
void tst_OpenCommands::autoReadOnItsTimer()
{
    const QString shoot = mkdir("shoot");
    QVERIFY(testpics::jpeg(shoot + "a.jpg", 1));
    m_ctx->ws.PicFolder = shoot;
    QTimer timer;
    timer.setInterval(500);
    connect(&timer, &QTimer::timeout, this, [this] { OpenCommands::TimerAutoR(*m_ctx); });
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_ctx->ws.Pics.size(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(fileNames(m_ctx->ws.Pics), QStringList {"a.jpg"}, 5000);
    QVERIFY(testpics::jpeg(shoot + "b.jpg", 2));
    QTRY_COMPARE_WITH_TIMEOUT(m_ctx->ws.Pics.size(), 2, 5000);
}

void tst_OpenCommands::dropOneFolder()
{
    const QString shoot = mkdir("shoot");
    QVERIFY(testpics::jpeg(shoot + "a.jpg", 1));
    m_window->setStatus(QStringLiteral("earlier"));
    OpenCommands::DropPaths(*m_ctx, {dir("shoot")});
    QCOMPARE(m_ctx->ws.PicFolder, shoot);
    QCOMPARE(fileNames(m_ctx->ws.Pics), QStringList {"a.jpg"});
    QVERIFY(QFileInfo(shoot + "Photodata.qbz").isFile());
    QCOMPARE(m_window->statusText, QString());
}

void tst_OpenCommands::dropTwoFolders()
{
    mkdir("one");
    mkdir("two");
    m_ctx->ws.PicFolder = dir();
    m_window->setStatus(QStringLiteral("earlier"));
    OpenCommands::DropPaths(*m_ctx, {dir("one"), dir("two")});
    QCOMPARE(m_ctx->ws.PicFolder, dir());
    QCOMPARE(m_ctx->ws.Pics, PicLists::freshList());
    QCOMPARE(m_window->statusText, QString());
    QCOMPARE(m_window->refreshes, 0);
}

// a.jpg, notes.txt and b.TIF from another folder onto a list: two records appended, PicFolder moved.
void tst_OpenCommands::dropPictureFiles()
{
    const QString other = mkdir("other");
    QVERIFY(testpics::jpeg(other + "a.jpg", 1));
    QVERIFY(testpics::bytes(other + "notes.txt", "x"));
    QVERIFY(testpics::tiff(other + "b.TIF", 2));
    m_ctx->ws.PicFolder = dir();
    m_ctx->ws.Pics = namedList({"mine.jpg"});
    m_ctx->ws.Pics[0].Folder = dir();
    OpenCommands::DropPaths(*m_ctx, {other + "a.jpg", other + "notes.txt", other + "b.TIF"});
    QCOMPARE(m_ctx->ws.PicFolder, other);
    QCOMPARE(fileNames(m_ctx->ws.Pics), (QStringList {"mine.jpg", "a.jpg", "b.TIF"}));
    QCOMPARE(m_ctx->ws.Pics[0].Folder, dir());
    QCOMPARE(m_ctx->ws.Pics[1].Folder, other);
    QCOMPARE(m_ctx->ws.Pics[2].SeqNo, 1); // its place among the accepted files
    QVERIFY(m_ctx->ws.DataChanged);
    QCOMPARE(m_window->statusText, QString());
}

void tst_OpenCommands::dropDuringRunIgnored()
{
    QVERIFY(testpics::jpeg(dir("a.jpg")));
    m_window->setStatus(QStringLiteral("earlier"));
    auto run = m_ctx->guard.tryStart();
    OpenCommands::DropPaths(*m_ctx, {dir("a.jpg")});
    QCOMPARE(m_ctx->ws.Pics, PicLists::freshList());
    QCOMPARE(m_window->statusText, QStringLiteral("earlier"));
}

// A fresh thumbnail where the original is there; the old one where it is gone; none where it no
// longer decodes.
void tst_OpenCommands::rebuild()
{
    const QString shoot = mkdir("shoot");
    QVERIFY(testpics::jpeg(shoot + "a.jpg", 1));
    QVERIFY(testpics::jpeg(shoot + "b.jpg", 2));
    QVERIFY(testpics::jpeg(shoot + "c.jpg", 3));
    OpenCommands::OpenPath(*m_ctx, dir("shoot"));
    PicList before = m_ctx->ws.Pics;
    QCOMPARE(before.size(), 3);
    auto at = [&](const QString &name) { return int(fileNames(m_ctx->ws.Pics).indexOf(name)); };
    QVERIFY(testpics::jpeg(shoot + "a.jpg", 40)); // a new picture under the same name
    QVERIFY(QFile::remove(shoot + "b.jpg"));
    QVERIFY(testpics::junk(shoot + "c.jpg"));
    m_window->statuses.clear();
    m_window->refreshes = 0;
    m_ctx->ws.DataChanged = false;
    m_prompter->answers << true;
    OpenCommands::MnFileUData(*m_ctx);
    QCOMPARE(m_prompter->shown.last().text, QStringLiteral("是否更新小图?"));

    QVERIFY(m_ctx->ws.Pics[at("a.jpg")].Thumb.size() > 100);
    QVERIFY(m_ctx->ws.Pics[at("a.jpg")].Thumb != before[at("a.jpg")].Thumb);
    QCOMPARE(m_ctx->ws.Pics[at("b.jpg")].Thumb, before[at("b.jpg")].Thumb);
    QVERIFY(m_ctx->ws.Pics[at("c.jpg")].Thumb.isEmpty());
    QCOMPARE(m_window->statuses.size(), 2);
    QVERIFY(m_window->progress.size() == 3); // the opening's import only: the rebuild shows none
    QVERIFY(m_ctx->ws.DataChanged);
    QCOMPARE(m_window->refreshes, 1);
    for (int i = 0; i < 3; ++i) { // nothing else of the records changes
        PicRecord a = m_ctx->ws.Pics[i], b = before[i];
        a.Thumb = b.Thumb = {};
        QCOMPARE(a, b);
    }
}

void tst_OpenCommands::rebuildCancelled()
{
    QVERIFY(testpics::jpeg(dir("a.jpg")));
    m_ctx->ws.Pics = namedList({"a.jpg"});
    m_ctx->ws.Pics[0].Folder = dir();
    m_prompter->answers << false;
    OpenCommands::MnFileUData(*m_ctx);
    QVERIFY(m_ctx->ws.Pics[0].Thumb.isNull());
    QVERIFY(!m_ctx->ws.DataChanged);
}

void tst_OpenCommands::protectedFile_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("right password") << "Secret" << false << true << QStringList();
    QTest::newRow("other letter case") << "secret" << false << false << QStringList {"密码不正确"};
    QTest::newRow("wrong password") << "guess" << false << false << QStringList {"密码不正确"};
    QTest::newRow("empty entry") << "" << false << false << QStringList();
    QTest::newRow("cancelled") << "" << true << false << QStringList();
}

// Opening a folder whose data file has a password: the prompt shows and nothing is loaded before
// it; the right password is loaded at the activation; any other end of the prompt keeps the
// workspace as it was, folder, data-file name and file password included.
void tst_OpenCommands::protectedFile()
{
    QFETCH(QString, typed);
    QFETCH(bool, cancel);
    QFETCH(bool, loads);
    QFETCH(QStringList, messages);
    const QString locked = protectedFolder(QStringLiteral("Secret"));
    const QString current = mkdir("current");
    m_ctx->ws.PicFolder = current;
    m_ctx->ws.Pics = namedList({"mine.jpg"});
    m_ctx->win.FilePassword = QStringLiteral("old");
    m_window->setStatus(QStringLiteral("earlier"));
    m_window->onPasswordDialog = [&] {
        QCOMPARE(m_ctx->ws.PicFolder, locked); // the prompt names the protected file
        QCOMPARE(fileNames(m_ctx->ws.Pics), QStringList {"mine.jpg"});
        if (cancel)
            DataPassword::LoginCancel(*m_ctx);
        else
            DataPassword::LoginOk(*m_ctx, typed, [] { QFAIL("not in change mode"); });
    };
    OpenCommands::OpenPath(*m_ctx, locked);
    QCOMPARE(m_window->passwordDialogs, 1);
    QCOMPARE(m_prompter->messages(), messages);
    QCOMPARE(m_window->statusText, QStringLiteral("earlier")); // not cleared after the prompt

    OpenCommands::LoadEnteredPassword(*m_ctx); // the window's activation
    if (loads) {
        QCOMPARE(m_ctx->ws.PicFolder, locked);
        QCOMPARE(m_ctx->win.FilePassword, QStringLiteral("Secret"));
        QCOMPARE(fileNames(m_ctx->ws.Pics), (QStringList {"p1.jpg", "p2.jpg"}));
    } else {
        QCOMPARE(m_ctx->ws.PicFolder, current);
        QCOMPARE(m_ctx->ws.DataFileName, QStringLiteral("Photodata.qbz"));
        QCOMPARE(m_ctx->win.FilePassword, QStringLiteral("old"));
        QCOMPARE(fileNames(m_ctx->ws.Pics), QStringList {"mine.jpg"});
    }
    QVERIFY(!m_ctx->win.PwdChangeMode);
}

// After a cancelled prompt, saving writes the list shown into its own folder: the protected file
// stays as it was. The same for a data file opened by its path, whose name is put back too.
void tst_OpenCommands::saveAfterCancelledPromptKeepsProtectedFile()
{
    const QString locked = protectedFolder(QStringLiteral("Secret"));
    QVERIFY(QFile::rename(locked + "Photodata.qbz", locked + "Menu.qbz"));
    const QByteArray lockedBytes = contents(locked + "Menu.qbz");
    const QString current = mkdir("current");
    QVERIFY(testpics::jpeg(current + "mine.jpg"));
    OpenCommands::OpenPath(*m_ctx, current);
    m_window->onPasswordDialog = [&] { DataPassword::LoginCancel(*m_ctx); };
    OpenCommands::OpenPath(*m_ctx, locked + "Menu.qbz");
    QCOMPARE(m_ctx->ws.DataFileName, QStringLiteral("Photodata.qbz"));
    QCOMPARE(m_ctx->ws.PicFolder, current);
    m_ctx->ws.Pics[0].NewName = QStringLiteral("红烧肉");
    SaveSZModule::SavePicData(m_ctx->ws);
    QVERIFY(!m_ctx->ws.DataChanged);
    QCOMPARE(contents(locked + "Menu.qbz"), lockedBytes);
    WorkspaceState check;
    check.PicFolder = current;
    QString none;
    SaveSZModule::LoadPicData(check, none);
    QCOMPARE(check.Pics[0].NewName, QStringLiteral("红烧肉"));
}

// Every record keeps its folder's path in the data file, in code page 936. "Café" is held: the
// folder opens and its records find their originals after a restart. "Crème brûlée" is not: the
// data file would give the records back the path "Crème br?lée/", where the renaming finds no
// original; such a folder is refused, however it is opened, with a message naming it.
void tst_OpenCommands::folderPathTheDataFileCannotHold_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the open menu") << "menu";
    QTest::newRow("its path") << "path";
    QTest::newRow("its data file") << "data file";
    QTest::newRow("a drop of the folder") << "drop folder";
    QTest::newRow("a drop of its pictures") << "drop files";
}

void tst_OpenCommands::folderPathTheDataFileCannotHold()
{
    QFETCH(QString, how);
    const QString cafe = mkdir(QStringLiteral("Café"));
    QVERIFY(testpics::jpeg(cafe + "a.jpg", 1));
    OpenCommands::OpenPath(*m_ctx, cafe);
    QCOMPARE(m_ctx->ws.Pics.size(), 1);
    WorkspaceState reread;
    reread.PicFolder = cafe;
    QString none;
    SaveSZModule::LoadPicData(reread, none);
    QCOMPARE(reread.Pics.at(0).Folder, cafe);

    const QString bad = mkdir(QStringLiteral("Crème brûlée"));
    QVERIFY(testpics::jpeg(bad + "b.jpg", 2));
    if (how == QLatin1String("data file")) {
        WorkspaceState there;
        there.PicFolder = bad;
        there.Pics = namedList({"b.jpg"});
        there.Pics[0].Folder = bad;
        SaveSZModule::SavePicData(there);
        SaveSZModule::LoadPicData(there, none);
        QCOMPARE(there.Pics.at(0).Folder, QStringLiteral("%1Crème br?lée/").arg(dir())); // what it gives back
    }
    const PicList before = m_ctx->ws.Pics;
    m_prompter->shown.clear();
    if (how == QLatin1String("menu")) {
        m_prompter->folders << dir(QStringLiteral("Crème brûlée"));
        OpenCommands::MnFileOpen(*m_ctx);
    } else if (how == QLatin1String("path")) {
        OpenCommands::OpenPath(*m_ctx, bad);
    } else if (how == QLatin1String("data file")) {
        OpenCommands::OpenPath(*m_ctx, bad + "Photodata.qbz");
    } else if (how == QLatin1String("drop folder")) {
        OpenCommands::DropPaths(*m_ctx, {dir(QStringLiteral("Crème brûlée"))});
    } else {
        OpenCommands::DropPaths(*m_ctx, {bad + "b.jpg"});
    }
    const QStringList messages = m_prompter->messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith(QStringLiteral("文件夹路径含有数据文件无法保存的字符")), qPrintable(messages[0]));
    QVERIFY2(messages[0].contains(QStringLiteral("Crème brûlée")), qPrintable(messages[0]));
    QCOMPARE(m_ctx->ws.PicFolder, cafe);
    QCOMPARE(m_ctx->ws.Pics, before);
    QCOMPARE(QFileInfo::exists(bad + "Photodata.qbz"), how == QLatin1String("data file"));
}

// The start-up case of a relative name: the program started in a folder holding a protected data
// file, opened by its bare name, a wrong password, then Ctrl+S. No folder is open then, and the
// protected file stays as it was; with the right password the workspace is the file's own folder.
void tst_OpenCommands::relativeNameWrongPasswordThenSave()
{
    const QString locked = protectedFolder(QStringLiteral("Secret"));
    const QByteArray lockedBytes = contents(locked + "Photodata.qbz");
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(locked));
    m_window->onPasswordDialog = [&] { DataPassword::LoginOk(*m_ctx, QStringLiteral("guess"), [] {}); };
    OpenCommands::OpenPath(*m_ctx, QStringLiteral("Photodata.qbz"));
    OpenCommands::LoadEnteredPassword(*m_ctx);
    m_ctx->ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(*m_ctx);
    const QByteArray after = contents(locked + "Photodata.qbz");

    m_window->onPasswordDialog = [&] { DataPassword::LoginOk(*m_ctx, QStringLiteral("Secret"), [] {}); };
    OpenCommands::OpenPath(*m_ctx, QStringLiteral("Photodata.qbz"));
    OpenCommands::LoadEnteredPassword(*m_ctx);
    QVERIFY(QDir::setCurrent(cwd));
    QCOMPARE(after, lockedBytes);
    QCOMPARE(m_ctx->ws.PicFolder, locked);
    QCOMPARE(fileNames(m_ctx->ws.Pics), (QStringList {"p1.jpg", "p2.jpg"}));
}

// An older save killed half way left the workspace under "Photodata.qbz.tmp" and no data file (or
// a cut one): opening the folder says so and loads that copy instead of importing the folder, and
// the next save puts the data file back and removes the copy.
void tst_OpenCommands::folderWithOnlyTheTmpCopy()
{
    const QString shoot = mkdir("shoot");
    QVERIFY(testpics::jpeg(shoot + "a.jpg"));
    QVERIFY(testpics::jpeg(shoot + "new.jpg", 5));
    WorkspaceState s;
    s.PicFolder = shoot;
    s.Pics = namedList({"a.jpg", "renamed.jpg"});
    s.Pics[1].RenamedTo = QStringLiteral("宫保鸡丁");
    SaveSZModule::SavePicData(s);
    QVERIFY(QFile::rename(shoot + "Photodata.qbz", shoot + "Photodata.qbz.tmp"));

    OpenCommands::OpenPath(*m_ctx, shoot);
    QCOMPARE(m_prompter->messages(),
             QStringList {QStringLiteral("没有找到数据文件,已读取上次保存前的副本: Photodata.qbz.tmp")});
    QCOMPARE(fileNames(m_ctx->ws.Pics), (QStringList {"a.jpg", "renamed.jpg"}));
    QCOMPARE(m_ctx->ws.Pics[1].RenamedTo, QStringLiteral("宫保鸡丁"));
    QVERIFY(!QFile::exists(shoot + "Photodata.qbz"));

    SaveCommands::MnFileSaveData_Click(*m_ctx);
    QVERIFY(QFile::exists(shoot + "Photodata.qbz"));
    QVERIFY(!QFile::exists(shoot + "Photodata.qbz.tmp"));
}

// A "Photodata.qbz.tmp" an older crash left beside a good data file: once the workspace was saved,
// or its data file deleted with "删除数据", opening the folder never brings that older workspace
// back; it imports the folder afresh.
void tst_OpenCommands::oldTmpNeverBringsAWorkspaceBack_data()
{
    QTest::addColumn<bool>("saveFirst");
    QTest::newRow("saved, then 删除数据") << true;
    QTest::newRow("删除数据 only") << false;
}

void tst_OpenCommands::oldTmpNeverBringsAWorkspaceBack()
{
    QFETCH(bool, saveFirst);
    const QString shoot = mkdir("shoot");
    QVERIFY(testpics::jpeg(shoot + "a.jpg"));
    QVERIFY(testpics::jpeg(shoot + "b.jpg", 5));
    WorkspaceState old;
    old.PicFolder = shoot;
    old.Pics = namedList({"old1.jpg", "old2.jpg", "old3.jpg"});
    SaveSZModule::SavePicData(old);
    QVERIFY(QFile::rename(shoot + "Photodata.qbz", shoot + "Photodata.qbz.tmp"));

    OpenCommands::OpenPath(*m_ctx, shoot); // no data file, but the .tmp: the older workspace
    QCOMPARE(fileNames(m_ctx->ws.Pics), (QStringList {"old1.jpg", "old2.jpg", "old3.jpg"}));
    m_ctx->ws.Pics = namedList({"a.jpg", "b.jpg"});
    if (saveFirst) {
        m_ctx->ws.DataChanged = true;
        SaveCommands::MnFileSaveData_Click(*m_ctx);
        QVERIFY(!m_ctx->ws.DataChanged);
    } else {
        // The window's own copy into its folder ("数据另存为"): a data file it wrote, which
        // "删除数据" may delete.
        m_prompter->folders << shoot;
        SaveCommands::MnFileSaveDataAs_Click(*m_ctx);
        QVERIFY(QFile::exists(shoot + "Photodata.qbz"));
    }
    m_prompter->answers << true;
    DeleteCommands::MnFileDelData_Click(*m_ctx);
    QVERIFY(!QFile::exists(shoot + "Photodata.qbz"));
    QVERIFY(!QFile::exists(shoot + "Photodata.qbz.tmp"));

    const int shown = int(m_prompter->messages().size());
    OpenCommands::OpenPath(*m_ctx, shoot);
    QCOMPARE(fileNames(m_ctx->ws.Pics), (QStringList {"a.jpg", "b.jpg"}));
    QCOMPARE(m_prompter->messages().size(), shown); // imported, nothing read from a copy
}

// The first save of a new folder fails (the disk is full): the list stays marked changed, so
// closing the window asks before the import is lost.
void tst_OpenCommands::firstSaveFailingKeepsListChanged()
{
    SmallTmpfs fs(512 * 1024);
    SKIP_UNLESS_MOUNTED(fs);
    for (int i = 0; i < 4; ++i)
        QVERIFY(testpics::jpeg(fs.path() + QStringLiteral("p%1.jpg").arg(i), i));
    QVERIFY(fs.fill());
    QVERIFY(!m_ctx->ws.DataChanged);
    OpenCommands::OpenPath(*m_ctx, fs.path());
    QCOMPARE(fileNames(m_ctx->ws.Pics), (QStringList {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"}));
    QVERIFY(!QFile::exists(fs.path() + "Photodata.qbz"));
    QVERIFY(m_ctx->ws.DataChanged);
    QCOMPARE(m_prompter->messages(), QStringList {"数据文件没有保存成功(磁盘已满): Photodata.qbz"});

    // With room again, Ctrl+S writes it and the list is saved.
    QVERIFY(QFile::remove(fs.path() + "filler"));
    SaveCommands::MnFileSaveData_Click(*m_ctx);
    QVERIFY(!m_ctx->ws.DataChanged);
    QVERIFY(QFile::exists(fs.path() + "Photodata.qbz"));
}

QTEST_MAIN(tst_OpenCommands)
#include "tst_opencommands.moc"
