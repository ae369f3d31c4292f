// A window killed (SIGKILL) at each step of its save's exchange or of "删除数据", just after
// another window's save (holding the undo data of 12 renamed originals) landed: the next open
// says what it found (a data file put back, or a copy kept under a name that opens), nothing is
// imported over it, and the undo from the file that holds the undo data puts every original back.
#include "editfixture.h"
#include "records/datafileleftovers.h"
#include "workspace/opencommands.h"
#include "workspace/renamecommands.h"

#include <QProcess>

#include <csignal>

using namespace editfixture;

namespace {

constexpr int kOriginals = 12;

const QString kPutBack = QStringLiteral("没有找到数据文件,已把中断的保存或删除留下的文件恢复为数据文件: ");
const QString kKept = QStringLiteral("找到中断的保存或删除留下的另一份数据文件,已保留为: Photodata.kept.qbz(12 条记录,保存于 ");
const QString kRefused = QStringLiteral("数据文件已被另一个窗口或程序保存过,为免覆盖,没有保存");
const QString kNotDeleted = QStringLiteral("数据文件已被另一个窗口或程序保存过,没有删除,保留为: Photodata.qbz");

// Whether list holds the undo data of the renaming (every record renamed).
bool holdsUndo(const PicList &list)
{
    for (const PicRecord &r : list)
        if (r.RenamedTo.isEmpty())
            return false;
    return list.size() == kOriginals;
}

} // namespace

class tst_KilledLeftovers : public QObject
{
    Q_OBJECT
private slots:
    void killedAtEachStep_data();
    void killedAtEachStep();
    void autoReadFindsThem();
};

void tst_KilledLeftovers::killedAtEachStep_data()
{
    // step: the child is killed right after its step-th file-system call on the folder once the
    // other window's save landed (0: at the landing); a step past the last lets it end by itself,
    // with its own message. told: what the open after it says (prefixes); undoFrom: the file the
    // undo runs from ("data": the workspace the open loaded, "kept": Photodata.kept.qbz).
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("killed");
    QTest::addColumn<QStringList>("childSaid");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QString>("undoFrom");
    QTest::newRow("save: at the landing") << "save" << 0 << true << QStringList() << QStringList() << "data";
    QTest::newRow("save: ours moved to the hidden name")
        << "save" << 1 << true << QStringList() << QStringList{kKept} << "data";
    QTest::newRow("save: exchanged, the other's save taken out")
        << "save" << 2 << true << QStringList() << QStringList{kKept} << "kept";
    QTest::newRow("save: exchanged back") << "save" << 3 << true << QStringList() << QStringList{kKept} << "data";
    QTest::newRow("save: ours removed") << "save" << 4 << true << QStringList() << QStringList() << "data";
    QTest::newRow("save: uncut") << "save" << 99 << false << QStringList{kRefused} << QStringList() << "data";
    QTest::newRow("delete: at the landing") << "delete" << 0 << true << QStringList() << QStringList() << "data";
    QTest::newRow("delete: moved to the hidden name")
        << "delete" << 1 << true << QStringList() << QStringList{kPutBack} << "data";
    QTest::newRow("delete: moved back") << "delete" << 2 << true << QStringList() << QStringList() << "data";
    QTest::newRow("delete: uncut") << "delete" << 99 << false << QStringList{kNotDeleted} << QStringList() << "data";
}

