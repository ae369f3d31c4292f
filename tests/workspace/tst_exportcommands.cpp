// Thumbnail export under new and original names, and the save commands, into real folders.
#include "editfixture.h"
#include "../common/smalltmpfs.h"
#include "imaging/modulevalues.h"
#include "imaging/picdatamodule.h"
#include "platform/atomicfile.h"
#include "workspace/exportcommands.h"
#include "workspace/savecommands.h"
#include "workspace/searchcommands.h"

#include <QImageReader>
#include <QImageWriter>

#include <sys/resource.h>

using namespace editfixture;
using namespace ExportCommands;

namespace {

// Last message of each export command: kDone when everything was written, kError otherwise.
const QString kDone = QStringLiteral("完成");
const QString kError = QStringLiteral("有错误");

// The format and the colour at the centre of a picture file.
QPair<QByteArray, QRgb> look(const QString &path)
{
    QImageReader reader(path);
    // The format comes from the bytes, not the suffix, so a JPEG under a .TIF name reads as
    // "jpeg".
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    const QImage img = reader.read();
    // An unreadable file gives colour 0 instead of reading a pixel from a null image.
    return {format, img.isNull() ? 0 : img.pixel(img.width() / 2, img.height() / 2)};
}

bool near(QRgb a, QColor b)
{
    // Each channel may differ by up to 11 to allow for JPEG loss; red (255,0,0) read back as
    // (248,6,3) still passes.
    return qAbs(qRed(a) - b.red()) < 12 && qAbs(qGreen(a) - b.green()) < 12 && qAbs(qBlue(a) - b.blue()) < 12;
}

} // namespace

class tst_ExportCommands : public QObject
{
    Q_OBJECT
private slots:
    void newNamesNumbered();
    void existingFileLeftAlone();
    void originalNamesHoldJpeg();
    void originalNamesIntoPictureFolder();
    void cancelledPicker_data();
    void cancelledPicker();
    void missingNewNameStopsBeforePicker();
    void emptyList();
    void thumbnailMissingOrUnreadable_data();
    void thumbnailMissingOrUnreadable();
    void hostileNewName_data();
    void hostileNewName();
    void unwritableFolderReported();
    void fullDiskLeavesNoBrokenFile_data();
    void fullDiskLeavesNoBrokenFile();
    void fileSizeLimitReported();
    void linksAtTargetNamesNotFollowed();
    void takenTargetNames_data();
    void takenTargetNames();
    void leftoversOfKilledExportsRemoved();
    void noFolderOpenWritesNothing();
    void exportEndsSearch();
    void saveAs();
    void saveEndsSearchAndShowsFullList();
};

void tst_ExportCommands::newNamesNumbered()
{
    Workspace w;
    QDir(w.outer()).mkdir("out");
    w.add("a.jpg", "Dish").Thumb = thumbOf(Qt::red);
    w.add("b.jpg", "Dish").Thumb = thumbOf(Qt::blue);
    // Valid "0" keeps this record out of the export even though it has a new name.
    w.add("c.jpg", QStringLiteral("宫保鸡丁")).Valid = "0";
    w.prompter.folders << w.outer() + "out";
    MnOutSaveXiaoN_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    // The second "Dish" takes the number 1, giving Dish1.jpg.
    QCOMPARE(tree(w.outer() + "out"), (QStringList{"Dish.jpg", "Dish1.jpg"}));
    const auto first = look(w.outer() + "out/Dish.jpg");
    QCOMPARE(first.first, QByteArray("jpeg"));
    QVERIFY(near(first.second, Qt::red));
    QVERIFY(near(look(w.outer() + "out/Dish1.jpg").second, Qt::blue));
    // The numbered name stays in the grid, unsaved and not marked as a change.
    QCOMPARE(w.ctx.ws.Pics[1].NewName, QString("Dish1"));
    QVERIFY(!w.ctx.ws.DataChanged);
    // One progress step per record, the skipped record included: three records, three steps.
    QCOMPARE(w.win.progress.size(), 3);
}

void tst_ExportCommands::existingFileLeftAlone()
{
    Workspace w;
    QDir(w.outer()).mkdir("out");
    // A regular file at the target counts as this picture already exported; it keeps its bytes and
    // the next "Dish" still becomes Dish1.jpg.
    QVERIFY(writeFile(w.outer() + "out/Dish.jpg", "earlier"));
    w.add("a.jpg", "Dish");
    w.add("b.jpg", "Dish");
    // A trailing slash on the chosen folder gives the same result as none.
    w.prompter.folders << w.outer() + "out/";
    MnOutSaveXiaoN_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    QCOMPARE(readAll(w.outer() + "out/Dish.jpg"), QByteArray("earlier"));
    QCOMPARE(look(w.outer() + "out/Dish1.jpg").first, QByteArray("jpeg"));
}

