// Two windows (or two programs) on one shoot folder, each with its own workspace loaded from the
// same data file, saving in turn: the second never replaces what the first saved without a word.
#include "editfixture.h"
#include "platform/atomicfile.h"
#include "../common/interposedcalls.h"
#include "workspace/deletecommands.h"
#include "workspace/renamecommands.h"
#include "workspace/savecommands.h"
#include "workspace/searchcommands.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace editfixture;

namespace {

const QString kRefused = QStringLiteral(
    "数据文件已被另一个窗口或程序保存过,为免覆盖,没有保存(请重新打开文件夹;要留下本窗口的全部修改,先点“返回”显示全部记录,再用“数据另存为”): Photodata.qbz");

// The data file as a freshly opened window reads it.
PicList onDisk(const Workspace &w)
{
    RecordingWindow win;
    return w.reloaded(win)->ws.Pics;
}

QString md5(const QByteArray &bytes) { return Workspace::md5Of(bytes); }

// The bytes of the data file list would be saved as (written into a folder of its own).
QByteArray savedAs(const PicList &list)
{
    QTemporaryDir side;
    WorkspaceState s;
    s.PicFolder = side.path() + QLatin1Char('/');
    s.Pics = list;
    SaveSZModule::SavePicData(s);
    return readAll(side.path() + "/Photodata.qbz");
}

// Writes bytes into the file at path itself (no new file) and gives it the modification time mtime.
void rewriteInPlace(const QString &path, const QByteArray &bytes, timespec mtime)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    const timespec times[2] = {mtime, mtime};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

timespec mtimeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

const QString kKept = QStringLiteral("数据文件已被另一个窗口或程序保存过,没有删除,保留为: Photodata.qbz");

// The file-system calls a FAT or exFAT drive lacks, refused for one test.
using Refused = interposed::FatCalls;

} // namespace

class tst_TwoWindows : public QObject
{
    Q_OBJECT
private slots:
    void editsSavedInTurn_data();
    void editsSavedInTurn();
    void renameBetweenTwoSaves();
    void firstImportMeetsAnotherDataFile();
    void saveLandsInTheGap_data();
    void saveLandsInTheGap();
    void realErrorOnTheFirstRename_data();
    void realErrorOnTheFirstRename();
    void deleteKeepsAnotherWindowsSave_data();
    void deleteKeepsAnotherWindowsSave();
    void ownFilesNotRefused();
    void saveAsDuringSearch();
};

void tst_TwoWindows::editsSavedInTurn_data()
{
    // What the first window does to the data file after the second read it.
    QTest::addColumn<QString>("first");
    QTest::newRow("saves its edit") << "save";
    QTest::newRow("rewrites it in place, same size") << "in place";
    QTest::newRow("rewrites it in place, same size and whole second") << "in place, whole second";
    QTest::newRow("writes the same bytes anew") << "same bytes";
    QTest::newRow("deletes it") << "delete";
}

