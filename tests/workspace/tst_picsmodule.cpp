// Importing pictures into NewPics: the records and what the operator sees, on real JPEG, TIFF and
// PSD files; the pool of workers gives what one worker gives; an import asked for inside an import
// is refused.
#include "hostilepictures.h"
#include "picturefiles.h"
#include "recordingwindow.h"

#include "imaging/decodebudget.h"
#include "imaging/showpicmodule.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/filesz.h"
#include "workspace/opencommands.h"
#include "workspace/parallelthumbs.h"
#include "workspace/picsmodule.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <memory>

class tst_PicSModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void folderWithUndecodablePsd();
    void textFilesOnly();
    void namesThatAreNotUtf8AreNamedNotImported();
    void namesTheDataFileCannotHoldAreNamedNotImported();
    void filesWithoutRecordAreNamed_data();
    void filesWithoutRecordAreNamed();
    void picturesTooLargeAreNamed_data();
    void picturesTooLargeAreNamed();
    void missingFolder();
    void extensionsInAnyCase();
    void poolGivesWhatOneWorkerGives_data();
    void poolGivesWhatOneWorkerGives();
    void listOfNames();
    void thumbRecord();
    void importInsideImportIsRefused();
    void eventsHandledWhileWorkersRun();
    void largeFolderShowsFewerStepsAndTheLast();

private:
    QString dir(const QString &name = {}) const { return m_dir->path() + QLatin1Char('/') + name; }
    void newContext()
    {
        m_window = std::make_unique<RecordingWindow>();
        m_ctx = std::make_unique<WorkspaceContext>(*m_window);
    }

    QTemporaryDir m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingWindow> m_window;
    std::unique_ptr<WorkspaceContext> m_ctx;
    std::unique_ptr<platform::ScriptedPrompter> m_prompter;
};

void tst_PicSModule::initTestCase()
{
    platform::setSettingsFolder(m_settings.path());
    testpics::standardThumbnails();
}

void tst_PicSModule::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_prompter.reset(); // the old one puts its predecessor back first
    m_prompter = std::make_unique<platform::ScriptedPrompter>();
    ParallelThumbs::setWorkerCount(0);
    newContext();
}

void tst_PicSModule::cleanup()
{
    QVERIFY(!m_ctx->guard.busy());
    QVERIFY2(m_prompter->shown.isEmpty(), "no import shows a message");
}

// a.jpg, b.psd that does not decode and c.tif: two records numbered by their place in the listing,
// "读取缩略图失败" while the PSD is worked on, and the caption counting all three.
void tst_PicSModule::folderWithUndecodablePsd()
{
    QVERIFY(testpics::jpeg(dir("a.jpg")));
    QVERIFY(testpics::junk(dir("b.psd")));
    QVERIFY(testpics::tiff(dir("c.tif")));
    const QStringList listed = *FileSZModule::ListFolderFiles(dir(), FileSZModule::PictureExtensions);
    QCOMPARE(listed.size(), 3);
    m_ctx->ws.PicFolder = dir();

    PicSModule::ReadFolderPics(*m_ctx, dir());

    const PicList &np = m_ctx->ws.NewPics;
    QCOMPARE(np.size(), 2);
    QStringList expectedStatuses;
    int k = 0;
    for (int i = 0; i < listed.size(); ++i) {
        const bool psd = listed[i] == QLatin1String("b.psd");
        expectedStatuses << (psd ? QStringLiteral("读取缩略图失败") : QStringLiteral("读取缩略图成功"));
        if (psd)
            continue;
        const PicRecord &r = np[k++];
        QCOMPARE(r.SeqNo, i);
        QCOMPARE(r.FileName, listed[i]);
        QCOMPARE(r.Folder, dir());
        QCOMPARE(r.FileMD5, testpics::md5Of(dir(listed[i])));
        QCOMPARE(r.Valid, QStringLiteral("1"));
        QCOMPARE(r.Index, 0);
        QVERIFY(r.Thumb.size() > 100);
        PicRecord rest = r;
        rest.SeqNo = 0;
        rest.FileName.clear();
        rest.Thumb.clear();
        rest.Valid.clear();
        rest.Folder.clear();
        rest.FileMD5.clear();
        QCOMPARE(rest, PicRecord()); // NewName, ClassName, header fields and the rest empty
    }
    QCOMPARE(m_window->statuses, expectedStatuses);
    QCOMPARE(m_window->captions.last(), QStringLiteral("Tavrinshel  总 3 第 3"));
    QCOMPARE(m_window->progress, (QList<QPair<qint32, qint32>> {{3, 1}, {3, 2}, {3, 3}}));
    QCOMPARE(m_prompter->messages(), QStringList {PicSModule::undecodableMessage({"b.psd"})});
    m_prompter->shown.clear();
}