void tst_ExportCommands::originalNamesHoldJpeg()
{
    // A thumbnail built from a real JPEG original, exported under the original's TIFF name.
    Workspace w;
    // Bounds for MakeThumbBytes, set before it reads the picture below.
    PicDataModule::ThumbW = 3000;
    PicDataModule::ThumbH = 3000;
    QImage photo(320, 240, QImage::Format_RGB32);
    photo.fill(QColor(0, 160, 0));
    // JPEG bytes under a TIFF name, so both the thumbnail and the export must go by content, not
    // suffix.
    QVERIFY(QImageWriter(w.folder() + "IMG_0012.TIF", "jpeg").write(photo));
    Surface s1, s2, s3;
    const QByteArray thumb = PicDataModule::MakeThumbBytes(w.folder() + "IMG_0012.TIF", s1, s2, s3);
    QVERIFY(!thumb.isEmpty());
    w.add("IMG_0012.TIF", {}, {}, false).Thumb = thumb;
    w.add("skip.jpg").Valid = "0";
    QDir(w.outer()).mkdir("out");
    w.prompter.folders << w.outer() + "out";
    MnOutSaveXiaoO_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    QCOMPARE(tree(w.outer() + "out"), QStringList{"IMG_0012.TIF"});
    const QByteArray bytes = readAll(w.outer() + "out/IMG_0012.TIF");
    // The file exported under the TIFF name begins with the JPEG start-of-image marker.
    QVERIFY(bytes.startsWith("\xFF\xD8\xFF"));
    const auto l = look(w.outer() + "out/IMG_0012.TIF");
    QVERIFY(near(l.second, QColor(0, 160, 0)));
    // Two records, two progress steps, though the Valid "0" one writes nothing.
    QCOMPARE(w.win.progress.size(), 2);
}

void tst_ExportCommands::originalNamesIntoPictureFolder()
{
    Workspace w;
    w.add("a.jpg");
    w.add("b.tif");
    const QStringList before = tree(w.folder());
    w.prompter.folders << w.folder();
    MnOutSaveXiaoO_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    // Exporting into the picture folder under original names finds every name taken by a regular
    // file, so nothing changes and the originals keep their bytes.
    QCOMPARE(tree(w.folder()), before);
    QCOMPARE(readAll(w.folder() + "a.jpg"), Workspace::contentOf("a.jpg"));
}

void tst_ExportCommands::cancelledPicker_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("messages");
    // With no folder queued the picker returns nothing: both exports still end with kDone, save-as
    // shows no message, and no file appears.
    QTest::newRow("new names") << 0 << QStringList{kDone};
    QTest::newRow("original names") << 1 << QStringList{kDone};
    QTest::newRow("save as") << 2 << QStringList{};
}

void tst_ExportCommands::cancelledPicker()
{
    QFETCH(int, command);
    QFETCH(QStringList, messages);
    Workspace w;
    w.add("a.jpg", "Dish");
    const QStringList before = tree(w.outer());
    if (command == 0)
        MnOutSaveXiaoN_Click(w.ctx);
    else if (command == 1)
        MnOutSaveXiaoO_Click(w.ctx);
    else
        SaveCommands::MnFileSaveDataAs_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), messages);
    QCOMPARE(tree(w.outer()), before);
    // A cancelled command leaves the new name as it was.
    QCOMPARE(w.ctx.ws.Pics[0].NewName, QString("Dish"));
}

void tst_ExportCommands::missingNewNameStopsBeforePicker()
{
    Workspace w;
    w.add("a.jpg", "Dish");
    w.add("b.jpg");
    MnOutSaveXiaoN_Click(w.ctx);
    // The record without a new name stops the command with a single message naming it, before any
    // folder is asked for.
    QCOMPARE(w.prompter.shown.size(), 1);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("此文件还没有新名字: b.jpg")});
}

void tst_ExportCommands::emptyList()
{
    Workspace w;
    // With no records the original-name export shows nothing, while the new-name export reports
    // kError.
    MnOutSaveXiaoO_Click(w.ctx);
    QVERIFY(w.prompter.shown.isEmpty());
    MnOutSaveXiaoN_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(w.prompter.shown.size(), 1);
}