void tst_TwoWindows::editsSavedInTurn()
{
    // A names a picture AAA and saves; B, opened before that save, names it BBB and saves.
    QFETCH(QString, first);
    Workspace w;
    w.add("a.jpg", "ZZZ");
    w.add("b.jpg");
    SaveCommands::MnFileSaveData_Click(w.ctx);
    WorkspaceContext &a = w.ctx;
    const QString path = w.folder() + "Photodata.qbz";
    // A file system keeping whole seconds only.
    timespec whole = mtimeOf(path);
    whole.tv_nsec = 0;
    if (first == "in place, whole second")
        rewriteInPlace(path, readAll(path), whole);
    RecordingWindow winB;
    const auto b = w.reloaded(winB);
    // Another program's list of the same size: the name ZZZ written as YYY.
    PicList other = a.ws.Pics;
    other[0].NewName = QStringLiteral("YYY");
    const QByteArray otherBytes = savedAs(other);
    QCOMPARE(otherBytes.size(), readAll(path).size());

    a.ws.Pics[0].NewName = QStringLiteral("AAA");
    a.ws.DataChanged = true;
    if (first == "save") {
        SaveCommands::MnFileSaveData_Click(a);
        QVERIFY(!a.ws.DataChanged);
    } else if (first == "in place") {
        // Another program writes as many bytes of its own into the file itself; its clock ticks
        // a nanosecond on meanwhile.
        timespec t = mtimeOf(path);
        t.tv_nsec = (t.tv_nsec + 1) % 1000000000;
        rewriteInPlace(path, otherBytes, t);
    } else if (first == "in place, whole second") {
        // The same in the same whole second: the identity (device, inode, size, time) is kept.
        rewriteInPlace(path, otherBytes, whole);
    } else if (first == "same bytes") {
        // A copy of the same file put in its place (a new inode and time): nothing to lose.
        const QByteArray bytes = readAll(path);
        QVERIFY(writeFile(w.folder() + "copy", bytes));
        QVERIFY(::rename(QFile::encodeName(w.folder() + "copy").constData(), QFile::encodeName(path).constData()) == 0);
    } else {
        QVERIFY(QFile::remove(path));
    }
    const QByteArray saved = readAll(path);

    b->ws.Pics[0].NewName = QStringLiteral("BBB");
    b->ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(*b);
    if (first == "delete" || first == "same bytes") {
        // Nothing there to lose: the save writes the file again.
        QVERIFY(!b->ws.DataChanged);
        QCOMPARE(onDisk(w)[0].NewName, QStringLiteral("BBB"));
        QVERIFY(w.prompter.messages().isEmpty());
        return;
    }
    // Refused, said, the list still unsaved; the file on disk is A's, whole, and nothing else
    // was left beside it.
    QCOMPARE(w.prompter.messages(), QStringList{kRefused});
    QVERIFY(b->ws.DataChanged);
    QCOMPARE(readAll(path), saved);
    QCOMPARE(tree(w.folder()), (QStringList{"Photodata.qbz", "a.jpg", "b.jpg"}));
    if (first == "save")
        QCOMPARE(onDisk(w)[0].NewName, QStringLiteral("AAA"));
    else
        QCOMPARE(onDisk(w)[0].NewName, QStringLiteral("YYY"));
    // Refused again on the next try: nothing forgets the conflict.
    SaveCommands::MnFileSaveData_Click(*b);
    QCOMPARE(w.prompter.messages(), (QStringList{kRefused, kRefused}));

    // B opened again sees A's work, and its own save then goes through; A in turn is refused.
    RecordingWindow winB2;
    const auto b2 = w.reloaded(winB2);
    b2->ws.Pics[1].NewName = QStringLiteral("BBB");
    b2->ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(*b2);
    QVERIFY(!b2->ws.DataChanged);
    QCOMPARE(onDisk(w)[1].NewName, QStringLiteral("BBB"));
    if (first == "save") {
        a.ws.Pics[1].NewName = QStringLiteral("CCC");
        a.ws.DataChanged = true;
        SaveCommands::MnFileSaveData_Click(a);
        QVERIFY(a.ws.DataChanged);
        QCOMPARE(onDisk(w)[1].NewName, QStringLiteral("BBB"));
    }
}

void tst_TwoWindows::renameBetweenTwoSaves()
{
    // B opens the folder; A renames the originals into 热菜 ("完成", undo data saved); B then
    // tries to rename and to save an edit. The undo data stays on disk and A's undo works.
    Workspace w;
    for (int i = 0; i < 10; ++i)
        w.add(QStringLiteral("IMG_%1.jpg").arg(i), QStringLiteral("菜%1").arg(i), QStringLiteral("热菜"));
    SaveCommands::MnFileSaveData_Click(w.ctx);
    RecordingWindow winB;
    const auto b = w.reloaded(winB);
    QCOMPARE(b->ws.Pics.size(), 10);

    RenameCommands::MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("完成")});
    const QStringList renamed = tree(w.folder());
    QVERIFY(renamed.contains(QStringLiteral("热菜/菜0.jpg")));
    const QByteArray withUndo = readAll(w.folder() + "Photodata.qbz");

    // B's rename stops at its first save: no file moves.
    RenameCommands::MnZhiXEnter_Click(*b);
    QCOMPARE(w.prompter.messages().mid(1).last(), QStringLiteral("有错误"));
    QVERIFY(w.prompter.messages().contains(kRefused));
    QCOMPARE(tree(w.folder()), renamed);
    // B's edit is refused too.
    w.prompter.shown.clear();
    b->ws.Pics[3].NewName = QStringLiteral("别的名字");
    b->ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(*b);
    QCOMPARE(w.prompter.messages(), QStringList{kRefused});
    QVERIFY(b->ws.DataChanged);
    QCOMPARE(readAll(w.folder() + "Photodata.qbz"), withUndo);

    // The undo data is on disk: a window opened now undoes the rename.
    RecordingWindow winC;
    const auto c = w.reloaded(winC);
    QCOMPARE(c->ws.Pics[0].RenamedTo, QStringLiteral("菜0"));
    w.prompter.shown.clear();
    RenameCommands::MnZhiXHuanY_Click(*c);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("完成")});
    QCOMPARE(w.originalsNotBack(10), QStringList());
}