// Every file that is there and gets no record is named after the import, in one message, with
// why: too large (for the decode budget, a container's real picture, or Qt's own allocation
// limit), not decodable (empty, a header only, broken, a TIFF whose tiles are missing), of a
// format not supported (ICNS, whose pictures cannot be costed ahead), or a JPEG of too many scans
// for its size.
void tst_PicSModule::filesWithoutRecordAreNamed()
{
    QFETCH(int, how);
    QVERIFY(testpics::jpeg(dir("a_ok.jpg")));
    QVERIFY(testpics::bytes(dir("b_empty.jpg"), {}));
    QByteArray jpeg;
    {
        QVERIFY(testpics::jpeg(dir("whole.jpeg.part")));
        QFile f(dir("whole.jpeg.part"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        jpeg = f.readAll();
    }
    QVERIFY(testpics::bytes(dir("c_header_only.jpg"), jpeg.left(20)));
    QVERIFY(testpics::bytes(dir("d_broken_png.jpg"), hostile::pngZeros(300, 300, 2).left(33)));
    QVERIFY(testpics::bytes(dir("e_icns.jpg"), QByteArray("icns\0\0\0\x10it32\0\0\0\x08", 16)));
    QVERIFY(hostile::write(dir("f_ico_bomb.jpg"), hostile::icoHolding(hostile::pngZeros(3000, 3000, 6))));
    QVERIFY(hostile::write(dir("g_qt_limit.tif"), hostile::pngZeros(1200, 1200, 0)));
    QVERIFY(testpics::jpeg(dir("h_ok.jpg"), 3));
    QVERIFY(hostile::write(dir("i_tiles_missing.tif"), hostile::tiffSharedData(QSize(4096, 4096), 256, 3, 100)));
    // Progressive JPEGs of 640 x 480: 110 scans is little work (read), 140,000 too much (1.7 MB).
    QVERIFY(hostile::write(dir("j_many_scans.jpg"), hostile::jpegManyScans(640, 480, 139999)));
    QVERIFY(hostile::write(dir("k_110_scans.jpg"), hostile::jpegManyScans(640, 480, 109)));
    // A cap of 48 MB refuses the icon's 3000 x 3000 PNG (about 72 MB decoded) though its directory
    // announces 256 x 256; Qt's own limit of 1 MB refuses the grey PNG (1.4 MB, decoded whole),
    // which the budget lets through. The TIFF whose tiles are missing would be refused too were
    // it decoded whole (112 MB).
    DecodeBudget::setLimits({48 * 1024 * 1024, 48 * 1024 * 1024});
    QImageReader::setAllocationLimit(1);
    m_ctx->ws.PicFolder = dir();
    if (how == 1)
        PicSModule::ReadFolderPics(*m_ctx, dir(), PicSModule::UnreadableNames::OnStatusLine);
    else
        PicSModule::ReadFolderPics(*m_ctx, dir());
    QImageReader::setAllocationLimit(ShowPicModule::decoderAllocationLimitMB());
    DecodeBudget::setLimits({});
    QStringList got;
    for (const PicRecord &r : std::as_const(m_ctx->ws.NewPics))
        got << r.FileName;
    QCOMPARE(got, (QStringList {"a_ok.jpg", "h_ok.jpg", "k_110_scans.jpg"}));
    const QStringList tooLarge {"f_ico_bomb.jpg", "g_qt_limit.tif"};
    const QStringList undecodable {"b_empty.jpg", "c_header_only.jpg", "d_broken_png.jpg", "i_tiles_missing.tif"};
    const QStringList notSupported {"e_icns.jpg"};
    const QStringList tooManyScans {"j_many_scans.jpg"};
    if (how == 1) {
        QVERIFY(m_prompter->shown.isEmpty());
        QCOMPARE(m_window->statusText, QStringLiteral("图片太大: f_ico_bomb.jpg (共 2 个)  "
                                                      "图片无法解码: b_empty.jpg (共 4 个)  "
                                                      "图片格式不受支持: e_icns.jpg (共 1 个)  "
                                                      "图片扫描次数太多: j_many_scans.jpg (共 1 个)"));
    } else {
        QCOMPARE(m_prompter->messages(),
                 QStringList {PicSModule::noRecordMessage(tooLarge, undecodable, notSupported, tooManyScans)});
        QVERIFY(m_prompter->messages()[0].endsWith(PicSModule::notSupportedMessage(notSupported) + "\n\n"
                                                   + PicSModule::tooManyScansMessage(tooManyScans)));
        m_prompter->shown.clear();
    }
}

void tst_PicSModule::filesWithoutRecordAreNamed_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("in a message") << 0;
    QTest::newRow("on the status line") << 1;
}

// A picture whose name was written in GBK is left out of the import and named, bytes escaped,
// in one message after it; the others are imported as usual.
void tst_PicSModule::namesThatAreNotUtf8AreNamedNotImported()
{
    QVERIFY(testpics::jpeg(dir("a.jpg")));
    const QByteArray gbkName = QByteArray("\xB2\xCB\xB5\xA5.jpg"); // 菜单.jpg in GBK
    const QByteArray path = QFile::encodeName(dir()) + gbkName;
    QVERIFY(testpics::jpeg(dir("tmp.jpg")));
    QVERIFY(std::rename(QFile::encodeName(dir("tmp.jpg")).constData(), path.constData()) == 0);
    m_ctx->ws.PicFolder = dir();
    PicSModule::ReadFolderPics(*m_ctx, dir());
    QCOMPARE(m_ctx->ws.NewPics.size(), 1);
    QCOMPARE(m_ctx->ws.NewPics[0].FileName, QStringLiteral("a.jpg"));
    QCOMPARE(m_prompter->messages().size(), 1);
    QVERIFY2(m_prompter->messages()[0].contains(QStringLiteral("\\xB2\\xCB\\xB5\\xA5.jpg")),
             qPrintable(m_prompter->messages()[0]));
    m_prompter->shown.clear();

    // The auto-read names them on the status line, without a message box.
    PicSModule::ReadFolderPics(*m_ctx, dir(), PicSModule::UnreadableNames::OnStatusLine);
    QCOMPARE(m_ctx->ws.NewPics.size(), 1);
    QVERIFY(m_prompter->shown.isEmpty());
    QVERIFY2(m_window->statusText.contains(QStringLiteral("\\xB2\\xCB\\xB5\\xA5.jpg")), qPrintable(m_window->statusText));

    QStringList many;
    for (int i = 0; i < 25; ++i)
        many << QStringLiteral("n%1.jpg").arg(i);
    const QString text = PicSModule::unreadableNamesMessage(many);
    QVERIFY(text.contains(QStringLiteral("n19.jpg")));
    QVERIFY(!text.contains(QStringLiteral("n20.jpg")));
    QVERIFY(text.endsWith(QStringLiteral("共 25 个")));
}

// Names holding characters outside code page 936 would come back from the data file as other
// names ("crème_br?lée.jpg") that no file has: they are left out of the import and named after it,
// beside those that are not UTF-8; names the code page holds (Café, 宫保鸡丁) are imported.
void tst_PicSModule::namesTheDataFileCannotHoldAreNamedNotImported()
{
    const QStringList kept{QStringLiteral("Café.jpg"), QStringLiteral("宫保鸡丁.jpg")};
    const QStringList left{QStringLiteral("crème_brûlée.jpg"), QStringLiteral("라면.jpg"),
                           QStringLiteral("Soup\U0001F35C.jpg")};
    int seed = 1;
    for (const QString &name : kept + left)
        QVERIFY(testpics::jpeg(dir(name), seed++));
    QVERIFY(testpics::jpeg(dir("tmp.jpg")));
    const QByteArray gbkPath = QFile::encodeName(dir()) + QByteArray("\xB2\xCB\xB5\xA5.jpg");
    QVERIFY(std::rename(QFile::encodeName(dir("tmp.jpg")).constData(), gbkPath.constData()) == 0);
    m_ctx->ws.PicFolder = dir();

    PicSModule::ReadFolderPics(*m_ctx, dir());
    QStringList imported;
    for (const PicRecord &r : m_ctx->ws.NewPics)
        imported << r.FileName;
    QCOMPARE(imported, kept);
    QCOMPARE(m_ctx->ws.NewPics[1].SeqNo, 1);
    QCOMPARE(m_prompter->messages().size(), 1);
    const QString message = m_prompter->messages()[0];
    QVERIFY2(message.contains(QStringLiteral("\\xB2\\xCB\\xB5\\xA5.jpg")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("数据文件无法保存")), qPrintable(message));
    for (const QString &name : left)
        QVERIFY2(message.contains(name), qPrintable(message));
    m_prompter->shown.clear();

    // The auto-read names them on the status line.
    PicSModule::ReadFolderPics(*m_ctx, dir(), PicSModule::UnreadableNames::OnStatusLine);
    QCOMPARE(m_ctx->ws.NewPics.size(), 2);
    QVERIFY(m_prompter->shown.isEmpty());
    QVERIFY2(m_window->statusText.contains(QStringLiteral("\\xB2\\xCB\\xB5\\xA5.jpg"))
                 && m_window->statusText.contains(QStringLiteral("共 3 个")),
             qPrintable(m_window->statusText));

    // Dropped files (an import of given names) too.
    PicSModule::ReadListPics(*m_ctx, {left.at(1), kept.at(1)});
    QCOMPARE(m_ctx->ws.NewPics.size(), 1);
    QCOMPARE(m_ctx->ws.NewPics[0].FileName, kept.at(1));
    QCOMPARE(m_prompter->messages().size(), 1);
    QVERIFY2(m_prompter->messages()[0].contains(left.at(1)), qPrintable(m_prompter->messages()[0]));
    m_prompter->shown.clear();

    // A folder of such names only imports nothing, like a folder without pictures.
    QTemporaryDir only;
    QVERIFY(testpics::jpeg(only.path() + QStringLiteral("/") + left.at(1)));
    PicSModule::ReadFolderPics(*m_ctx, only.path() + QStringLiteral("/"));
    QVERIFY(PicLists::isEmptyList(m_ctx->ws.NewPics));
    QCOMPARE(m_prompter->messages().size(), 1);
    m_prompter->shown.clear();
}

void tst_PicSModule::picturesTooLargeAreNamed_data()
{
    QTest::addColumn<int>("how"); // 0 folder, message; 1 auto-read, status line; 2 drop, message
    QTest::newRow("folder") << 0;
    QTest::newRow("auto-read") << 1;
    QTest::newRow("drop") << 2;
}

// A picture whose decode would hold more than one picture may (here a progressive JPEG's
// coefficients under a cap of 4 MB) gets no record and is named after the import; the others
// are imported as usual.
void tst_PicSModule::picturesTooLargeAreNamed()
{
    QFETCH(int, how);
    QVERIFY(testpics::jpeg(dir("a.jpg")));
    QVERIFY(hostile::write(dir("b_huge.jpg"), hostile::jpegDcOnly(2000, 2000, true)));
    QVERIFY(testpics::jpeg(dir("c.jpg"), 5));
    DecodeBudget::setLimits({4 * 1024 * 1024, 4 * 1024 * 1024});
    m_ctx->ws.PicFolder = dir();
    if (how == 2)
        PicSModule::ReadListPics(*m_ctx, {"a.jpg", "b_huge.jpg", "c.jpg"});
    else
        PicSModule::ReadFolderPics(*m_ctx, dir(), how == 1 ? PicSModule::UnreadableNames::OnStatusLine
                                                            : PicSModule::UnreadableNames::InMessage);
    DecodeBudget::setLimits({});
    QCOMPARE(m_ctx->ws.NewPics.size(), 2);
    QCOMPARE(m_ctx->ws.NewPics[0].FileName, QStringLiteral("a.jpg"));
    QCOMPARE(m_ctx->ws.NewPics[1].FileName, QStringLiteral("c.jpg"));
    QCOMPARE(m_ctx->ws.NewPics[1].SeqNo, 2);
    if (how == 1) {
        QVERIFY(m_prompter->shown.isEmpty());
        QCOMPARE(m_window->statusText, QStringLiteral("图片太大: b_huge.jpg (共 1 个)"));
    } else {
        QCOMPARE(m_prompter->messages(), QStringList {PicSModule::noRecordMessage({"b_huge.jpg"}, {})});
        QVERIFY(m_prompter->messages()[0].startsWith(PicSModule::tooLargeMessage({"b_huge.jpg"})));
        QVERIFY(m_prompter->messages()[0].endsWith(QStringLiteral("\nb_huge.jpg")));
        m_prompter->shown.clear();
    }
}

void tst_PicSModule::textFilesOnly()
{
    QVERIFY(testpics::bytes(dir("menu.txt"), "dishes"));
    QVERIFY(testpics::bytes(dir("notes.doc"), "more"));
    m_ctx->ws.NewPics = PicList(4);
    PicSModule::ReadFolderPics(*m_ctx, dir());
    QCOMPARE(m_ctx->ws.NewPics, PicLists::freshList());
    QCOMPARE(m_window->captions, QStringList {QStringLiteral("Tavrinshel  总 1 第 1")});
    QCOMPARE(m_window->progress, (QList<QPair<qint32, qint32>> {{1, 1}}));
    QVERIFY(m_window->statuses.isEmpty());
}

void tst_PicSModule::missingFolder()
{
    m_ctx->ws.NewPics = PicList(4);
    PicSModule::ReadFolderPics(*m_ctx, dir("nowhere/"));
    QCOMPARE(m_ctx->ws.NewPics, PicLists::freshList());
    QVERIFY(m_window->captions.isEmpty());
    QVERIFY(m_window->progress.isEmpty());
    QVERIFY(m_window->statuses.isEmpty());
}

void tst_PicSModule::extensionsInAnyCase()
{
    QVERIFY(testpics::jpeg(dir("UPPER.JPG"), 1));
    QVERIFY(testpics::tiff(dir("Scan.TIFF"), 2));
    QVERIFY(testpics::jpeg(dir("mixed.JpEg"), 3));
    QVERIFY(testpics::writeWith(dir("web.png"), testpics::picture(QSize(50, 50), 4), "png"));
    QVERIFY(testpics::writeWith(dir("old.bmp"), testpics::picture(QSize(50, 50), 5), "bmp"));
    PicSModule::ReadFolderPics(*m_ctx, dir());
    QStringList names;
    for (const PicRecord &r : std::as_const(m_ctx->ws.NewPics))
        names << r.FileName;
    names.sort();
    QCOMPARE(names, (QStringList {"Scan.TIFF", "UPPER.JPG", "mixed.JpEg"}));
}

void tst_PicSModule::poolGivesWhatOneWorkerGives_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("two workers") << 2;
    QTest::newRow("eight workers") << 8;
    QTest::newRow("one per core") << 0;
}