void tst_ExportCommands::thumbnailMissingOrUnreadable_data()
{
    QTest::addColumn<bool>("originalNames");
    QTest::newRow("new names") << false;
    QTest::newRow("original names") << true;
}

void tst_ExportCommands::thumbnailMissingOrUnreadable()
{
    // The record after a written one never receives its picture.
    QFETCH(bool, originalNames);
    Workspace w;
    QDir(w.outer()).mkdir("out");
    w.add("a.jpg", "A").Thumb = thumbOf(Qt::red);
    w.add("b.jpg", "B").Thumb = QByteArray();
    // Records b to d carry an empty blob and two that do not decode as thumbnails; none of them is
    // written, and the command still ends with kDone.
    w.add("c.jpg", "C").Thumb = QByteArray("TBAG\x01\x00", 6);
    w.add("d.jpg", "D").Thumb = "not a thumbnail";
    w.prompter.folders << w.outer() + "out";
    if (originalNames)
        MnOutSaveXiaoO_Click(w.ctx);
    else
        MnOutSaveXiaoN_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    // Only a's picture is written, under its new or its original name.
    QCOMPARE(tree(w.outer() + "out"), QStringList{originalNames ? "a.jpg" : "A.jpg"});
}

void tst_ExportCommands::hostileNewName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("leaves the folder") << "../escaped";
    QTest::newRow("hidden") << ".Hidden";
}

void tst_ExportCommands::hostileNewName()
{
    QFETCH(QString, name);
    Workspace w;
    QDir(w.outer()).mkdir("out");
    w.add("a.jpg", "A").Selected = "1";
    w.add("b.jpg", "B");
    // The double click gives the selected record a the hostile new name, leaving b as "B".
    QVERIFY(SearchCommands::ListCM_DblClick(w.ctx, name));
    const QStringList before = tree(w.outer());
    w.prompter.folders << w.outer() + "out";
    MnOutSaveXiaoN_Click(w.ctx);
    // One unusable name stops the whole export before it writes: not even B.jpg appears, and the
    // status names the record and the count.
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(w.win.statusText, QStringLiteral("名称不能用作文件名: a.jpg (共 1 个)"));
    QCOMPARE(tree(w.outer()), before);

    // A file name that leaves the folder (a tampered data file) for the original-name export.
    w.ctx.ws.Pics[1].FileName = "../b.jpg";
    w.prompter.folders << w.outer() + "out";
    // a.jpg is a usable original name, yet nothing is written; messages accumulate, so kError now
    // appears twice.
    MnOutSaveXiaoO_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), (QStringList{kError, kError}));
    QCOMPARE(w.win.statusText, QStringLiteral("名称不能用作文件名: ../b.jpg (共 1 个)"));
    QCOMPARE(tree(w.outer()), before);
}

void tst_ExportCommands::unwritableFolderReported()
{
    // A folder that cannot hold files (its path runs through a file): nothing is written, and the
    // command does not claim it was done.
    Workspace w;
    QVERIFY(writeFile(w.outer() + "plain", "file"));
    w.add("a.jpg", "A");
    // One folder is queued per command, since each command asks for its own.
    w.prompter.folders << w.outer() + "plain/out" << w.outer() + "plain/out";
    MnOutSaveXiaoN_Click(w.ctx);
    MnOutSaveXiaoO_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), (QStringList{kError, kError}));
}

namespace {

// A workspace of count records taking part, named N00, N01, ... with thumbnails of their own.
void addNumbered(Workspace &w, int count)
{
    // Two-digit zero padding gives names like IMG_03.JPG with new name N03; the hue i*11 mod 360
    // (33 for i = 3) gives each thumbnail its own colour.
    for (int i = 0; i < count; ++i)
        w.add(QStringLiteral("IMG_%1.JPG").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("N%1").arg(i, 2, 10, QLatin1Char('0')))
            .Thumb = thumbOf(QColor::fromHsv(i * 11 % 360, 200, 200), 80, 60);
}

// Every entry of folder but those in skip: visible, and each a JPEG that decodes whole.
int wholeJpegs(const QString &folder, const QStringList &skip = {})
{
    int n = 0;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (skip.contains(name))
            continue;
        // A hidden entry is a leftover of an unfinished write and a non-JPEG or undecodable file
        // is a broken one; either makes the result -1.
        if (name.startsWith(QLatin1Char('.')) || look(folder + name).first != "jpeg" || QImage(folder + name, "jpeg").isNull())
            return -1;
        ++n;
    }
    return n;
}

} // namespace