void tst_TwoWindows::firstImportMeetsAnotherDataFile()
{
    // A window imported the folder (no data file there then); before its save another window
    // put its own data file there. The save does not replace it.
    Workspace w;
    w.add("a.jpg");
    QVERIFY(!QFileInfo::exists(w.folder() + "Photodata.qbz"));
    WorkspaceState other;
    other.PicFolder = w.folder();
    other.Pics = w.ctx.ws.Pics;
    other.Pics[0].NewName = QStringLiteral("别人的");
    SaveSZModule::SavePicData(other);
    const QByteArray theirs = readAll(w.folder() + "Photodata.qbz");

    w.ctx.ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kRefused});
    QVERIFY(w.ctx.ws.DataChanged);
    QCOMPARE(readAll(w.folder() + "Photodata.qbz"), theirs);
}

void tst_TwoWindows::saveLandsInTheGap_data()
{
    QTest::addColumn<bool>("fat");
    QTest::newRow("exchange offered") << false;
    QTest::newRow("no exchange, no-replace rename or link (FAT, exFAT)") << true;
}

void tst_TwoWindows::saveLandsInTheGap()
{
    // B's save lands between A's last check of the data file and A's placing of its own: A's is
    // refused as if B had saved before, and B's file stays whole.
    QFETCH(bool, fat);
    Workspace w;
    w.add("a.jpg");
    w.add("b.jpg");
    SaveCommands::MnFileSaveData_Click(w.ctx);
    RecordingWindow winB;
    const auto b = w.reloaded(winB);
    const QString path = w.folder() + "Photodata.qbz";
    Refused refused(fat);
    QByteArray theirs;
    bool fired = false;
    // Just before A's first rename: after A's last look at the data file.
    interposed::beforeNext([](const interposed::Made &) { return true; }, [&](const interposed::Made &) {
        fired = true;
        b->ws.Pics[0].NewName = QStringLiteral("B的名字");
        b->ws.DataChanged = true;
        SaveCommands::MnFileSaveData_Click(*b);
        theirs = readAll(path);
        return 0;
    });
    w.ctx.ws.Pics[0].NewName = QStringLiteral("A的名字");
    w.ctx.ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(w.ctx);
    QVERIFY(fired);
    QVERIFY(!b->ws.DataChanged);
    QVERIFY(w.ctx.ws.DataChanged);
    QCOMPARE(w.prompter.messages(), QStringList{kRefused});
    QCOMPARE(md5(readAll(path)), md5(theirs));
    QCOMPARE(onDisk(w)[0].NewName, QStringLiteral("B的名字"));
    QCOMPARE(tree(w.folder()), (QStringList{"Photodata.qbz", "a.jpg", "b.jpg"}));
    // Without B, A's next save (after a fresh open) goes through the same way.
    RecordingWindow winA2;
    const auto a2 = w.reloaded(winA2);
    a2->ws.Pics[1].NewName = QStringLiteral("再改");
    a2->ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(*a2);
    QVERIFY(!a2->ws.DataChanged);
    SaveCommands::MnFileSaveData_Click(*a2);
    QCOMPARE(onDisk(w)[1].NewName, QStringLiteral("再改"));
    QCOMPARE(w.prompter.messages(), QStringList{kRefused});
}