// Records, bytes included, and everything shown, in the same order.
void tst_PicSModule::poolGivesWhatOneWorkerGives()
{
    QFETCH(int, workers);
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
        switch (i % 4) {
        case 0: QVERIFY(testpics::jpeg(dir(name + ".jpg"), i, QSize(300 + i * 7, 200 + i * 3))); break;
        case 1: QVERIFY(testpics::tiff(dir(name + ".tif"), i, QSize(250 + i * 5, 300))); break;
        case 2: QVERIFY(testpics::psd(dir(name + ".psd"), i, QSize(200 + i, 150 + i))); break;
        default: QVERIFY(i % 8 == 3 ? testpics::junk(dir(name + ".jpg")) : testpics::jpeg(dir(name + ".jpeg"), i));
        }
    }
    QVERIFY(testpics::bytes(dir("readme.txt"), "x"));
    m_ctx->ws.PicFolder = dir();

    ParallelThumbs::setWorkerCount(1);
    PicSModule::ReadFolderPics(*m_ctx, dir());
    const PicList single = m_ctx->ws.NewPics;
    const RecordingWindow singleWindow = *m_window;

    newContext();
    m_ctx->ws.PicFolder = dir();
    ParallelThumbs::setWorkerCount(workers);
    PicSModule::ReadFolderPics(*m_ctx, dir());

    QCOMPARE(single.size(), 21);
    QCOMPARE(m_ctx->ws.NewPics, single);
    QCOMPARE(m_window->statuses, singleWindow.statuses);
    QCOMPARE(m_window->captions, singleWindow.captions);
    QCOMPARE(m_window->progress, singleWindow.progress);
    // The three junk files are named after each import, by one worker as by the pool.
    const QString named = PicSModule::undecodableMessage({"p03.jpg", "p11.jpg", "p19.jpg"});
    QCOMPARE(m_prompter->messages(), (QStringList {named, named}));
    m_prompter->shown.clear();
}

