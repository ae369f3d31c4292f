// Renaming originals and the undo, on real files: the numbering, the class folders, what is never
// overwritten or left unsaved, names that try to leave the folder, and a process killed in the
// middle of a batch.
#include "editfixture.h"
#include "../common/smalltmpfs.h"
#include "workspace/renamecommands.h"
#include "workspace/searchcommands.h"

#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace editfixture;
using namespace RenameCommands;

namespace {

const QString kDone = QStringLiteral("完成");
const QString kError = QStringLiteral("有错误");
constexpr int kCrashBatch = 200;
constexpr int kCrashAt = 100;

QString crashName(int i) { return QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')); }

// The child of the crash test: renames the 200 originals of folder, announcing the 100th rename
// on standard output and then waiting to be killed.
int renameChild(const QString &folder)
{
    RecordingWindow win;
    WorkspaceContext ctx(win);
    platform::ScriptedPrompter prompter;
    platform::setSettingsFolder(folder + QStringLiteral("../settings"));
    ctx.ws.PicFolder = folder;
    QString pwd;
    SaveSZModule::LoadPicData(ctx.ws, pwd);
    setRenameObserver([](qint32 renamed) {
        if (renamed != kCrashAt)
            return;
        std::fputs("renamed\n", stdout);
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    MnZhiXEnter_Click(ctx);
    return 3; // not killed: the parent reports it
}

// Another program at work between a command's check of a file and its rename: run is called
// inside the next renameat2 of this process whose source name is from, before the rename itself.
struct RenameHook
{
    QByteArray from;
    std::function<void()> run;
};
QList<RenameHook> &renameHooks()
{
    static QList<RenameHook> hooks;
    return hooks;
}
void beforeRenameOf(const QByteArray &from, std::function<void()> run) { renameHooks().append({from, std::move(run)}); }

} // namespace

// The process's renameat2, interposed for renameHooks.
extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) noexcept
{
    QList<RenameHook> &hooks = renameHooks();
    for (qsizetype i = 0; i < hooks.size(); ++i) {
        if (hooks.at(i).from == from) {
            const std::function<void()> run = hooks.takeAt(i).run;
            run();
            break;
        }
    }
    using Real = int (*)(int, const char *, int, const char *, unsigned int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
    return real(fromDir, from, toDir, to, flags);
}

class tst_RenameCommands : public QObject
{
    Q_OBJECT
private slots:
    void getExtName_data();
    void getExtName();
    void countTailDigits_data();
    void countTailDigits();
    void numbering_data();
    void numbering();
    void numberingMatchesPairwisePass_data();
    void numberingMatchesPairwisePass();
    void renameIntoClassFolderAndUndo();
    void missingNewNameStopsBeforeSaving();
    void existingTargetNotOverwritten();
    void failedRenameStillSavesWhatWasDone();
    void runTwiceThenUndo();
    void undoWithoutData();
    void emptyList_data();
    void emptyList();
    void undoAfterRestart();
    void hostileNames_data();
    void hostileNames();
    void refusedRecordsNamedOnTheStatusLine();
    void hostileUndoData();
    void originalInOtherFolderLeftAlone();
    void commandsInsideProgressRefused();
    void killedInTheMiddleCanBeUndone();
    void classFolderNotARealFolder_data();
    void classFolderNotARealFolder();
    void noFolderOpenTouchesNothing();
    void renameAndUndoOrders_data();
    void renameAndUndoOrders();
    void unwritableClassFolder();
    void secondSaveFails();
    void oldUndoDataBesideAnEarlierBatch();
    void folderChangesBetweenRenameAndUndo_data();
    void folderChangesBetweenRenameAndUndo();
    void fileSwappedInBeforeTheMove_data();
    void fileSwappedInBeforeTheMove();
    void undoWhateverValid_data();
    void undoWhateverValid();
    void proofHandsOutEventsBeforeTheFirstMove();
};

void tst_RenameCommands::getExtName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::newRow("upper case") << "IMG_0012.TIF" << ".TIF";
    QTest::newRow("last dot") << "a.b.jpg" << ".jpg";
    QTest::newRow("no dot: whole name") << "README" << "README";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("dot at end") << "x." << ".";
}

void tst_RenameCommands::getExtName()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(GetExtName(name), ext);
}

void tst_RenameCommands::countTailDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("digits");
    QTest::newRow("none") << "Dish" << 0;
    QTest::newRow("one") << "Dish9" << 1;
    QTest::newRow("leading zeros") << "Tea007" << 3;
    QTest::newRow("digits only") << "99" << 2;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("digit inside") << "a1b" << 0;
    QTest::newRow("full-width digits are not 0 to 9") << QStringLiteral("菜１２") << 0;
}

void tst_RenameCommands::countTailDigits()
{
    QFETCH(QString, text);
    QFETCH(int, digits);
    QCOMPARE(CountTailDigits(text), digits);
}

void tst_RenameCommands::numbering_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("valid");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("Dish x2") << QStringList{"Dish", "Dish"} << "11" << QStringList{"Dish", "Dish1"};
    QTest::newRow("Dish x3") << QStringList{"Dish", "Dish", "Dish"} << "111" << QStringList{"Dish", "Dish1", "Dish2"};
    QTest::newRow("Dish Dish Dish1") << QStringList{"Dish", "Dish", "Dish1"} << "111"
                                     << QStringList{"Dish", "Dish1", "Dish2"};
    QTest::newRow("Soup9 x2") << QStringList{"Soup9", "Soup9"} << "11" << QStringList{"Soup9", "Soup10"};
    QTest::newRow("Tea007 x2") << QStringList{"Tea007", "Tea007"} << "11" << QStringList{"Tea007", "Tea8"};
    QTest::newRow("99 x2") << QStringList{"99", "99"} << "11" << QStringList{"99", "100"};
    QTest::newRow("not taking part first") << QStringList{"Dish", "Dish"} << "01" << QStringList{"Dish", "Dish1"};
    QTest::newRow("not taking part second") << QStringList{"Dish", "Dish"} << "10" << QStringList{"Dish1", "Dish"};
    QTest::newRow("Valid 2 does not take part") << QStringList{"Dish", "Dish"} << "12" << QStringList{"Dish1", "Dish"};
    // A tail of more digits than a double holds is still raised by exactly one.
    QTest::newRow("20-digit tail") << QStringList{"S12345678901234567899", "S12345678901234567899"} << "11"
                                   << QStringList{"S12345678901234567899", "S12345678901234567900"};
}

void tst_RenameCommands::numbering()
{
    QFETCH(QStringList, names);
    QFETCH(QString, valid);
    QFETCH(QStringList, expected);
    Workspace w;
    for (int i = 0; i < names.size(); ++i)
        w.add(QStringLiteral("f%1.jpg").arg(i), names[i], {}, false).Valid = valid.mid(i, 1);
    QVERIFY(NumberDuplicateNames(w.ctx));
    QStringList got;
    for (const PicRecord &r : std::as_const(w.ctx.ws.Pics))
        got << r.NewName;
    QCOMPARE(got, expected);
    QCOMPARE(w.win.progress.size(), names.size());
    QCOMPARE(w.win.caption, QStringLiteral("Tavrinshel  总 %1 第 %1").arg(names.size()));
}

void tst_RenameCommands::numberingMatchesPairwisePass_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("minSize");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("editsPerRound");
    QTest::newRow("short lists") << 200 << 1 << 30 << 3;
    // Long cascades: a few stems shared by hundreds of records.
    QTest::newRow("a few hundred") << 40 << 200 << 400 << 20;
}

void tst_RenameCommands::numberingMatchesPairwisePass()
{
    // The pass compared with its plain pairwise form (the reference), on random lists of names that
    // collide and cascade (digits at the end), with names and flags typed while the progress bar
    // hands out events.
    QFETCH(int, rounds);
    QFETCH(int, minSize);
    QFETCH(int, maxSize);
    QFETCH(int, editsPerRound);
    const QStringList stems{"Dish", "Dish1", "Soup9", "Tea007", "99", "", QStringLiteral("菜")};
    const QStringList valids{"1", "1", "1", "0"};
    QRandomGenerator rng(12345);
    for (int round = 0; round < rounds; ++round) {
        const int n = minSize + int(rng.bounded(maxSize - minSize + 1));
        PicList list;
        for (int k = 0; k < n; ++k) {
            PicRecord r;
            r.NewName = stems[int(rng.bounded(stems.size()))] + (rng.bounded(3) ? QString() : QString::number(rng.bounded(12)));
            r.Valid = valids[int(rng.bounded(valids.size()))];
            list << r;
        }
        // Edits typed during progress step s: record e gets name t, or (flag) Valid t.
        struct Edit
        {
            int step;
            int record;
            QString text;
            bool flag;
        };
        QList<Edit> edits;
        for (int k = 0; k < editsPerRound; ++k) {
            const bool flag = rng.bounded(4) == 0;
            edits << Edit {int(rng.bounded(n)) + 1, int(rng.bounded(n)),
                           flag ? valids[int(rng.bounded(valids.size()))] : stems[int(rng.bounded(stems.size()))], flag};
        }
        const auto apply = [](PicList &l, const Edit &e) { (e.flag ? l[e.record].Valid : l[e.record].NewName) = e.text; };

        PicList expected = list;
        for (int i = 0; i < n; ++i) {
            for (const Edit &e : edits)
                if (e.step == i + 1)
                    apply(expected, e);
            for (int j = 0; j < n; ++j)
                if (j != i && expected[j].NewName == expected[i].NewName && expected[j].Valid == "1")
                    expected[j].NewName = NextNumberedName(expected[j].NewName);
        }

        Workspace w;
        w.ctx.ws.Pics = list;
        w.win.onShowJDT = [&](qint32, qint32 step) {
            for (const Edit &e : edits)
                if (e.step == step)
                    apply(w.ctx.ws.Pics, e);
        };
        QVERIFY(NumberDuplicateNames(w.ctx));
        for (int k = 0; k < n; ++k)
            QCOMPARE(w.ctx.ws.Pics[k].NewName, expected[k].NewName);
    }
}