void tst_ExportCommands::fullDiskLeavesNoBrokenFile_data()
{
    QTest::addColumn<bool>("fullFromStart");
    QTest::newRow("disk fills during the export") << false;
    QTest::newRow("disk full from the start") << true;
}

void tst_ExportCommands::fullDiskLeavesNoBrokenFile()
{
    // A real file system that fills up: what could not be written whole is not there, the export
    // says "有错误", and a rerun with room writes the rest and says "完成".
    QFETCH(bool, fullFromStart);
    // A 64 KiB file system that the 40 thumbnails cannot all fit into; the test is skipped where
    // it cannot be mounted.
    SmallTmpfs fs(64 * 1024);
    SKIP_UNLESS_MOUNTED(fs);
    if (fullFromStart)
        QVERIFY(fs.fill());
    // The filler that takes all the room is not an export and is left out of the count.
    const QStringList filler = fullFromStart ? QStringList{"filler"} : QStringList{};
    Workspace w;
    constexpr int kCount = 40;
    addNumbered(w, kCount);
    // One folder for this export and one for the rerun with room.
    w.prompter.folders << fs.path() << fs.path();
    MnOutSaveXiaoN_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    // The status names the originals of the pictures that were not written.
    QVERIFY2(w.win.statusText.startsWith(QStringLiteral("未输出, 无法写入: IMG_")), qPrintable(w.win.statusText));
    const int written = wholeJpegs(fs.path(), filler);
    // The count in the status is the pictures not written: with 12 whole files it ends "(共 28 个)".
    QVERIFY(w.win.statusText.endsWith(QStringLiteral("(共 %1 个)").arg(kCount - written)));
    QVERIFY(written >= 0);
    QVERIFY(written < kCount);
    if (fullFromStart)
        QCOMPARE(written, 0);

    QVERIFY(fs.grow(8 * 1024 * 1024));
    // The rerun uses original names, which differ from the N names, so all 40 are written beside
    // what is there: written + 40 whole files in the end.
    MnOutSaveXiaoO_Click(w.ctx);
    QCOMPARE(w.prompter.messages().last(), kDone);
    QCOMPARE(wholeJpegs(fs.path(), filler), written + kCount);
}

void tst_ExportCommands::fileSizeLimitReported()
{
    // A file-size limit fails each write (EFBIG) instead of ending the process.
    Workspace w;
    addNumbered(w, 6);
    QDir(w.outer()).mkdir("out");
    w.prompter.folders << w.outer() + "out" << w.outer() + "out";
    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 300;
    // Limits any file this process writes to 300 bytes.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    MnOutSaveXiaoN_Click(w.ctx);
    MnOutSaveXiaoO_Click(w.ctx);
    // Restored before the comparisons, so a failing QCOMPARE, which returns from the test, cannot
    // leave the limit in place for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    QCOMPARE(w.prompter.messages(), (QStringList{kError, kError}));
    // Neither export left a file in the folder.
    QCOMPARE(tree(w.outer() + "out"), QStringList());
}

void tst_ExportCommands::linksAtTargetNamesNotFollowed()
{
    Workspace w;
    QDir(w.outer()).mkdir("out");
    QDir(w.outer()).mkdir("elsewhere");
    QVERIFY(writeFile(w.outer() + "elsewhere/victim.jpg", "outside"));
    // Dish.jpg becomes a link to an existing file, Soup.jpg a link to a file that does not exist
    // yet.
    QVERIFY(QFile::link(w.outer() + "elsewhere/victim.jpg", w.outer() + "out/Dish.jpg"));
    QVERIFY(QFile::link(w.outer() + "elsewhere/planted.jpg", w.outer() + "out/Soup.jpg"));
    w.add("a.jpg", "Dish");
    w.add("b.jpg", "Soup");
    w.add("c.jpg", "Rice");
    w.prompter.folders << w.outer() + "out";
    MnOutSaveXiaoN_Click(w.ctx);
    // The two pictures were not exported: said so, by name.
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(w.win.statusText, QStringLiteral("未输出, 目标名已被占用: a.jpg, b.jpg (共 2 个)"));
    // The dangling link did not bring planted.jpg into being, and victim.jpg keeps its bytes.
    QCOMPARE(tree(w.outer() + "elsewhere"), QStringList{"victim.jpg"});
    QCOMPARE(readAll(w.outer() + "elsewhere/victim.jpg"), QByteArray("outside"));
    // Rice, whose name is free, is still written.
    QCOMPARE(look(w.outer() + "out/Rice.jpg").first, QByteArray("jpeg"));
}