// Names of files that are gone get no record and show the failure.
void tst_PicSModule::listOfNames()
{
    QVERIFY(testpics::jpeg(dir("one.jpg"), 1));
    QVERIFY(testpics::psd(dir("two.psd"), 2));
    m_ctx->ws.PicFolder = dir();
    PicSModule::ReadListPics(*m_ctx, {"gone.jpg", "two.psd", "one.jpg"});
    const PicList &np = m_ctx->ws.NewPics;
    QCOMPARE(np.size(), 2);
    QCOMPARE(np[0].FileName, QStringLiteral("two.psd"));
    QCOMPARE(np[0].SeqNo, 1);
    QCOMPARE(np[1].FileName, QStringLiteral("one.jpg"));
    QCOMPARE(np[1].SeqNo, 2);
    QCOMPARE(m_window->statuses, (QStringList {"读取缩略图失败", "读取缩略图成功", "读取缩略图成功"}));
    QCOMPARE(m_window->captions.last(), QStringLiteral("Tavrinshel  总 3 第 3"));
}

void tst_PicSModule::thumbRecord()
{
    QVERIFY(testpics::jpeg(dir("dish.jpg"), 9));
    const PicRecord made = PicSModule::MakeThumbRecord(*m_ctx, dir("dish.jpg"));
    QVERIFY(made.Thumb.size() > 100);
    PicRecord expected;
    expected.Thumb = made.Thumb;
    expected.Valid = QStringLiteral("1");
    QCOMPARE(made, expected);
    QCOMPARE(m_window->statuses, QStringList {"读取缩略图成功"});

    QCOMPARE(PicSModule::MakeThumbRecord(*m_ctx, dir("missing.jpg")), PicRecord());
    QCOMPARE(m_window->statusText, QStringLiteral("读取缩略图失败"));
}

