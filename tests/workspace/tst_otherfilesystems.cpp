// The shoot on an exFAT card or a FAT drive mounted through FUSE, where renameat2's flags and hard
// links are refused and times are whole seconds: the import's first save, Ctrl+S again and again,
// the renaming into class folders and its undo, and the deletion of the data file all work, and
// another window's save is still never replaced.
#include "editfixture.h"
#include "picturefiles.h"
#include "../common/fusemount.h"
#include "workspace/deletecommands.h"
#include "workspace/opencommands.h"
#include "workspace/renamecommands.h"
#include "workspace/savecommands.h"

using namespace editfixture;

Q_DECLARE_METATYPE(FuseMount::Kind)

class tst_OtherFileSystems : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { testpics::standardThumbnails(); }
    void importAndSaves_data();
    void importAndSaves();
    void renameAndUndo_data();
    void renameAndUndo();
};

namespace {

void addKinds()
{
    QTest::addColumn<FuseMount::Kind>("kind");
    QTest::newRow("exFAT (exfat-fuse)") << FuseMount::Kind::ExFat;
    QTest::newRow("FAT (fusefat)") << FuseMount::Kind::Fat;
}

const QString kRefused = QStringLiteral(
    "数据文件已被另一个窗口或程序保存过,为免覆盖,没有保存(请重新打开文件夹;要留下本窗口的全部修改,先点“返回”显示全部记录,再用“数据另存为”): Photodata.qbz");

} // namespace

void tst_OtherFileSystems::importAndSaves_data() { addKinds(); }

void tst_OtherFileSystems::importAndSaves()
{
    QFETCH(FuseMount::Kind, kind);
    FuseMount fs(kind);
    SKIP_UNLESS_FUSE_MOUNTED(fs);
    Workspace w(fs.path());
    for (int i = 0; i < 4; ++i)
        QVERIFY(testpics::jpeg(w.folder() + QStringLiteral("p%1.jpg").arg(i), i));
    const QString path = w.folder() + "Photodata.qbz";

    // The import's first save.
    OpenCommands::OpenPath(w.ctx, w.folder());
    QCOMPARE(w.prompter.messages(), QStringList());
    QCOMPARE(w.ctx.ws.Pics.size(), 4);
    QVERIFY(!w.ctx.ws.DataChanged);
    QVERIFY(QFile::exists(path));

    // Ctrl+S twice in one window, and a third time with nothing changed.
    for (const QString &name : {QStringLiteral("第一"), QStringLiteral("第二"), QStringLiteral("第二")}) {
        w.ctx.ws.Pics[0].NewName = name;
        w.ctx.ws.DataChanged = true;
        SaveCommands::MnFileSaveData_Click(w.ctx);
        QCOMPARE(w.prompter.messages(), QStringList());
        QVERIFY(!w.ctx.ws.DataChanged);
        RecordingWindow win;
        QCOMPARE(w.reloaded(win)->ws.Pics[0].NewName, name);
    }

    // Another window's save, the same size in the same second: still refused.
    RecordingWindow winB;
    const auto b = w.reloaded(winB);
    b->ws.Pics[0].NewName = QStringLiteral("乙乙");
    b->ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(*b);
    QVERIFY(!b->ws.DataChanged);
    const QByteArray theirs = readAll(path);
    w.ctx.ws.Pics[0].NewName = QStringLiteral("甲甲");
    w.ctx.ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{kRefused});
    QCOMPARE(Workspace::md5Of(readAll(path)), Workspace::md5Of(theirs));
    // Nor deleted by this window; B's own deletion goes through, and A may save again.
    w.prompter.shown.clear();
    DeleteCommands::MnFileDelData_Click(w.ctx);
    QCOMPARE(w.prompter.messages(),
             QStringList{QStringLiteral("数据文件已被另一个窗口或程序保存过,没有删除,保留为: Photodata.qbz")});
    DeleteCommands::MnFileDelData_Click(*b);
    QVERIFY(!QFile::exists(path));
    w.prompter.shown.clear();
    SaveCommands::MnFileSaveData_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList());
    QVERIFY(!w.ctx.ws.DataChanged);
    QCOMPARE(tree(w.folder()).filter(QStringLiteral("Photodata")), QStringList{"Photodata.qbz"});
}

void tst_OtherFileSystems::renameAndUndo_data() { addKinds(); }

void tst_OtherFileSystems::renameAndUndo()
{
    // Ten originals renamed into two class folders ("完成"), then the undo ("完成"): every
    // original back under its camera name, whole, and the data file saved at each step.
    QFETCH(FuseMount::Kind, kind);
    FuseMount fs(kind);
    SKIP_UNLESS_FUSE_MOUNTED(fs);
    Workspace w(fs.path());
    // fusefat makes no name outside ASCII (EPERM): the names there are plain.
    const bool plain = kind == FuseMount::Kind::Fat;
    const auto className = [&](int i) {
        return plain ? (i % 2 ? QStringLiteral("hot") : QStringLiteral("cold"))
                     : (i % 2 ? QStringLiteral("热菜") : QStringLiteral("凉菜"));
    };
    const auto newName = [&](int i) { return (plain ? QStringLiteral("dish%1") : QStringLiteral("菜%1")).arg(i); };
    for (int i = 0; i < 10; ++i)
        w.add(QStringLiteral("IMG_%1.jpg").arg(i), newName(i), className(i));
    SaveCommands::MnFileSaveData_Click(w.ctx);
    QVERIFY(!w.ctx.ws.DataChanged);
    RenameCommands::MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("完成")});
    for (int i = 0; i < 10; ++i) {
        const QString to = className(i) + QLatin1Char('/') + newName(i) + QStringLiteral(".jpg");
        QCOMPARE(readAll(w.folder() + to), Workspace::contentOf(QStringLiteral("IMG_%1.jpg").arg(i)));
    }
    // The undo from a window opened now.
    RecordingWindow winC;
    const auto c = w.reloaded(winC);
    w.prompter.shown.clear();
    RenameCommands::MnZhiXHuanY_Click(*c);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("完成")});
    QCOMPARE(w.originalsNotBack(10), QStringList());
    QVERIFY(!c->ws.DataChanged);
}

QTEST_MAIN(tst_OtherFileSystems)
#include "tst_otherfilesystems.moc"