void tst_RenameCommands::renameIntoClassFolderAndUndo()
{
    Workspace w;
    w.add("IMG_0012.TIF", QStringLiteral("宫保鸡丁"), QStringLiteral("川菜"));
    w.add("IMG_0013.jpg", QStringLiteral("麻婆豆腐"));
    w.add("IMG_0014.jpg", QStringLiteral("不参加")).Valid = "0";
    w.ctx.ws.DataChanged = true;

    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    QCOMPARE(tree(w.folder()), (QStringList{"IMG_0014.jpg", "Photodata.qbz", QStringLiteral("川菜"),
                                            QStringLiteral("川菜/宫保鸡丁.TIF"), QStringLiteral("麻婆豆腐.jpg")}));
    QCOMPARE(readAll(w.folder() + QStringLiteral("川菜/宫保鸡丁.TIF")), Workspace::contentOf("IMG_0012.TIF"));
    const PicList &pics = w.ctx.ws.Pics;
    QCOMPARE(pics[0].FileName, QString("IMG_0012.TIF"));
    QCOMPARE(pics[0].RenamedTo, QStringLiteral("宫保鸡丁"));
    // Where the file went, in its class folder.
    QCOMPARE(pics[0].RenamedPath, w.folder() + QStringLiteral("川菜/宫保鸡丁.TIF"));
    QCOMPARE(pics[2].RenamedTo, QString());
    QVERIFY(!w.ctx.ws.DataChanged);
    QCOMPARE(w.win.progress.size(), 3);

    // The data file holds the undo data.
    RecordingWindow win2;
    auto again = w.reloaded(win2);
    QCOMPARE(again->ws.Pics[1].RenamedTo, QStringLiteral("麻婆豆腐"));

    MnZhiXHuanY_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), (QStringList{kDone, kDone}));
    QCOMPARE(tree(w.folder()), (QStringList{"IMG_0012.TIF", "IMG_0013.jpg", "IMG_0014.jpg", "Photodata.qbz",
                                            QStringLiteral("川菜")}));
    QCOMPARE(readAll(w.folder() + "IMG_0012.TIF"), Workspace::contentOf("IMG_0012.TIF"));
    // The undo saves nothing and keeps the undo data.
    QCOMPARE(w.ctx.ws.Pics[0].RenamedTo, QStringLiteral("宫保鸡丁"));
}

void tst_RenameCommands::missingNewNameStopsBeforeSaving()
{
    Workspace w;
    w.add("a.jpg", "A");
    w.add("b.jpg");
    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("此文件还没有新名字: b.jpg")});
    QCOMPARE(tree(w.folder()), (QStringList{"a.jpg", "b.jpg"}));
    QCOMPARE(w.ctx.ws.Pics[0].RenamedTo, QString());
}

void tst_RenameCommands::existingTargetNotOverwritten()
{
    Workspace w;
    w.add("a.jpg", "Dish");
    w.add("b.jpg", "Soup");
    QVERIFY(writeFile(w.folder() + "Dish.jpg", "someone else's"));
    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(w.win.statusText, QStringLiteral("未重命名, 新名字已被占用: a.jpg (共 1 个)"));
    QCOMPARE(readAll(w.folder() + "Dish.jpg"), QByteArray("someone else's"));
    QCOMPARE(readAll(w.folder() + "a.jpg"), Workspace::contentOf("a.jpg"));
    QCOMPARE(readAll(w.folder() + "Soup.jpg"), Workspace::contentOf("b.jpg"));
    // Nothing noted for the record that was not renamed.
    QCOMPARE(w.ctx.ws.Pics[0].RenamedTo, QString());
    QCOMPARE(w.ctx.ws.Pics[0].RenamedPath, QString());
    QCOMPARE(w.ctx.ws.Pics[1].RenamedTo, QString("Soup"));
}

void tst_RenameCommands::failedRenameStillSavesWhatWasDone()
{
    Workspace w;
    w.add("a.jpg", "A");
    w.add("b.jpg", "B");
    w.add("c.jpg", "C");
    QVERIFY(QDir(w.folder()).mkdir("B.jpg")); // a folder holds the name: b stays, the rest goes on
    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(w.win.statusText, QStringLiteral("未重命名, 新名字已被占用: b.jpg (共 1 个)"));
    QCOMPARE(tree(w.folder()), (QStringList{"A.jpg", "B.jpg", "C.jpg", "Photodata.qbz", "b.jpg"}));
    QVERIFY(!w.ctx.ws.DataChanged);
    RecordingWindow win2;
    auto again = w.reloaded(win2);
    QCOMPARE(again->ws.Pics[0].RenamedPath, w.folder() + "A.jpg");
    QCOMPARE(again->ws.Pics[1].RenamedTo, QString());
    QCOMPARE(again->ws.Pics[2].RenamedTo, QString("C"));

    MnZhiXHuanY_Click(*again);
    QCOMPARE(w.prompter.messages(), (QStringList{kError, kDone}));
    QCOMPARE(tree(w.folder()), (QStringList{"B.jpg", "Photodata.qbz", "a.jpg", "b.jpg", "c.jpg"}));
}

void tst_RenameCommands::runTwiceThenUndo()
{
    Workspace w;
    w.add("a.jpg", "Dish", QStringLiteral("热菜"));
    w.add("b.jpg", "Dish");
    MnZhiXEnter_Click(w.ctx);
    const QStringList renamed{"Dish1.jpg", "Photodata.qbz", QStringLiteral("热菜"), QStringLiteral("热菜/Dish.jpg")};
    QCOMPARE(tree(w.folder()), renamed);
    // The second run finds no original under its old name: renames nothing, says so, and keeps
    // the undo data.
    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), (QStringList{kDone, kError}));
    QCOMPARE(w.win.statusText, QStringLiteral("未重命名, 原名下没有原图: a.jpg, b.jpg (共 2 个)"));
    QCOMPARE(tree(w.folder()), renamed);
    QCOMPARE(w.ctx.ws.Pics[1].RenamedTo, QString("Dish1"));
    MnZhiXHuanY_Click(w.ctx);
    QCOMPARE(tree(w.folder()), (QStringList{"Photodata.qbz", "a.jpg", "b.jpg", QStringLiteral("热菜")}));
    // An undo with every original back in place does nothing.
    MnZhiXHuanY_Click(w.ctx);
    QCOMPARE(tree(w.folder()), (QStringList{"Photodata.qbz", "a.jpg", "b.jpg", QStringLiteral("热菜")}));
}

void tst_RenameCommands::undoWithoutData()
{
    Workspace w;
    w.add("a.jpg", "A");
    w.add("b.jpg", "B");
    QVERIFY(writeFile(w.folder() + "A.jpg", "x"));
    QFile::remove(w.folder() + "a.jpg");
    MnZhiXHuanY_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("没有还原数据")});
    QCOMPARE(tree(w.folder()), (QStringList{"A.jpg", "b.jpg"}));

    // A record never renamed is passed over; a file under the new name that is not the record's
    // picture stays where it is, and the undo says so.
    w.ctx.ws.Pics[0].RenamedTo = "A";
    MnZhiXHuanY_Click(w.ctx);
    QCOMPARE(w.prompter.messages().last(), kError);
    QCOMPARE(w.win.statusText, QStringLiteral("未还原, 新名字下不是这张原图: a.jpg (共 1 个)"));
    QCOMPARE(tree(w.folder()), (QStringList{"A.jpg", "b.jpg"}));
    QCOMPARE(readAll(w.folder() + "A.jpg"), QByteArray("x"));
}

void tst_RenameCommands::emptyList_data()
{
    QTest::addColumn<bool>("undo");
    QTest::newRow("rename") << false;
    QTest::newRow("undo") << true;
}