void tst_ExportCommands::takenTargetNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("originalNames");
    QTest::addColumn<QString>("message");
    // Each kind of entry is tried under both the new-name and the original-name export.
    for (const bool original : {false, true}) {
        const char *way = original ? "original names: " : "new names: ";
        QTest::addRow("%ssymlink to a file", way) << "link" << original << kError;
        QTest::addRow("%sdangling symlink", way) << "dangling" << original << kError;
        QTest::addRow("%sfolder", way) << "folder" << original << kError;
        // A regular file of that name is an earlier export of the picture: left alone.
        QTest::addRow("%sregular file", way) << "file" << original << kDone;
    }
}

void tst_ExportCommands::takenTargetNames()
{
    // Whatever holds a target name is left as it is; only a regular file counts as the picture
    // exported already, anything else makes the export name the picture and end with "有错误".
    QFETCH(QString, kind);
    QFETCH(bool, originalNames);
    QFETCH(QString, message);
    Workspace w;
    w.add("a.jpg", "Dish");
    w.add("b.jpg", "Soup");
    const QString out = w.outer() + "out/";
    QDir(w.outer()).mkdir("out");
    QVERIFY(writeFile(w.outer() + "other.jpg", "outside"));
    // The first record's target name in the chosen mode.
    const QString taken = out + (originalNames ? "a.jpg" : "Dish.jpg");
    if (kind == "link")
        QVERIFY(QFile::link(w.outer() + "other.jpg", taken));
    else if (kind == "dangling")
        QVERIFY(QFile::link(w.outer() + "gone.jpg", taken));
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(taken));
    else
        QVERIFY(writeFile(taken, "earlier"));
    const QFileInfo before(taken);
    w.prompter.folders << out;
    if (originalNames)
        MnOutSaveXiaoO_Click(w.ctx);
    else
        MnOutSaveXiaoN_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{message});
    QCOMPARE(w.win.statusText, message == kDone ? QString() : QStringLiteral("未输出, 目标名已被占用: a.jpg (共 1 个)"));
    QCOMPARE(readAll(w.outer() + "other.jpg"), QByteArray("outside"));
    // Writing through the dangling link would have created gone.jpg.
    QVERIFY(!QFileInfo::exists(w.outer() + "gone.jpg"));
    const QFileInfo after(taken);
    // The entry keeps its kind: a link stays a link, a folder stays a folder.
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    if (kind == "file")
        QCOMPARE(readAll(taken), QByteArray("earlier"));
    // The second record's picture is written whatever holds the first one's name.
    QCOMPARE(look(out + (originalNames ? "b.jpg" : "Soup.jpg")).first, QByteArray("jpeg"));
}

void tst_ExportCommands::noFolderOpenWritesNothing()
{
    Workspace w;
    w.add("a.jpg", "A");
    w.ctx.ws.PicFolder.clear();
    QDir(w.outer()).mkdir("out");
    // Three folders are queued, one per command; none of them receives a file.
    w.prompter.folders << w.outer() + "out" << w.outer() + "out" << w.outer() + "out";
    MnOutSaveXiaoN_Click(w.ctx);
    MnOutSaveXiaoO_Click(w.ctx);
    SaveCommands::MnFileSaveDataAs_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), (QStringList{kError, kError, QStringLiteral("还没有保存有小图数据")}));
    QCOMPARE(tree(w.outer() + "out"), QStringList());
}

void tst_ExportCommands::exportEndsSearch()
{
    Workspace w;
    QDir(w.outer()).mkdir("out");
    w.add("apple.jpg", "Apple");
    w.add("berry.jpg", "Berry");
    SearchCommands::CommandSS_Click(w.ctx, "apple");
    QVERIFY(w.ctx.ws.Searching);
    // A new name typed into a hit during the search.
    w.ctx.ws.Pics[0].NewName = "Typed"; // typed into the hit
    const int refreshes = w.win.refreshes;
    w.prompter.folders << w.outer() + "out";
    MnOutSaveXiaoN_Click(w.ctx);
    QVERIFY(!w.ctx.ws.Searching);
    QVERIFY(w.win.refreshes > refreshes);
    // The export ends the search and covers the full list, so the non-hit Berry is written too and
    // the hit keeps its typed name.
    QCOMPARE(tree(w.outer() + "out"), (QStringList{"Berry.jpg", "Typed.jpg"}));
}