// Inside the progress of an import (where the window handles events): a read of new pictures, an
// auto-read tick, a drop and a direct import of another folder are all refused, and NewPics is the
// outer import's.
void tst_PicSModule::importInsideImportIsRefused()
{
    QVERIFY(testpics::jpeg(dir("a.jpg"), 1));
    QVERIFY(testpics::jpeg(dir("b.jpg"), 2));
    const QString other = dir("other/");
    QVERIFY(QDir().mkpath(other));
    QVERIFY(testpics::jpeg(other + "x.jpg", 3));
    QVERIFY(testpics::jpeg(other + "y.jpg", 4));
    QVERIFY(testpics::jpeg(other + "z.jpg", 5));
    m_ctx->ws.PicFolder = dir();
    int nested = 0;
    m_window->onShowJDT = [&](qint32, qint32) {
        if (nested++)
            return;
        QVERIFY(!OpenCommands::ReadNewPics(*m_ctx));
        m_ctx->win.AutoFolderCount = 0;
        OpenCommands::TimerAutoR(*m_ctx);
        OpenCommands::DropPaths(*m_ctx, {other + "x.jpg"});
        PicSModule::ReadFolderPics(*m_ctx, other);
        PicSModule::ReadListPics(*m_ctx, {"y.jpg"});
    };
    QVERIFY(OpenCommands::ReadNewPics(*m_ctx));
    QStringList names;
    for (const PicRecord &r : std::as_const(m_ctx->ws.NewPics))
        names << r.FileName;
    names.sort();
    QCOMPARE(names, (QStringList {"a.jpg", "b.jpg"}));
    QCOMPARE(m_ctx->ws.PicFolder, dir());
    QCOMPARE(m_window->progress.size(), 2); // the outer import's two files only
}