void tst_RenameCommands::emptyList()
{
    QFETCH(bool, undo);
    Workspace w;
    if (undo)
        MnZhiXHuanY_Click(w.ctx);
    else
        MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(tree(w.folder()), QStringList());
}

void tst_RenameCommands::undoAfterRestart()
{
    QStringList before;
    Workspace w;
    w.add("IMG_1.jpg", "Dish", QStringLiteral("热菜"));
    w.add("IMG_2.jpg", "Dish");
    before = tree(w.folder());
    MnZhiXEnter_Click(w.ctx);

    RecordingWindow win2;
    auto again = w.reloaded(win2);
    MnZhiXHuanY_Click(*again);
    QCOMPARE(w.prompter.messages(), (QStringList{kDone, kDone}));
    QCOMPARE(tree(w.folder()), (QStringList{"IMG_1.jpg", "IMG_2.jpg", "Photodata.qbz", QStringLiteral("热菜")}));
    QCOMPARE(readAll(w.folder() + "IMG_2.jpg"), Workspace::contentOf("IMG_2.jpg"));
}

void tst_RenameCommands::hostileNames_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("name ../x") << "../x";
    QTest::newRow("name a/b") << "a/b";
    QTest::newRow("name ..") << "..";
    QTest::newRow("name /etc/x") << "/etc/x";
    QTest::newRow("name with backslash") << "..\\x";
    QTest::newRow("name with line break") << "a\nb";
    QTest::newRow("class ../x") << "Dish\t../x";
    QTest::newRow("class ..") << "Dish\t..";
    QTest::newRow("class .") << "Dish\t.";
    QTest::newRow("class /tmp/x") << "Dish\t/tmp/x";
    QTest::newRow("class a/b") << "Dish\ta/b";
    // A name beginning with "." makes a hidden file that the undo and the listing cannot find.
    QTest::newRow("hidden name .Soup") << ".Soup";
    QTest::newRow("hidden class .raw") << "Dish\t.raw";
}

void tst_RenameCommands::hostileNames()
{
    QFETCH(QString, line);
    Workspace w;
    w.add("a.jpg", "Safe").Selected = "1";
    w.add("b.jpg", "Other");
    QVERIFY(SearchCommands::ListCM_DblClick(w.ctx, line)); // the panel does not clean its lines
    const QStringList outerBefore = tree(w.outer());
    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    // The status line names the record to mend.
    QCOMPARE(w.win.statusText, QStringLiteral("名称不能用作文件名: a.jpg (共 1 个)"));
    QCOMPARE(tree(w.outer()), outerBefore);
    QCOMPARE(readAll(w.folder() + "a.jpg"), Workspace::contentOf("a.jpg"));
    QVERIFY(!QFileInfo::exists("/etc/x.jpg"));
}

// Records whose own file names cannot be renamed (a file dropped from a sub-folder, a name with a
// backslash or a control character, read from a data file) end the batch with "有错误" before
// anything is touched, and the status line names each of them.
void tst_RenameCommands::refusedRecordsNamedOnTheStatusLine()
{
    Workspace w;
    QVERIFY(QDir(w.folder()).mkdir("sub"));
    w.add("a.jpg", "A");
    w.add("sub/c.jpg", "C");
    w.add("b\\x.jpg", "B");
    w.add("d\x01.jpg", "D", {}, false);
    w.add("e.jpg", "E", {}, false).Valid = "0"; // not taking part: not refused
    w.ctx.ws.Pics[4].FileName = "..";
    const QStringList before = tree(w.outer());
    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(w.win.statusText, QStringLiteral("名称不能用作文件名: sub/c.jpg, b\\x.jpg, d\\x01.jpg (共 3 个)"));
    QCOMPARE(tree(w.outer()), before);

    // The undo names them the same way, and also the record not taking part: it carries undo
    // data, so the undo would put its picture back too.
    for (PicRecord &r : w.ctx.ws.Pics)
        r.RenamedTo = r.NewName;
    w.win.statusText.clear();
    MnZhiXHuanY_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), (QStringList{kError, kError}));
    QCOMPARE(w.win.statusText, QStringLiteral("名称不能用作文件名: sub/c.jpg, b\\x.jpg, d\\x01.jpg, .. (共 4 个)"));
    QCOMPARE(tree(w.outer()), before);
}

void tst_RenameCommands::hostileUndoData()
{
    // Undo data read from a data file that was tampered with never moves a file out of the folder.
    Workspace w;
    w.add("a.jpg", "A").RenamedTo = "../a";
    QVERIFY(QFile::rename(w.folder() + "a.jpg", w.outer() + "a.jpg"));
    const QStringList before = tree(w.outer());
    MnZhiXHuanY_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(tree(w.outer()), before);
}

void tst_RenameCommands::originalInOtherFolderLeftAlone()
{
    // A record whose Folder is another folder (a data file copied from elsewhere, or edited) is
    // not renamed there: the undo would never find it.
    Workspace w;
    w.add("a.jpg", "A");
    QDir(w.outer()).mkdir("elsewhere");
    const QString elsewhere = w.outer() + "elsewhere/";
    QVERIFY(writeFile(elsewhere + "b.jpg", "other folder"));
    PicRecord &b = w.add("b.jpg", "B", {}, false);
    b.Folder = elsewhere;
    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(w.win.statusText, QStringLiteral("未重命名, 原图不在当前文件夹: b.jpg (共 1 个)"));
    QCOMPARE(tree(elsewhere), QStringList{"b.jpg"});
    QCOMPARE(tree(w.folder()), (QStringList{"A.jpg", "Photodata.qbz"}));
    QCOMPARE(w.ctx.ws.Pics[1].RenamedTo, QString());
}

void tst_RenameCommands::commandsInsideProgressRefused()
{
    Workspace w;
    w.add("a.jpg", "Dish");
    w.add("b.jpg", "Dish");
    int nested = 0;
    w.win.onShowJDT = [&](qint32, qint32) {
        ++nested;
        SearchCommands::CommandSS_Click(w.ctx, "a");
        MnZhiXHuanY_Click(w.ctx);
        MnZhiXEnter_Click(w.ctx);
    };
    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(nested, 2);
    QVERIFY(!w.ctx.ws.Searching);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    QCOMPARE(tree(w.folder()), (QStringList{"Dish.jpg", "Dish1.jpg", "Photodata.qbz"}));
}

void tst_RenameCommands::killedInTheMiddleCanBeUndone()
{
    Workspace w;
    for (int i = 0; i < kCrashBatch; ++i)
        w.add(crashName(i), QStringLiteral("菜%1").arg(i), i % 2 ? QStringLiteral("热菜") : QString());
    SaveSZModule::SavePicData(w.ctx.ws);
    const QStringList before = tree(w.folder());

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--rename-child", w.folder()});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 60000);
    QCOMPARE(child.readLine(), QByteArray("renamed\n"));
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // Half the batch carries new names (every other one in its class folder already), the other
    // half is untouched.
    QStringList onDisk = tree(w.folder());
    QCOMPARE(onDisk.filter(QRegularExpression(QStringLiteral("菜\\d+\\.JPG$"))).size(), kCrashAt);
    QCOMPARE(onDisk.filter("IMG_").size(), kCrashBatch - kCrashAt);

    RecordingWindow win2;
    auto again = w.reloaded(win2);
    QCOMPARE(again->ws.Pics.size(), kCrashBatch);
    MnZhiXHuanY_Click(*again);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    QCOMPARE(tree(w.folder()), (before + QStringList{QStringLiteral("热菜")})); // the class folder stays
    for (int i = 0; i < kCrashBatch; ++i)
        QCOMPARE(readAll(w.folder() + crashName(i)), Workspace::contentOf(crashName(i)));
}

void tst_RenameCommands::classFolderNotARealFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a folder outside") << "link";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("file") << "file";
}

void tst_RenameCommands::classFolderNotARealFolder()
{
    // A class folder that is not a real folder inside PicFolder would lead the originals out of
    // it: its records are named and left where they are, the others are renamed and undone.
    QFETCH(QString, kind);
    Workspace w;
    w.add("a.jpg", "A", QStringLiteral("类0"));
    w.add("b.jpg", "B");
    QDir(w.outer()).mkdir("elsewhere");
    const QString cls = w.folder() + QStringLiteral("类0");
    if (kind == "file")
        QVERIFY(writeFile(cls, "a file"));
    else
        QVERIFY(QFile::link(w.outer() + (kind == "link" ? "elsewhere" : "gone"), cls));
    SaveSZModule::SavePicData(w.ctx.ws);
    QStringList expected = tree(w.outer());
    expected.replace(expected.indexOf("pics/b.jpg"), "pics/B.jpg");
    expected.sort();
    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(w.win.statusText, QStringLiteral("未重命名, 类别文件夹是链接或文件: a.jpg (共 1 个)"));
    QCOMPARE(tree(w.outer()), expected);
    QCOMPARE(w.ctx.ws.Pics[0].RenamedTo, QString());

    // Undo data pointing into the linked folder moves nothing back out of it either.
    w.ctx.ws.Pics[0].RenamedTo = "A";
    if (kind == "link")
        QVERIFY(writeFile(w.outer() + "elsewhere/A.jpg", "outside"));
    QVERIFY(QFile::rename(w.folder() + "a.jpg", w.outer() + "a.jpg"));
    expected = tree(w.outer());
    expected.replace(expected.indexOf("pics/B.jpg"), "pics/b.jpg");
    expected.sort();
    MnZhiXHuanY_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), (QStringList{kError, kError}));
    QCOMPARE(w.win.statusText, QStringLiteral("未还原, 类别文件夹是链接或文件: a.jpg (共 1 个)"));
    QCOMPARE(tree(w.outer()), expected);
}