void tst_KilledLeftovers::killedAtEachStep()
{
    QFETCH(QString, mode);
    QFETCH(int, step);
    QFETCH(bool, killed);
    QFETCH(QStringList, childSaid);
    QFETCH(QStringList, told);
    QFETCH(QString, undoFrom);

    Workspace w;
    for (int i = 0; i < kOriginals; ++i)
        w.add(QStringLiteral("IMG_%1.jpg").arg(i), QStringLiteral("菜%1").arg(i));
    SaveSZModule::SavePicData(w.ctx.ws);
    QVERIFY(!w.ctx.ws.DataChanged);

    QProcess child;
    child.start(QStringLiteral(TAV_LEFTOVER_CHILD),
                {mode, QString::number(step), w.folder(), w.outer() + QStringLiteral("landing.qbz"),
                 w.outer() + QStringLiteral("settings")});
    QVERIFY(child.waitForStarted(30000));
    QVERIFY2(child.waitForFinished(120000), "the child hung");
    const QByteArray out = child.readAllStandardOutput();
    QVERIFY2(out.startsWith("go\n"), out.constData());
    QCOMPARE(child.exitStatus() == QProcess::CrashExit, killed);
    if (killed) {
        QCOMPARE(child.exitCode(), SIGKILL);
    } else {
        QCOMPARE(child.exitCode(), 0);
        const QStringList said = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        QCOMPARE(said.size(), childSaid.size());
        for (int i = 0; i < said.size(); ++i)
            QVERIFY2(said[i].startsWith(childSaid[i]), qPrintable(said[i]));
    }

    // A window opens the folder afresh.
    RecordingWindow win;
    WorkspaceContext ctx(win);
    platform::ScriptedPrompter prompter;
    OpenCommands::OpenPath(ctx, w.folder());
    const QStringList shown = prompter.messages();
    QCOMPARE(shown.size(), told.size());
    for (int i = 0; i < shown.size(); ++i)
        QVERIFY2(shown[i].startsWith(told[i]), qPrintable(shown[i]));
    // Nothing imported over it, nothing left hidden.
    QCOMPARE(ctx.ws.Pics.size(), kOriginals);
    QCOMPARE(ctx.ws.Pics[0].FileName, QStringLiteral("IMG_0.jpg"));
    for (const QString &name : QDir(w.folder()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!SaveSZModule::Leftovers::isLeftoverName(name, QStringLiteral("Photodata.qbz")), qPrintable(name));

    // The undo from the file holding the undo data puts every original back.
    QCOMPARE(holdsUndo(ctx.ws.Pics), undoFrom == QLatin1String("data"));
    WorkspaceContext *undoing = &ctx;
    RecordingWindow keptWin;
    WorkspaceContext keptCtx(keptWin);
    if (undoFrom == QLatin1String("kept")) {
        OpenCommands::OpenPath(keptCtx, w.folder() + QStringLiteral("Photodata.kept.qbz"));
        QVERIFY(holdsUndo(keptCtx.ws.Pics));
        undoing = &keptCtx;
    }
    prompter.shown.clear();
    RenameCommands::MnZhiXHuanY_Click(*undoing);
    QCOMPARE(prompter.messages().value(0), QStringLiteral("完成"));
    QCOMPARE(w.originalsNotBack(kOriginals), QStringList());
}

void tst_KilledLeftovers::autoReadFindsThem()
{
    // A window open on the folder while another window's deletion is killed: its next auto-read
    // puts the data file back and says so; its own save then refuses to replace another's file.
    Workspace w;
    for (int i = 0; i < 3; ++i)
        w.add(QStringLiteral("IMG_%1.jpg").arg(i));
    SaveSZModule::SavePicData(w.ctx.ws);
    RecordingWindow win;
    auto open = w.reloaded(win);
    // The other window's save (one record more), moved aside by its killed deletion.
    w.add(QStringLiteral("IMG_3.jpg"));
    WorkspaceState other;
    other.PicFolder = w.folder();
    other.Pics = w.ctx.ws.Pics;
    QVERIFY(QFile::remove(w.folder() + "Photodata.qbz"));
    SaveSZModule::SavePicData(other);
    const QByteArray theirs = readAll(w.folder() + "Photodata.qbz");
    QVERIFY(QFile::rename(w.folder() + "Photodata.qbz", w.folder() + ".Photodata.qbz.abcdefghij~"));

    platform::ScriptedPrompter prompter;
    win.autoRead = 1;
    open->win.AutoFolderCount = 0;
    OpenCommands::TimerAutoR(*open);
    QCOMPARE(prompter.messages().size(), 1);
    QVERIFY2(prompter.messages()[0].startsWith(kPutBack + QStringLiteral(".Photodata.qbz.abcdefghij~ → Photodata.qbz(4 条记录")),
             qPrintable(prompter.messages()[0]));
    QCOMPARE(readAll(w.folder() + "Photodata.qbz"), theirs);
    open->ws.DataChanged = true;
    SaveSZModule::SavePicData(open->ws);
    QVERIFY(prompter.messages().last().startsWith(kRefused));
    QCOMPARE(readAll(w.folder() + "Photodata.qbz"), theirs);
}

QTEST_MAIN(tst_KilledLeftovers)
#include "tst_killedleftovers.moc"