void tst_ExportCommands::saveAs()
{
    Workspace w;
    w.add("a.jpg", "A");
    w.ctx.ws.DataChanged = true;
    QDir(w.outer()).mkdir("copy");
    QVERIFY(writeFile(w.outer() + "copy/Photodata.qbz", "already here"));
    // One folder per attempt: first copy, which already holds a data file, then outer.
    w.prompter.folders << w.outer() + "copy" << w.outer();
    SaveCommands::MnFileSaveDataAs_Click(w.ctx);
    QCOMPARE(w.prompter.messages(),
             (QStringList{QStringLiteral("此目录已经存在: Photodata.qbz 请移除后重试!"), QStringLiteral("有错误!")}));
    // The existing data file is not overwritten, and DataChanged stays set.
    QCOMPARE(readAll(w.outer() + "copy/Photodata.qbz"), QByteArray("already here"));
    QVERIFY(w.ctx.ws.DataChanged);

    SaveCommands::MnFileSaveDataAs_Click(w.ctx);
    QCOMPARE(w.prompter.messages().last(), QStringLiteral("完成!"));
    QVERIFY(QFileInfo::exists(w.outer() + "Photodata.qbz"));
    // The copy goes only to the chosen folder, not to the picture folder, and clears DataChanged.
    QVERIFY(!QFileInfo::exists(w.folder() + "Photodata.qbz"));
    QVERIFY(!w.ctx.ws.DataChanged);
}

void tst_ExportCommands::saveEndsSearchAndShowsFullList()
{
    Workspace w;
    w.add("apple.jpg");
    w.add("berry.jpg");
    SearchCommands::CommandSS_Click(w.ctx, "berry");
    const int refreshes = w.win.refreshes;
    // Saving during a search ends it and refreshes once, without any message.
    SaveCommands::MnFileSaveData_Click(w.ctx);
    QVERIFY(!w.ctx.ws.Searching);
    QCOMPARE(w.ctx.ws.Pics.size(), 2);
    QCOMPARE(w.win.refreshes, refreshes + 1);
    QVERIFY(w.prompter.shown.isEmpty());
    RecordingWindow win2;
    // A fresh load from the folder finds both records, so the full list was saved, not just the
    // hit.
    QCOMPARE(w.reloaded(win2)->ws.Pics.size(), 2);
}

void tst_ExportCommands::leftoversOfKilledExportsRemoved()
{
    // What exports killed in the middle left in the folder for this workspace's names (no writer
    // holds them) goes before the export writes; a file a live writer holds and files not of
    // that exact form stay.
    Workspace w;
    w.add("a.jpg", "Dish");
    w.add("b.jpg", "Soup");
    const QString out = w.outer() + "out/";
    QVERIFY(QDir().mkpath(out));
    const auto hidden = [&] {
        QStringList names = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        names.removeIf([](const QString &n) { return !n.startsWith(QLatin1Char('.')); });
        return names;
    };
    // The live writer holds its hidden file for Dish.jpg until discard() at the end.
    platform::AtomicFile live(out + "Dish.jpg", platform::Placement::NoReplace);
    QVERIFY(live.create());
    QStringList kept = hidden(); // the live writer's file
    QCOMPARE(kept.size(), 1);
    // A leftover is a dot, a name of this workspace, a dot and ten lowercase letters or digits;
    // new names and original names both count, as ".a.jpg.zzzzzzzzzz" shows.
    const QStringList dead {".Dish.jpg.abcdefghij", ".Soup.jpg.0123456789", ".a.jpg.zzzzzzzzzz"};
    // An upper-case suffix, a name not in the workspace and a short suffix do not have that form
    // and stay.
    const QStringList foreign {".Dish.jpg.ABCDEFGHIJ", ".Other.jpg.abcdefghij", ".Dish.jpg.short"};
    for (const QString &name : dead + foreign)
        QVERIFY(writeFile(out + name, "partial"));
    kept += foreign;
    kept.sort();

    w.prompter.folders << out;
    MnOutSaveXiaoN_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    QCOMPARE(hidden(), kept);
    // Dish.jpg is written even though the live writer still holds its hidden file for that name.
    QCOMPARE(look(out + "Dish.jpg").first, QByteArray("jpeg"));
    QCOMPARE(look(out + "Soup.jpg").first, QByteArray("jpeg"));
    // Removes the live writer's hidden file.
    live.discard();
}

QTEST_MAIN(tst_ExportCommands)
#include "tst_exportcommands.moc"