void tst_RenameCommands::noFolderOpenTouchesNothing()
{
    Workspace w;
    w.add("a.jpg", "A").RenamedTo = "A";
    SaveSZModule::SavePicData(w.ctx.ws);
    const QStringList before = tree(w.outer());
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(w.folder()));
    w.ctx.ws.PicFolder.clear();
    MnZhiXEnter_Click(w.ctx);
    MnZhiXHuanY_Click(w.ctx);
    QVERIFY(QDir::setCurrent(cwd));
    QCOMPARE(w.prompter.messages(), (QStringList{kError, kError}));
    QCOMPARE(tree(w.outer()), before);
}

namespace {

// "IMG1.jpg>IMG" or "IMG_0.jpg>鱼香肉丝/热菜": an original, its new name and class.
struct Row
{
    QString file;
    QString newName;
    QString className;
};
Row row(const QString &text)
{
    const QString file = text.section(QLatin1Char('>'), 0, 0);
    const QString rest = text.section(QLatin1Char('>'), 1);
    return {file, rest.section(QLatin1Char('/'), 0, 0), rest.section(QLatin1Char('/'), 1)};
}

// A context over folder, its data file loaded (the program started again, or opened elsewhere).
std::unique_ptr<WorkspaceContext> openedAt(RecordingWindow &win, const QString &folder)
{
    auto ctx = std::make_unique<WorkspaceContext>(win);
    ctx->ws.PicFolder = folder;
    QString pwd;
    SaveSZModule::LoadPicData(ctx->ws, pwd);
    return ctx;
}

// What a path holds, whatever it is: a link's target, a folder, a file's bytes.
QString entryState(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink())
        return "link " + fi.symLinkTarget();
    if (fi.isDir())
        return QStringLiteral("folder");
    return fi.exists() ? "file " + QString::fromLatin1(readAll(path).toHex()) : QStringLiteral("none");
}

} // namespace

void tst_RenameCommands::renameAndUndoOrders_data()
{
    QTest::addColumn<QStringList>("originals");   // Row texts
    QTest::addColumn<QString>("before");          // set up before the renaming
    QTest::addColumn<QStringList>("secondNames"); // a second renaming with these new names
    QTest::addColumn<QString>("beforeUndo");      // done between the renaming(s) and the undo
    QTest::addColumn<QStringList>("renamed");     // the picture folder after the renaming(s)
    QTest::addColumn<QStringList>("messages");    // every message, the undo's last
    QTest::addColumn<QStringList>("statuses");    // the status line after each command ("" unchanged)
    QTest::addColumn<QStringList>("notBack");     // originals the undo leaves under their new name

    const QString done = kDone, error = kError;
    const QString none;
    QTest::newRow("numbered names equal to other originals")
        << QStringList{"IMG1.jpg>IMG", "IMG2.jpg>IMG", "IMG3.jpg>IMG"} << none << QStringList() << none
        << QStringList{"IMG.jpg", "IMG1.jpg", "IMG2.jpg", "Photodata.qbz"} << QStringList{done, done}
        << QStringList{none, none} << QStringList();
    QTest::newRow("numbered names, undo after a restart")
        << QStringList{"IMG1.jpg>IMG", "IMG2.jpg>IMG", "IMG3.jpg>IMG"} << none << QStringList() << "restart"
        << QStringList{"IMG.jpg", "IMG1.jpg", "IMG2.jpg", "Photodata.qbz"} << QStringList{done, done}
        << QStringList{none, none} << QStringList();
    QTest::newRow("chain")
        << QStringList{"a.jpg>b", "b.jpg>c", "c.jpg>d"} << none << QStringList() << "restart"
        << QStringList{"Photodata.qbz", "b.jpg", "c.jpg", "d.jpg"} << QStringList{done, done}
        << QStringList{none, none} << QStringList();
    QTest::newRow("chain backwards")
        << QStringList{"c.jpg>d", "b.jpg>c", "a.jpg>b"} << none << QStringList() << none
        << QStringList{"Photodata.qbz", "b.jpg", "c.jpg", "d.jpg"} << QStringList{done, done}
        << QStringList{none, none} << QStringList();
    QTest::newRow("swap")
        << QStringList{"a.jpg>b", "b.jpg>a"} << none << QStringList() << none
        << QStringList{"Photodata.qbz", "a.jpg", "b.jpg"} << QStringList{done, done} << QStringList{none, none}
        << QStringList();
    QTest::newRow("rotation, undo after a restart")
        << QStringList{"1.jpg>2", "2.jpg>3", "3.jpg>1"} << none << QStringList() << "restart"
        << QStringList{"1.jpg", "2.jpg", "3.jpg", "Photodata.qbz"} << QStringList{done, done}
        << QStringList{none, none} << QStringList();
    QTest::newRow("rotation with a chain into it")
        << QStringList{"1.jpg>2", "2.jpg>3", "3.jpg>1", "x.jpg>4", "0.jpg>x"} << none << QStringList() << none
        << QStringList{"1.jpg", "2.jpg", "3.jpg", "4.jpg", "Photodata.qbz", "x.jpg"} << QStringList{done, done}
        << QStringList{none, none} << QStringList();
    QTest::newRow("class folder holds a file of the new name")
        << QStringList{QStringLiteral("IMG_0.jpg>鱼香肉丝/热菜"), QStringLiteral("IMG_1.jpg>回锅肉/热菜")} << "classFile"
        << QStringList() << none
        << QStringList{"IMG_0.jpg", "Photodata.qbz", QStringLiteral("热菜"), QStringLiteral("热菜/回锅肉.jpg"),
                       QStringLiteral("热菜/鱼香肉丝.jpg")}
        << QStringList{error, done}
        << QStringList{QStringLiteral("未重命名, 新名字已被占用: IMG_0.jpg (共 1 个)"), none} << QStringList();
    QTest::newRow("class folder holds a symlink of the new name")
        << QStringList{QStringLiteral("IMG_0.jpg>鱼香肉丝/热菜"), QStringLiteral("IMG_1.jpg>回锅肉/热菜")} << "classLink"
        << QStringList() << "restart"
        << QStringList{"IMG_0.jpg", "Photodata.qbz", QStringLiteral("热菜"), QStringLiteral("热菜/回锅肉.jpg"),
                       QStringLiteral("热菜/鱼香肉丝.jpg")}
        << QStringList{error, done}
        << QStringList{QStringLiteral("未重命名, 新名字已被占用: IMG_0.jpg (共 1 个)"), none} << QStringList();
    QTest::newRow("renamed picture replaced by another file")
        << QStringList{QStringLiteral("a.jpg>鱼香肉丝/热菜"), "b.jpg>Soup"} << none << QStringList() << "replaceByFile"
        << QStringList{"Photodata.qbz", "Soup.jpg", QStringLiteral("热菜"), QStringLiteral("热菜/鱼香肉丝.jpg")}
        << QStringList{done, error}
        << QStringList{none, QStringLiteral("未还原, 新名字下不是这张原图: a.jpg (共 1 个)")} << QStringList{"a.jpg"};
    QTest::newRow("renamed picture replaced by a symlink to it")
        << QStringList{QStringLiteral("a.jpg>鱼香肉丝/热菜"), "b.jpg>Soup"} << none << QStringList() << "replaceByLink"
        << QStringList{"Photodata.qbz", "Soup.jpg", QStringLiteral("热菜"), QStringLiteral("热菜/鱼香肉丝.jpg")}
        << QStringList{done, error}
        << QStringList{none, QStringLiteral("未还原, 新名字下不是这张原图: a.jpg (共 1 个)")} << QStringList{"a.jpg"};
    QTest::newRow("old name taken since the renaming")
        << QStringList{"a.jpg>X", "b.jpg>Y"} << none << QStringList() << "takeOldName"
        << QStringList{"Photodata.qbz", "X.jpg", "Y.jpg"} << QStringList{done, error}
        << QStringList{none, QStringLiteral("未还原, 原名已被占用: a.jpg (共 1 个)")} << QStringList{"a.jpg"};
    QTest::newRow("second renaming before the undo")
        << QStringList{"a.jpg>X", "b.jpg>Y"} << none << QStringList{"P", "Q"} << none
        << QStringList{"Photodata.qbz", "X.jpg", "Y.jpg"} << QStringList{done, error, done}
        << QStringList{none, QStringLiteral("未重命名, 原名下没有原图: a.jpg, b.jpg (共 2 个)"), none} << QStringList();
    QTest::newRow("second renaming of numbered names, undo after a restart")
        << QStringList{"IMG1.jpg>IMG", "IMG2.jpg>IMG", "IMG3.jpg>IMG"} << none << QStringList{"A", "B", "C"} << "restart"
        << QStringList{"IMG.jpg", "IMG1.jpg", "IMG2.jpg", "Photodata.qbz"} << QStringList{done, error, done}
        << QStringList{none,
                       QStringLiteral("未重命名, 原名下没有原图: IMG3.jpg (共 1 个); "
                                      "未重命名, 原名下不是这张原图: IMG1.jpg, IMG2.jpg (共 2 个)"),
                       none}
        << QStringList();
    QTest::newRow("second renaming of a swap")
        << QStringList{"a.jpg>b", "b.jpg>a"} << none << QStringList{"c", "d"} << none
        << QStringList{"Photodata.qbz", "a.jpg", "b.jpg"} << QStringList{done, error, done}
        << QStringList{none, QStringLiteral("未重命名, 原名下不是这张原图: a.jpg, b.jpg (共 2 个)"), none}
        << QStringList();
    QTest::newRow("shoot folder moved before the renaming")
        << QStringList{QStringLiteral("a.jpg>X/热菜"), "b.jpg>Y"} << "moveFolder" << QStringList() << none
        << QStringList{"Photodata.qbz", "a.jpg", "b.jpg"} << QStringList{error, QStringLiteral("没有还原数据")}
        << QStringList{QStringLiteral("未重命名, 原图不在当前文件夹: a.jpg, b.jpg (共 2 个)"), none} << QStringList();
    QTest::newRow("shoot folder moved between renaming and undo")
        << QStringList{QStringLiteral("a.jpg>X/热菜"), "b.jpg>Y", "c.jpg>a"} << none << QStringList() << "moveFolder"
        << QStringList{"Photodata.qbz", "Y.jpg", "a.jpg", QStringLiteral("热菜"), QStringLiteral("热菜/X.jpg")}
        << QStringList{done, done} << QStringList{none, none} << QStringList();
}