void tst_TwoWindows::realErrorOnTheFirstRename_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("landsAtIt");
    const struct
    {
        int err;
        const char *name;
        const char *why;
    } errors[] = {{ENOSPC, "ENOSPC", "磁盘已满"}, {EIO, "EIO", "读写出错"}};
    for (const auto &e : errors)
        for (const bool at : {true, false})
            QTest::newRow(qPrintable(QStringLiteral("%1; B's save lands %2").arg(e.name, at ? "at that rename" : "after it")))
                << e.err << QString::fromUtf8(e.why) << at;
}

void tst_TwoWindows::realErrorOnTheFirstRename()
{
    // A's save meets a full disk or a read error on its first rename (its file to the hidden name
    // of the exchange) while B's save lands: A says why it did not save and stays unsaved; B's
    // file stays, never replaced by a weaker way of placing A's.
    QFETCH(int, err);
    QFETCH(QString, why);
    QFETCH(bool, landsAtIt);
    Workspace w;
    w.add("a.jpg");
    w.add("b.jpg");
    SaveCommands::MnFileSaveData_Click(w.ctx);
    RecordingWindow winB;
    const auto b = w.reloaded(winB);
    const QString path = w.folder() + "Photodata.qbz";
    bool failed = false;
    bool landed = false;
    const auto land = [&] {
        landed = true;
        b->ws.Pics[1].NewName = QStringLiteral("B的名字");
        b->ws.DataChanged = true;
        SaveCommands::MnFileSaveData_Click(*b);
    };
    interposed::beforeEach([](const interposed::Made &) { return true; }, [&](const interposed::Made &m) {
        if (!failed && m.call == interposed::Call::NoReplace && QByteArray(m.to).endsWith('~')) {
            failed = true;
            if (landsAtIt)
                land();
            return err;
        }
        // After it, just before a plain rename onto the data file.
        if (failed && !landed && m.call == interposed::Call::Rename && QByteArray(m.to).endsWith("Photodata.qbz"))
            land();
        return 0;
    });
    w.ctx.ws.Pics[0].NewName = QStringLiteral("A的名字");
    w.ctx.ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(w.ctx);
    interposed::reset();
    QVERIFY(failed);
    QVERIFY(w.ctx.ws.DataChanged);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("数据文件没有保存成功(") + why + QStringLiteral("): Photodata.qbz")});
    const PicList disk = onDisk(w);
    QCOMPARE(disk[0].NewName, QString());
    if (landed) {
        QVERIFY(!b->ws.DataChanged);
        QCOMPARE(disk[1].NewName, QStringLiteral("B的名字"));
    }
    QCOMPARE(tree(w.folder()), (QStringList{"Photodata.qbz", "a.jpg", "b.jpg"}));
}

void tst_TwoWindows::deleteKeepsAnotherWindowsSave_data()
{
    QTest::addColumn<bool>("fat");
    QTest::newRow("ext4, tmpfs") << false;
    QTest::newRow("no no-replace rename or link (FAT, exFAT)") << true;
}

void tst_TwoWindows::deleteKeepsAnotherWindowsSave()
{
    // A opens a folder of ten originals; B opens it too, renames them ("完成": the data file holds
    // the undo data) and is closed. A's "删除数据" keeps B's file and says so; A's Ctrl+S after it
    // is still refused; the undo of a window opened now brings every camera name back.
    QFETCH(bool, fat);
    Refused refused(fat);
    Workspace w;
    for (int i = 0; i < 10; ++i)
        w.add(QStringLiteral("IMG_%1.jpg").arg(i), QStringLiteral("菜%1").arg(i), QStringLiteral("热菜"));
    SaveCommands::MnFileSaveData_Click(w.ctx);
    {
        RecordingWindow winB;
        const auto b = w.reloaded(winB);
        RenameCommands::MnZhiXEnter_Click(*b);
        QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("完成")});
    }
    const QString path = w.folder() + "Photodata.qbz";
    const QString withUndo = md5(readAll(path));
    w.prompter.shown.clear();
    DeleteCommands::MnFileDelData_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kKept});
    QCOMPARE(md5(readAll(path)), withUndo);
    w.ctx.ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), (QStringList{kKept, kRefused}));
    QCOMPARE(md5(readAll(path)), withUndo);
    QCOMPARE(tree(w.folder()).filter(QStringLiteral("Photodata")), QStringList{"Photodata.qbz"});

    RecordingWindow winC;
    const auto c = w.reloaded(winC);
    w.prompter.shown.clear();
    RenameCommands::MnZhiXHuanY_Click(*c);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("完成")});
    QCOMPARE(w.originalsNotBack(10), QStringList());
}

