// Two windows (or two programs) on one shoot folder, each with its own workspace loaded from the
// same data file, saving in turn: the second never replaces what the first saved without a word.
#include "editfixture.h"
#include "workspace/renamecommands.h"
#include "workspace/savecommands.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace editfixture;

namespace {

const QString kRefused = QStringLiteral(
    "数据文件已被另一个窗口或程序保存过,为免覆盖,没有保存(请重新打开文件夹;要留下本窗口的修改,先用“数据另存为”): Photodata.qbz");

// The data file as a freshly opened window reads it.
PicList onDisk(const Workspace &w)
{
    RecordingWindow win;
    return w.reloaded(win)->ws.Pics;
}

} // namespace

class tst_TwoWindows : public QObject
{
    Q_OBJECT
private slots:
    void editsSavedInTurn_data();
    void editsSavedInTurn();
    void renameBetweenTwoSaves();
    void firstImportMeetsAnotherDataFile();
};

void tst_TwoWindows::editsSavedInTurn_data()
{
    // What the first window does to the data file after the second read it.
    QTest::addColumn<QString>("first");
    QTest::newRow("saves its edit") << "save";
    QTest::newRow("rewrites it in place, same size") << "in place";
    QTest::newRow("deletes it") << "delete";
}

void tst_TwoWindows::editsSavedInTurn()
{
    // A names a picture AAA and saves; B, opened before that save, names it BBB and saves.
    QFETCH(QString, first);
    Workspace w;
    w.add("a.jpg");
    w.add("b.jpg");
    SaveCommands::MnFileSaveData_Click(w.ctx);
    WorkspaceContext &a = w.ctx;
    RecordingWindow winB;
    const auto b = w.reloaded(winB);
    const QString path = w.folder() + "Photodata.qbz";

    a.ws.Pics[0].NewName = QStringLiteral("AAA");
    a.ws.DataChanged = true;
    if (first == "save") {
        SaveCommands::MnFileSaveData_Click(a);
        QVERIFY(!a.ws.DataChanged);
    } else if (first == "in place") {
        // Another program writes the same number of bytes into the file itself; its clock ticks
        // a nanosecond on meanwhile.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        const QByteArray bytes = readAll(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
        timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    } else {
        QVERIFY(QFile::remove(path));
    }
    const QByteArray saved = readAll(path);

    b->ws.Pics[0].NewName = QStringLiteral("BBB");
    b->ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(*b);
    if (first == "delete") {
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
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i);
        QCOMPARE(readAll(w.folder() + name), Workspace::contentOf(name));
    }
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

QTEST_GUILESS_MAIN(tst_TwoWindows)
#include "tst_twowindows.moc"