void tst_RenameCommands::renameAndUndoOrders()
{
    // Renamings and undos on real files. After every undo each original holds its own bytes (MD5
    // equal to FileMD5) under its old name, or the undo named it; no other file moved or changed.
    QFETCH(QStringList, originals);
    QFETCH(QString, before);
    QFETCH(QStringList, secondNames);
    QFETCH(QString, beforeUndo);
    QFETCH(QStringList, renamed);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, notBack);

    Workspace w;
    for (const QString &text : std::as_const(originals)) {
        const Row o = row(text);
        w.add(o.file, o.newName, o.className);
    }
    QString folder = w.folder();
    // Files that are not the workspace's: they must keep their place and content.
    QStringList others;
    QVERIFY(writeFile(w.outer() + "elsewhere.jpg", "outside"));
    others << w.outer() + "elsewhere.jpg";
    if (before == "classFile" || before == "classLink") {
        QVERIFY(QDir(folder).mkdir(QStringLiteral("热菜")));
        const QString at = folder + QStringLiteral("热菜/鱼香肉丝.jpg");
        QVERIFY(before == "classFile" ? writeFile(at, "an earlier batch") : QFile::link(w.outer() + "elsewhere.jpg", at));
        others << at;
    }
    RecordingWindow win2;
    std::unique_ptr<WorkspaceContext> moved;
    WorkspaceContext *ctx = &w.ctx;
    const auto moveFolder = [&] {
        SaveSZModule::SavePicData(ctx->ws);
        QVERIFY(QDir(w.outer()).rename("pics", "moved"));
        folder = w.outer() + "moved/";
        moved = openedAt(win2, folder);
        ctx = moved.get();
    };
    if (before == "moveFolder")
        moveFolder();

    QStringList statusAfter;
    const auto run = [&](void (*command)(WorkspaceContext &)) {
        ctx->ui.setStatus(QString());
        command(*ctx);
        statusAfter << ctx->ui.status();
    };
    run(MnZhiXEnter_Click);
    if (!secondNames.isEmpty()) {
        for (int i = 0; i < secondNames.size(); ++i)
            ctx->ws.Pics[i].NewName = secondNames[i];
        run(MnZhiXEnter_Click);
    }
    QCOMPARE(tree(folder), renamed);

    if (beforeUndo == "restart") {
        moved = openedAt(win2, folder);
        ctx = moved.get();
    } else if (beforeUndo == "moveFolder") {
        moveFolder();
    } else if (beforeUndo == "replaceByFile" || beforeUndo == "replaceByLink") {
        // The renamed picture goes elsewhere; another file or a link to it takes its new name.
        const QString at = folder + QStringLiteral("热菜/鱼香肉丝.jpg");
        QVERIFY(QFile::rename(at, w.outer() + "kept.jpg"));
        QVERIFY(beforeUndo == "replaceByFile" ? writeFile(at, "another picture") : QFile::link(w.outer() + "kept.jpg", at));
        others << at << w.outer() + "kept.jpg";
    } else if (beforeUndo == "takeOldName") {
        QVERIFY(writeFile(folder + "a.jpg", "a new file"));
        others << folder + "a.jpg";
    }
    QMap<QString, QString> othersBefore;
    for (const QString &path : std::as_const(others))
        othersBefore.insert(path, entryState(path));

    run(MnZhiXHuanY_Click);
    QCOMPARE(w.prompter.messages(), messages);
    QCOMPARE(statusAfter, statuses);

    for (const PicRecord &r : std::as_const(ctx->ws.Pics)) {
        if (notBack.contains(r.FileName))
            continue;
        QCOMPARE(Workspace::md5Of(readAll(folder + r.FileName)), r.FileMD5);
    }
    for (auto it = othersBefore.cbegin(); it != othersBefore.cend(); ++it)
        QCOMPARE(entryState(it.key()), it.value());
    // Nothing else in the folder: the originals (or what holds their names), the data file, the
    // class folders and what the renaming could not undo.
    QStringList expected{"Photodata.qbz"};
    for (const QString &text : std::as_const(originals)) {
        const Row o = row(text);
        if (!notBack.contains(o.file))
            expected << o.file;
        if (!o.className.isEmpty() && renamed.contains(o.className))
            expected << o.className;
    }
    for (const QString &path : std::as_const(others))
        if (path.startsWith(folder))
            expected << path.mid(folder.size());
    for (const QString &name : std::as_const(notBack)) {
        for (const PicRecord &r : std::as_const(ctx->ws.Pics))
            if (r.FileName == name && !r.ClassName.isEmpty())
                expected << r.ClassName + QLatin1Char('/') + r.RenamedTo + GetExtName(r.FileName);
            else if (r.FileName == name)
                expected << r.RenamedTo + GetExtName(r.FileName);
    }
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(tree(folder), expected);
    QVERIFY(tree(folder).filter(".ring").isEmpty());
}