// While a worker builds a slow thumbnail (a 4000 x 3000 raw PSD), the window thread keeps handling
// its events: more timer events arrive than the import's own two event turns for one file give.
void tst_PicSModule::eventsHandledWhileWorkersRun()
{
    PsdFile big;
    big.columns = 4000;
    big.rows = 3000;
    big.data = QByteArray(qsizetype(3) * 4000 * 3000, char(0x60));
    QVERIFY(big.write(dir("large.psd")));
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start();
    PicSModule::ReadFolderPics(*m_ctx, dir());
    QCOMPARE(m_ctx->ws.NewPics.size(), 1);
    QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("%1 timer events during the import").arg(ticks)));
}

// A folder of more than 1,000 pictures does not show its progress for each file: here 1,001, so at
// least every second one, in order, always the first and the last; the status follows every file.
// A step between two of every second file is one the 50 ms rule added, so there are no more of
// them than 50 ms periods in the import.
void tst_PicSModule::largeFolderShowsFewerStepsAndTheLast()
{
    constexpr int n = 1001;
    constexpr int every = 2;
    QVERIFY(testpics::jpeg(dir("p0000.jpg"), 1, QSize(24, 16)));
    for (int i = 1; i < n; ++i)
        QVERIFY(QFile::copy(dir("p0000.jpg"), dir(QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0')))));
    QElapsedTimer took;
    took.start();
    PicSModule::ReadFolderPics(*m_ctx, dir());
    const qint64 periods = took.elapsed() / 50 + 1;
    QCOMPARE(m_ctx->ws.NewPics.size(), n);
    const auto &steps = m_window->progress;
    QCOMPARE(steps.first(), qMakePair(n, 1));
    QCOMPARE(steps.last(), qMakePair(n, n));
    qint64 added = 0;
    for (qsizetype k = 1; k < steps.size(); ++k) {
        QVERIFY(steps[k].second > steps[k - 1].second && steps[k].second - steps[k - 1].second <= every);
        if (steps[k].second % every != 0 && k + 1 < steps.size())
            ++added;
    }
    QVERIFY2(steps.size() >= n / every, qPrintable(QString::number(steps.size())));
    QVERIFY2(added <= periods, qPrintable(QStringLiteral("%1 steps off every second file in %2 periods of 50 ms")
                                              .arg(added)
                                              .arg(periods)));
    QCOMPARE(m_window->captions.size(), steps.size());
    QCOMPARE(m_window->caption, QStringLiteral("Tavrinshel  总 1001 第 1001"));
    QCOMPARE(m_window->statuses.size(), n);
}

QTEST_MAIN(tst_PicSModule)
#include "tst_picsmodule.moc"