void tst_TwoWindows::ownFilesNotRefused()
{
    // The window's own files are never taken for another's: after "删除数据" and "数据另存为"
    // into its own folder, and after its file was copied anew (a new inode, another time, the
    // same bytes, as a FUSE file system or a backup tool may show it), Ctrl+S goes through.
    Workspace w;
    w.add("a.jpg");
    SaveCommands::MnFileSaveData_Click(w.ctx);
    const QString path = w.folder() + "Photodata.qbz";
    DeleteCommands::MnFileDelData_Click(w.ctx);
    QVERIFY(!QFile::exists(path));
    w.prompter.folders = QStringList{w.outer() + "pics/../pics"}; // the same folder, spelt otherwise
    SaveCommands::MnFileSaveDataAs_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("完成!")});
    w.ctx.ws.Pics[0].NewName = QStringLiteral("第一");
    w.ctx.ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(w.ctx);
    QVERIFY(!w.ctx.ws.DataChanged);
    QCOMPARE(onDisk(w)[0].NewName, QStringLiteral("第一"));

    const QByteArray bytes = readAll(path);
    QVERIFY(writeFile(w.folder() + "copy", bytes));
    const timespec later[2] = {{1700000000, 0}, {1700000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(w.folder() + "copy").constData(), later, 0), 0);
    QVERIFY(::rename(QFile::encodeName(w.folder() + "copy").constData(), QFile::encodeName(path).constData()) == 0);
    w.ctx.ws.Pics[0].NewName = QStringLiteral("第二");
    w.ctx.ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(w.ctx);
    QVERIFY(!w.ctx.ws.DataChanged);
    QCOMPARE(onDisk(w)[0].NewName, QStringLiteral("第二"));
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("完成!")});
}

void tst_TwoWindows::saveAsDuringSearch()
{
    // With a search result shown, "数据另存为" writes the records found only: the list stays
    // unsaved (closing still asks), and the message says how to save them all.
    Workspace w;
    w.add("a.jpg", "甲");
    w.add("b.jpg", "乙");
    w.add("c.jpg", "丙");
    SaveCommands::MnFileSaveData_Click(w.ctx);
    w.ctx.ws.Pics[2].NewName = QStringLiteral("丙改");
    w.ctx.ws.DataChanged = true;
    SearchCommands::CommandSS_Click(w.ctx, QStringLiteral("a.jpg"));
    QVERIFY(w.ctx.ws.Searching);
    QTemporaryDir other;
    w.prompter.folders = QStringList{other.path()};
    SaveCommands::MnFileSaveDataAs_Click(w.ctx);
    QCOMPARE(w.prompter.messages(),
             QStringList{QStringLiteral("完成!只保存了搜索找到的记录;要保存全部记录,先点“返回”显示全部记录")});
    QVERIFY(w.ctx.ws.DataChanged);
    WorkspaceState copy;
    copy.PicFolder = other.path() + QLatin1Char('/');
    QString pwd;
    SaveSZModule::LoadPicData(copy, pwd);
    QCOMPARE(copy.Pics.size(), 1);
    // Ended, the whole list goes out and the list is saved.
    w.ctx.ws.restoreFromSearch();
    QTemporaryDir all;
    w.prompter.folders = QStringList{all.path()};
    SaveCommands::MnFileSaveDataAs_Click(w.ctx);
    QCOMPARE(w.prompter.messages().last(), QStringLiteral("完成!"));
    QVERIFY(!w.ctx.ws.DataChanged);
}

QTEST_GUILESS_MAIN(tst_TwoWindows)
#include "tst_twowindows.moc"