void tst_RenameCommands::unwritableClassFolder()
{
    // A class folder that takes no file (a read-only file system mounted there): the pictures of
    // that class keep their old names and are named, the others are renamed, "有错误".
    Workspace w;
    w.add("a.jpg", "A", QStringLiteral("热菜"));
    w.add("b.jpg", "B");
    const QString cls = w.folder() + QStringLiteral("热菜");
    QVERIFY(QDir().mkdir(cls));
    if (::mount("tmpfs", QFile::encodeName(cls).constData(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") != 0)
        QSKIP("cannot mount a read-only tmpfs");
    MnZhiXEnter_Click(w.ctx);
    ::umount2(QFile::encodeName(cls).constData(), MNT_DETACH);
    QCOMPARE(w.prompter.messages(), QStringList{kError});
    QCOMPARE(w.win.statusText, QStringLiteral("未重命名, 重命名失败: a.jpg (共 1 个)"));
    QCOMPARE(tree(w.folder()), (QStringList{"B.jpg", "Photodata.qbz", "a.jpg", QStringLiteral("热菜")}));
    QCOMPARE(w.ctx.ws.Pics[0].RenamedTo, QString());
    RecordingWindow win2;
    auto again = w.reloaded(win2);
    QCOMPARE(again->ws.Pics[0].RenamedTo, QString());
    QCOMPARE(again->ws.Pics[0].RenamedPath, QString());
    QCOMPARE(again->ws.Pics[1].RenamedTo, QString("B"));
    MnZhiXHuanY_Click(*again);
    QCOMPARE(w.prompter.messages().last(), kDone);
    QCOMPARE(tree(w.folder()), (QStringList{"Photodata.qbz", "a.jpg", "b.jpg", QStringLiteral("热菜")}));
}

void tst_RenameCommands::secondSaveFails()
{
    // The disk fills between the two saves of the renaming: "有错误", the list stays marked
    // changed, and the undo data saved before the renames still brings every original back.
    SmallTmpfs fs(1024 * 1024);
    SKIP_UNLESS_MOUNTED(fs);
    Workspace w(fs.path());
    for (int i = 0; i < 6; ++i)
        w.add(QStringLiteral("IMG_%1.jpg").arg(i), QStringLiteral("菜%1").arg(i), i % 2 ? QStringLiteral("热菜") : QString());
    SaveSZModule::SavePicData(w.ctx.ws);
    setRenameObserver([&](qint32 renamed) {
        if (renamed == 1)
            QVERIFY(fs.fill());
    });
    MnZhiXEnter_Click(w.ctx);
    setRenameObserver({});
    QCOMPARE(w.prompter.messages().last(), kError);
    QVERIFY(w.ctx.ws.DataChanged);
    QVERIFY(QFile::remove(fs.path() + "filler"));
    RecordingWindow win2;
    auto again = w.reloaded(win2);
    MnZhiXHuanY_Click(*again);
    QCOMPARE(w.prompter.messages().last(), kDone);
    for (const PicRecord &r : std::as_const(again->ws.Pics))
        QCOMPARE(Workspace::md5Of(readAll(w.folder() + r.FileName)), r.FileMD5);
}

void tst_RenameCommands::oldUndoDataBesideAnEarlierBatch()
{
    // Undo data of a renaming that left its picture in the top folder, while the class folder
    // holds an earlier batch's picture of the same name: the undo takes the record's own.
    Workspace w;
    PicRecord &r = w.add("IMG_0.jpg", QStringLiteral("鱼香肉丝"), QStringLiteral("热菜"));
    r.RenamedTo = QStringLiteral("鱼香肉丝");
    QVERIFY(QDir(w.folder()).mkdir(QStringLiteral("热菜")));
    QVERIFY(writeFile(w.folder() + QStringLiteral("热菜/鱼香肉丝.jpg"), "an earlier batch"));
    QVERIFY(QFile::rename(w.folder() + "IMG_0.jpg", w.folder() + QStringLiteral("鱼香肉丝.jpg")));
    MnZhiXHuanY_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    QCOMPARE(readAll(w.folder() + "IMG_0.jpg"), Workspace::contentOf("IMG_0.jpg"));
    QCOMPARE(readAll(w.folder() + QStringLiteral("热菜/鱼香肉丝.jpg")), QByteArray("an earlier batch"));
    QCOMPARE(tree(w.folder()), (QStringList{"IMG_0.jpg", QStringLiteral("热菜"), QStringLiteral("热菜/鱼香肉丝.jpg")}));
}

namespace {

// Files that cannot be renamed, even by root: the immutable flag where the file system has it,
// else the file bind-mounted onto itself (a mount point is never renamed). Undone when dropped.
class Unmovable
{
public:
    ~Unmovable()
    {
        for (const QString &path : std::as_const(m_paths))
            release(path);
    }
    bool hold(const QString &path)
    {
        m_paths << path;
        if (setImmutable(path, true))
            return true;
        const QByteArray p = QFile::encodeName(path);
        return ::mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    void release(const QString &path)
    {
        if (!m_paths.contains(path))
            return;
        m_paths.removeAll(path);
        setImmutable(path, false);
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }

private:
    static bool setImmutable(const QString &path, bool on)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    QStringList m_paths;
};

// Every regular file under folder (through symlinked folders too) by its MD5, as paths relative
// to folder; the hidden entries found on the way in hidden.
QMultiHash<QString, QString> filesByDigest(const QString &folder, QStringList &hidden)
{
    QMultiHash<QString, QString> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        if (it.fileName().startsWith(QLatin1Char('.')))
            hidden << rel;
        if (it.fileInfo().isFile())
            out.insert(Workspace::md5Of(readAll(path)), rel);
    }
    return out;
}

} // namespace

void tst_RenameCommands::folderChangesBetweenRenameAndUndo_data()
{
    QTest::addColumn<QStringList>("originals"); // Row texts
    QTest::addColumn<QStringList>("steps");     // commands and what happens to the folder between them
    QTest::addColumn<QStringList>("messages");  // every message
    QTest::addColumn<QStringList>("statuses");  // the status line after each command

    const QString done = kDone, error = kError, none;
    QTest::newRow("newcomer before a second renaming")
        << QStringList{"a.jpg>X", "b.jpg>Y", "c.jpg>Z"}
        << QStringList{"rename", "newcomer a.jpg", "name a.jpg W", "rename", "undo", "restart", "undo"}
        << QStringList{done, error, error, error}
        << QStringList{none,
                       QStringLiteral("未重命名, 原名下没有原图: b.jpg, c.jpg (共 2 个); "
                                      "未重命名, 原名下不是这张原图: a.jpg (共 1 个)"),
                       QStringLiteral("未还原, 原名已被占用: a.jpg (共 1 个)"),
                       QStringLiteral("未还原, 原名已被占用: a.jpg (共 1 个)")};
    QTest::newRow("newcomer at the old name before the undo")
        << QStringList{"a.jpg>P", "b.jpg>X"} << QStringList{"rename", "take away X.jpg", "newcomer b.jpg", "undo", "restart", "undo"}
        << QStringList{done, error, error}
        << QStringList{none, QStringLiteral("未还原, 找不到原图: b.jpg (共 1 个)"),
                       QStringLiteral("未还原, 找不到原图: b.jpg (共 1 个)")};
    QTest::newRow("class corrected after the rename")
        << QStringList{QStringLiteral("a.jpg>X/热菜"), QStringLiteral("b.jpg>Y/热菜"), QStringLiteral("c.jpg>Z/热菜")}
        << QStringList{"rename", QStringLiteral("class a.jpg 凉菜"), "restart", "undo"} << QStringList{done, done}
        << QStringList{none, none};
    QTest::newRow("ring with a middle file that cannot move")
        << QStringList{"a.jpg>b", "b.jpg>c", "c.jpg>a"}
        << QStringList{"hold b.jpg", "rename", "undo", "release b.jpg", "rename", "restart", "undo"}
        << QStringList{error, QStringLiteral("没有还原数据"), done, done}
        << QStringList{QStringLiteral("未重命名, 新名字已被占用: a.jpg, c.jpg (共 2 个); 未重命名, 重命名失败: b.jpg (共 1 个)"),
                       none, none, none};
    QTest::newRow("class folder replaced by a symlink")
        << QStringList{QStringLiteral("a.jpg>X/热菜"), QStringLiteral("b.jpg>Y/热菜"), "c.jpg>Z"}
        << QStringList{"rename", QStringLiteral("link class 热菜"), "undo", "restart", "undo"}
        << QStringList{done, error, error}
        << QStringList{none, QStringLiteral("未还原, 类别文件夹是链接或文件: a.jpg, b.jpg (共 2 个)"),
                       QStringLiteral("未还原, 类别文件夹是链接或文件: a.jpg, b.jpg (共 2 个)")};
    // 255 bytes fit; the numbered second name and 84 three-byte characters with ".jpg" do not; a
    // swap of two 250-byte names turns through a hidden name of its own.
    const QString fits(251, QLatin1Char('n'));
    const QString p(246, QLatin1Char('p')), q(246, QLatin1Char('q'));
    QTest::newRow("too-long names")
        << QStringList{"x.jpg>" + fits, "y.jpg>" + fits, QStringLiteral("z.jpg>") + QString(84, QChar(0x83DC)),
                       p + ".jpg>" + q, q + ".jpg>" + p}
        << QStringList{"rename", "restart", "undo"} << QStringList{error, done}
        << QStringList{QStringLiteral("未重命名, 新名字太长: y.jpg, z.jpg (共 2 个)"), none};
    QTest::newRow("original retouched after the rename")
        << QStringList{"a.jpg>X", "b.jpg>Y"} << QStringList{"rename", "retouch X.jpg", "restart", "undo"}
        << QStringList{done, error} << QStringList{none, QStringLiteral("未还原, 新名字下不是这张原图: a.jpg (共 1 个)")};
    QTest::newRow("original retouched before the rename")
        << QStringList{"a.jpg>X", "b.jpg>Y"} << QStringList{"retouch a.jpg", "rename", "restart", "undo"}
        << QStringList{done, error} << QStringList{none, QStringLiteral("未还原, 新名字下不是这张原图: a.jpg (共 1 个)")};
}

void tst_RenameCommands::folderChangesBetweenRenameAndUndo()
{
    // The folder changes between the renaming and the undo as it does in a studio. After every
    // command, by MD5: each original (unless the row took it away or retouched it) lies under its
    // old name or where its record's RenamedPath says, never under a hidden name and never under
    // another original's old name; a newcomer keeps its name; "完成" from the undo only when every
    // original is back.
    QFETCH(QStringList, originals);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, statuses);

    Workspace w;
    Unmovable unmovable;
    for (const QString &text : std::as_const(originals)) {
        const Row o = row(text);
        w.add(o.file, o.newName, o.className);
    }
    const QString folder = w.folder();
    RecordingWindow win2;
    std::unique_ptr<WorkspaceContext> fresh;
    WorkspaceContext *ctx = &w.ctx;
    const auto record = [&](const QString &fileName) -> PicRecord & {
        for (PicRecord &r : ctx->ws.Pics)
            if (r.FileName == fileName)
                return r;
        qFatal("no record %s", qPrintable(fileName));
    };
    QSet<QString> altered; // originals the row took away or changed by hand
    QStringList newcomers; // files that are not the workspace's: they keep their name and bytes
    QStringList statusAfter;

    const auto check = [&](bool undo, const QString &message) {
        QStringList hidden;
        const QMultiHash<QString, QString> files = filesByDigest(folder, hidden);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(", ")));
        bool allBack = true;
        for (const PicRecord &r : std::as_const(ctx->ws.Pics)) {
            if (altered.contains(r.FileName))
                continue;
            const QString renamedPath = r.RenamedPath.startsWith(folder) ? r.RenamedPath.mid(folder.size()) : QString();
            const QStringList at = files.values(r.FileMD5);
            QVERIFY2(!at.isEmpty(), qPrintable(r.FileName + " lost"));
            for (const QString &path : at)
                QVERIFY2(path == r.FileName || path == renamedPath, qPrintable(r.FileName + " found as " + path));
            allBack = allBack && at.contains(r.FileName);
        }
        // After the undo no old name holds another record's original (after a renaming one may:
        // it is that record's RenamedPath, checked above).
        for (const PicRecord &r : std::as_const(ctx->ws.Pics)) {
            if (!undo)
                break;
            const QByteArray bytes = readAll(folder + r.FileName);
            for (const PicRecord &other : std::as_const(ctx->ws.Pics))
                QVERIFY2(&other == &r || bytes.isEmpty() || Workspace::md5Of(bytes) != other.FileMD5,
                         qPrintable(r.FileName + " holds " + other.FileName));
        }
        for (const QString &name : std::as_const(newcomers))
            QVERIFY2(readAll(folder + name) == "a new shot under an old camera name", qPrintable(name + " moved"));
        if (undo && message == kDone)
            QVERIFY2(allBack && altered.isEmpty(), "完成 while an original is not back");
    };

    for (const QString &step : std::as_const(steps)) {
        const QString what = step.section(QLatin1Char(' '), 0, 0);
        const QString name = step.section(QLatin1Char(' '), 1, 1);
        const QString arg = step.section(QLatin1Char(' '), 2);
        if (what == "rename" || what == "undo") {
            ctx->ui.setStatus(QString());
            (what == "rename" ? MnZhiXEnter_Click : MnZhiXHuanY_Click)(*ctx);
            statusAfter << ctx->ui.status();
            check(what == "undo", w.prompter.messages().value(w.prompter.messages().size() - 1));
            if (QTest::currentTestFailed())
                return;
        } else if (what == "restart") {
            fresh = openedAt(win2, folder);
            ctx = fresh.get();
        } else if (what == "newcomer") {
            QVERIFY(writeFile(folder + name, "a new shot under an old camera name"));
            newcomers << name;
        } else if (what == "name") {
            record(name).NewName = arg;
        } else if (what == "class") {
            record(name).ClassName = arg;
            ctx->ws.DataChanged = true;
            SaveSZModule::SavePicData(ctx->ws);
            QVERIFY(!ctx->ws.DataChanged);
        } else if (what == "take") {
            const QString file = arg.section(QLatin1Char(' '), 0, 0);
            const QString md5 = Workspace::md5Of(readAll(folder + file));
            for (const PicRecord &r : std::as_const(ctx->ws.Pics))
                if (r.FileMD5 == md5)
                    altered << r.FileName;
            QVERIFY(QFile::rename(folder + file, w.outer() + "taken away"));
        } else if (what == "retouch") {
            const QString md5 = Workspace::md5Of(readAll(folder + name));
            for (const PicRecord &r : std::as_const(ctx->ws.Pics))
                if (r.FileMD5 == md5)
                    altered << r.FileName;
            QVERIFY(writeFile(folder + name, readAll(folder + name) + " retouched"));
        } else if (what == "hold") {
            if (!unmovable.hold(folder + name))
                QSKIP("no way to make a file that root cannot rename here");
        } else if (what == "release") {
            unmovable.release(folder + name);
        } else if (what == "link") {
            // The class folder goes to another disk; a symlink takes its place.
            QVERIFY(QDir(w.outer()).mkdir("disk2"));
            QVERIFY(QDir(folder).rename(arg, w.outer() + "disk2/" + arg));
            QVERIFY(QFile::link(w.outer() + "disk2/" + arg, folder + arg));
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    QCOMPARE(w.prompter.messages(), messages);
    QCOMPARE(statusAfter, statuses);
}

void tst_RenameCommands::fileSwappedInBeforeTheMove_data()
{
    QTest::addColumn<QString>("command");  // the command whose move meets the swap
    QTest::addColumn<QString>("className"); // a.jpg's class
    QTest::addColumn<QString>("swapIn");   // what takes the place of the proved file: newcomer, copy, link
    QTest::addColumn<bool>("strand");      // the name it came from is taken again before it can go back
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("fromAfter"); // what the name the move took from holds afterwards
    QTest::addColumn<QString>("toAfter");   // what the move's target holds afterwards

    const QString swapped = QStringLiteral("未重命名, 原名下的文件在重命名时被换掉: a.jpg (共 1 个)");
    const QString undoSwapped = QStringLiteral("未还原, 新名字下的文件在还原时被换掉: a.jpg (共 1 个)");
    const QString cls = QStringLiteral("热菜");
    QTest::newRow("rename, newcomer goes back") << "rename" << QString() << "newcomer" << false << kError << swapped
                                                << "newcomer" << "none";
    QTest::newRow("rename into a class folder, newcomer goes back")
        << "rename" << cls << "newcomer" << false << kError << swapped << "newcomer" << "none";
    QTest::newRow("rename, a link goes back") << "rename" << QString() << "link" << false << kError << swapped << "link"
                                              << "none";
    QTest::newRow("rename, newcomer cannot go back")
        << "rename" << QString() << "newcomer" << true << kError
        << QStringLiteral("未重命名, 原名下的文件在重命名时被换掉, 换入的文件留在 X.jpg: a.jpg (共 1 个)") << "second"
        << "newcomer";
    // A copy of the same bytes is the record's picture by its MD5.
    QTest::newRow("rename, an exact copy is the picture") << "rename" << QString() << "copy" << false << kDone << QString()
                                                          << "none" << "original";
    QTest::newRow("undo, newcomer goes back") << "undo" << QString() << "newcomer" << false << kError << undoSwapped
                                              << "newcomer" << "none";
    QTest::newRow("undo from a class folder, newcomer goes back")
        << "undo" << cls << "newcomer" << false << kError << undoSwapped << "newcomer" << "none";
    QTest::newRow("undo, newcomer cannot go back")
        << "undo" << cls << "newcomer" << true << kError
        << QStringLiteral("未还原, 新名字下的文件在还原时被换掉, 换入的文件留在 a.jpg: a.jpg (共 1 个)") << "second"
        << "newcomer";
    QTest::newRow("undo, an exact copy is the picture") << "undo" << QString() << "copy" << false << kDone << QString()
                                                        << "none" << "original";
}

void tst_RenameCommands::fileSwappedInBeforeTheMove()
{
    // Another program moves the proved original away and puts another file at its name between
    // the command's check and its rename (the rename is interposed). What arrived at the target is
    // not the picture proved: it goes back at once, the record is named and keeps its earlier undo
    // data, "有错误". Every file is checked by MD5 afterwards.
    QFETCH(QString, command);
    QFETCH(QString, className);
    QFETCH(QString, swapIn);
    QFETCH(bool, strand);
    QFETCH(QString, message);
    QFETCH(QString, status);
    QFETCH(QString, fromAfter);
    QFETCH(QString, toAfter);

    Workspace w;
    w.add("a.jpg", "X", className);
    w.add("b.jpg", "Y");
    const QString folder = w.folder();
    const QString renamed = className.isEmpty() ? QStringLiteral("X.jpg") : className + QStringLiteral("/X.jpg");
    const bool undo = command == "undo";
    if (undo) {
        MnZhiXEnter_Click(w.ctx);
        QCOMPARE(w.prompter.messages(), QStringList{kDone});
        w.prompter.shown.clear();
    }
    const QString from = folder + (undo ? renamed : QStringLiteral("a.jpg"));
    const QString to = folder + (undo ? QStringLiteral("a.jpg") : renamed);
    const QString away = w.outer() + "away.jpg";
    const QByteArray original = Workspace::contentOf("a.jpg");
    const QByteArray newcomer = "a new shot", second = "yet another shot";

    beforeRenameOf(QFile::encodeName(QFileInfo(from).fileName()), [&] {
        QVERIFY(QFile::rename(from, away));
        if (swapIn == "link")
            QVERIFY(QFile::link(away, from));
        else
            QVERIFY(writeFile(from, swapIn == "copy" ? original : newcomer));
        if (strand) {
            beforeRenameOf(QFile::encodeName(QFileInfo(to).fileName()), [&] { QVERIFY(writeFile(from, second)); });
        }
    });
    w.ctx.ui.setStatus(QString());
    (undo ? MnZhiXHuanY_Click : MnZhiXEnter_Click)(w.ctx);
    const bool hooksRan = renameHooks().isEmpty();
    renameHooks().clear();
    QVERIFY2(hooksRan, "the rename was not reached");

    QCOMPARE(w.prompter.messages(), QStringList{message});
    QCOMPARE(w.win.statusText, status);
    const auto holds = [&](const QString &path) -> QString {
        const QFileInfo fi(path);
        if (fi.isSymLink())
            return fi.symLinkTarget() == away ? QStringLiteral("link") : QStringLiteral("another link");
        if (!fi.exists())
            return QStringLiteral("none");
        const QString md5 = Workspace::md5Of(readAll(path));
        return md5 == Workspace::md5Of(original) ? QStringLiteral("original")
               : md5 == Workspace::md5Of(newcomer) ? QStringLiteral("newcomer")
               : md5 == Workspace::md5Of(second)   ? QStringLiteral("second")
                                                   : QStringLiteral("other");
    };
    QCOMPARE(holds(from), fromAfter);
    QCOMPARE(holds(to), toAfter);
    // The picture the other program moved away is untouched; b went its way.
    QCOMPARE(Workspace::md5Of(readAll(away)), w.ctx.ws.Pics[0].FileMD5);
    QCOMPARE(Workspace::md5Of(readAll(folder + (undo ? "b.jpg" : "Y.jpg"))), w.ctx.ws.Pics[1].FileMD5);
    QVERIFY(tree(folder).filter(".ring").isEmpty());
    if (!undo) {
        // The undo data names only where a's picture went when it went.
        RecordingWindow win2;
        auto again = w.reloaded(win2);
        QCOMPARE(again->ws.Pics[0].RenamedTo, message == kDone ? QStringLiteral("X") : QString());
        QCOMPARE(again->ws.Pics[0].RenamedPath, message == kDone ? to : QString());
        QCOMPARE(again->ws.Pics[1].RenamedTo, QStringLiteral("Y"));
    }
}

void tst_RenameCommands::undoWhateverValid_data()
{
    QTest::addColumn<QString>("valid");   // each record's Valid after the renaming, saved
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("change");  // what else happens before the undo
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::newRow("b unticked") << "101" << false << "" << kDone << "";
    QTest::newRow("b unticked, after a restart") << "101" << true << "" << kDone << "";
    QTest::newRow("all unticked") << "000" << true << "" << kDone << "";
    QTest::newRow("b set to 2") << "121" << false << "" << kDone << "";
    QTest::newRow("b unticked, its picture taken away")
        << "101" << true << "take" << kError << QStringLiteral("未还原, 找不到原图: b.jpg (共 1 个)");
    QTest::newRow("b unticked, its undo data leaves the folder")
        << "101" << false << "hostile" << kError << QStringLiteral("名称不能用作文件名: b.jpg (共 1 个)");
}

void tst_RenameCommands::undoWhateverValid()
{
    // Renamed a, b, c; b (or all) no longer ticked 是否有效 and saved: the undo still puts b's
    // picture back, or names b with its reason; "完成" only when every original is back.
    QFETCH(QString, valid);
    QFETCH(bool, restart);
    QFETCH(QString, change);
    QFETCH(QString, message);
    QFETCH(QString, status);

    Workspace w;
    w.add("a.jpg", "X");
    w.add("b.jpg", "Y", QStringLiteral("热菜"));
    w.add("c.jpg", "Z");
    MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kDone});
    for (int i = 0; i < 3; ++i)
        w.ctx.ws.Pics[i].Valid = valid.mid(i, 1);
    if (change == "hostile")
        w.ctx.ws.Pics[1].RenamedTo = "../Y";
    w.ctx.ws.DataChanged = true;
    SaveSZModule::SavePicData(w.ctx.ws);
    QVERIFY(!w.ctx.ws.DataChanged);
    const QString folder = w.folder();
    if (change == "take")
        QVERIFY(QFile::rename(folder + QStringLiteral("热菜/Y.jpg"), w.outer() + "taken.jpg"));
    const QStringList before = tree(w.outer());
    RecordingWindow win2;
    std::unique_ptr<WorkspaceContext> again;
    WorkspaceContext *ctx = &w.ctx;
    if (restart) {
        again = w.reloaded(win2);
        ctx = again.get();
    }
    ctx->ui.setStatus(QString());
    MnZhiXHuanY_Click(*ctx);
    QCOMPARE(w.prompter.messages(), (QStringList{kDone, message}));
    QCOMPARE(ctx->ui.status(), status);
    if (change == "hostile") {
        QCOMPARE(tree(w.outer()), before);
        return;
    }
    for (const PicRecord &r : std::as_const(ctx->ws.Pics)) {
        if (change == "take" && r.FileName == "b.jpg")
            QVERIFY(!QFile::exists(folder + r.FileName));
        else
            QCOMPARE(Workspace::md5Of(readAll(folder + r.FileName)), r.FileMD5);
    }
    QCOMPARE(tree(folder), change == "take"
                               ? (QStringList{"Photodata.qbz", "a.jpg", "c.jpg", QStringLiteral("热菜")})
                               : (QStringList{"Photodata.qbz", "a.jpg", "b.jpg", "c.jpg", QStringLiteral("热菜")}));
}

void tst_RenameCommands::proofHandsOutEventsBeforeTheFirstMove()
{
    // Renamed, undone, and the program started again: renaming once more reads every original
    // before the first move. While it reads, the progress bar moves (where the window hands out
    // its events), other commands stay refused, and a name typed meanwhile does not change what
    // this batch does.
    constexpr int n = 6;
    Workspace w;
    for (int i = 0; i < n; ++i)
        w.add(QStringLiteral("IMG_%1.jpg").arg(i), "Dish", i % 2 ? QStringLiteral("热菜") : QString());
    MnZhiXEnter_Click(w.ctx);
    MnZhiXHuanY_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), (QStringList{kDone, kDone}));

    RecordingWindow win2;
    auto again = w.reloaded(win2);
    const QStringList before = tree(w.folder());
    int proofSteps = 0;
    bool moved = false;
    win2.onShowJDT = [&](qint32 count, qint32 pos) {
        QCOMPARE(count, n);
        if (win2.progress.size() <= n || moved)
            return; // the numbering
        ++proofSteps;
        QCOMPARE(pos >= 1 && pos <= n, true);
        QCOMPARE(tree(w.folder()), before);
        MnZhiXHuanY_Click(*again);
        MnZhiXEnter_Click(*again);
        SearchCommands::CommandSS_Click(*again, "Dish");
        again->ws.Pics[0].NewName = QStringLiteral("改过");
        again->ws.DataChanged = true;
    };
    setRenameObserver([&](qint32) { moved = true; });
    MnZhiXEnter_Click(*again);
    setRenameObserver({});

    QVERIFY(proofSteps >= 2); // the first as the reading starts, the last when it is over
    QCOMPARE(win2.progress.last(), qMakePair(n, n));
    QCOMPARE(w.prompter.messages(), (QStringList{kDone, kDone, kDone}));
    QVERIFY(!again->ws.Searching);
    QStringList expected{"Photodata.qbz", "Dish.jpg", "Dish2.jpg", "Dish4.jpg", QStringLiteral("热菜")};
    for (int i = 1; i < n; i += 2)
        expected << QStringLiteral("热菜/Dish%1.jpg").arg(i);
    expected.sort();
    QCOMPARE(tree(w.folder()), expected);
    // The name typed while the files were read is kept for the next renaming; the undo data says
    // where this one put the picture.
    RecordingWindow win3;
    auto third = w.reloaded(win3);
    QCOMPARE(third->ws.Pics[0].NewName, QStringLiteral("改过"));
    QCOMPARE(third->ws.Pics[0].RenamedTo, QStringLiteral("Dish"));
    MnZhiXHuanY_Click(*third);
    QCOMPARE(w.prompter.messages().last(), kDone);
    for (const PicRecord &r : std::as_const(third->ws.Pics))
        QCOMPARE(Workspace::md5Of(readAll(w.folder() + r.FileName)), r.FileMD5);
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--rename-child") == 0) {
        QCoreApplication app(argc, argv);
        return renameChild(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    tst_RenameCommands t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_renamecommands.moc"
