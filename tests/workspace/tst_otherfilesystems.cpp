// The shoot on an exFAT card or a FAT drive mounted through FUSE, where renameat2's flags and hard
// links are refused and times are whole seconds: the import's first save, Ctrl+S again and again,
// the renaming into class folders and its undo, and the deletion of the data file all work, and
// another window's save is still never replaced: not by two windows (two processes) pressing
// Ctrl+S on a 40 MB workspace at nearly the same moment, nor by a save that starts while another
// is between its last look and its placing.
#include "editfixture.h"
#include "picturefiles.h"
#include "../common/fusemount.h"
#include "../common/interposedcalls.h"

#include <QProcess>
#include <QRandomGenerator>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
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
    void originalRewrittenInTheSameSecond_data();
    void originalRewrittenInTheSameSecond();
    void caseOnlyNamesTaken_data();
    void caseOnlyNamesTaken();
    void twoWindowsSaveTogether_data();
    void twoWindowsSaveTogether();
    void saveStagedInTheGap_data();
    void saveStagedInTheGap();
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

// A folder on the file system of a test row: "exFAT" or "FAT" mounted through FUSE, or "ext4"
// (the system's temporary folder, where the exchange is offered) for comparison.
struct Drive
{
    explicit Drive(const QString &kind, qint64 bytes = 64 << 20)
    {
        if (kind != QLatin1String("ext4"))
            fs = std::make_unique<FuseMount>(kind == QLatin1String("FAT") ? FuseMount::Kind::Fat : FuseMount::Kind::ExFat,
                                             bytes);
    }
    bool ready() const { return !fs || fs->isMounted(); }
    QString whyNot() const { return fs ? fs->whyNot() : QString(); }
    QString root() const { return fs ? fs->path() : QString(); }
    std::unique_ptr<FuseMount> fs;
};

void addDrives()
{
    QTest::addColumn<QString>("drive");
    QTest::newRow("exFAT (exfat-fuse)") << "exFAT";
    QTest::newRow("FAT (fusefat)") << "FAT";
    QTest::newRow("ext4") << "ext4";
}

// A window of the program in a process of its own (windowchild).
class WindowProcess
{
public:
    WindowProcess(const QString &folder, const QString &settings)
    {
        m_p.start(QStringLiteral(TAV_WINDOW_CHILD), {folder, settings});
        m_p.waitForStarted(30000);
    }
    ~WindowProcess()
    {
        m_p.write("quit\n");
        if (!m_p.waitForFinished(30000))
            m_p.kill();
    }
    void send(const QString &line) { m_p.write((line + QLatin1Char('\n')).toUtf8()); }
    // The next line it answers (without its end), or "" when it ends or says nothing for a minute.
    QString answer()
    {
        while (!m_p.canReadLine())
            if (m_p.state() != QProcess::Running || !m_p.waitForReadyRead(60000))
                return {};
        return QString::fromUtf8(m_p.readLine()).chopped(1);
    }

private:
    QProcess m_p;
};

// A workspace of records records with thumbnails of thumbBytes bytes each, saved into folder.
void makeBigWorkspace(const QString &folder, int records, int thumbBytes)
{
    WorkspaceState s;
    s.PicFolder = folder;
    PicList pics(records);
    QRandomGenerator random(43);
    for (int i = 0; i < records; ++i) {
        PicRecord &r = pics[i];
        r.SeqNo = i;
        r.FileName = QStringLiteral("IMG_%1.jpg").arg(i);
        r.Valid = QStringLiteral("1");
        r.Folder = folder;
        QByteArray thumb(thumbBytes, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(thumb.data()), thumbBytes / 4);
        r.Thumb = thumb;
    }
    s.Pics = pics;
    SaveSZModule::SavePicData(s);
}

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

void tst_OtherFileSystems::originalRewrittenInTheSameSecond_data() { addKinds(); }

void tst_OtherFileSystems::originalRewrittenInTheSameSecond()
{
    // An original rewritten in place after the renaming proved it (as many bytes, the same whole
    // second: its identity unchanged on a file system of whole-second times) is known by its
    // content, as the data file is: it is not the picture proved, so it goes back to its camera
    // name and the record is not renamed.
    QFETCH(FuseMount::Kind, kind);
    FuseMount fs(kind);
    SKIP_UNLESS_FUSE_MOUNTED(fs);
    Workspace w(fs.path());
    w.add(QStringLiteral("IMG_0.jpg"), QStringLiteral("dish0"));
    w.add(QStringLiteral("IMG_1.jpg"), QStringLiteral("dish1"));
    SaveCommands::MnFileSaveData_Click(w.ctx);
    const QString original = w.folder() + "IMG_0.jpg";
    QByteArray edited = Workspace::contentOf(QStringLiteral("IMG_0.jpg"));
    edited[0] = 'O';
    interposed::beforeNext(
        [](const interposed::Made &m) { return QByteArray(m.from).endsWith("IMG_0.jpg"); },
        [&](const interposed::Made &) {
            struct stat st {};
            ::stat(QFile::encodeName(original).constData(), &st);
            QFile f(original);
            if (f.open(QIODevice::ReadWrite))
                f.write(edited);
            f.close();
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, QFile::encodeName(original).constData(), times, 0);
            return 0;
        });
    RenameCommands::MnZhiXEnter_Click(w.ctx);
    interposed::reset();
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("有错误")});
    QCOMPARE(w.win.statusText, QStringLiteral("未重命名, 原名下的文件在重命名时被换掉: IMG_0.jpg (共 1 个)"));
    QCOMPARE(readAll(original), edited);
    QVERIFY(!QFile::exists(w.folder() + "dish0.jpg"));
    QCOMPARE(readAll(w.folder() + "dish1.jpg"), Workspace::contentOf(QStringLiteral("IMG_1.jpg")));
}

void tst_OtherFileSystems::caseOnlyNamesTaken_data() { addKinds(); }

void tst_OtherFileSystems::caseOnlyNamesTaken()
{
    // Two records named Fish and fish on a file system that ignores case: the first is renamed,
    // the second's new name is said to be taken (as for any taken name), and it stays an original.
    QFETCH(FuseMount::Kind, kind);
    FuseMount fs(kind);
    SKIP_UNLESS_FUSE_MOUNTED(fs);
    Workspace w(fs.path());
    w.add(QStringLiteral("IMG_0.jpg"), QStringLiteral("Fish"));
    w.add(QStringLiteral("IMG_1.jpg"), QStringLiteral("fish"));
    SaveCommands::MnFileSaveData_Click(w.ctx);
    RenameCommands::MnZhiXEnter_Click(w.ctx);
    QCOMPARE(w.prompter.messages(), QStringList{QStringLiteral("有错误")});
    QCOMPARE(w.win.statusText, QStringLiteral("未重命名, 新名字已被占用: IMG_1.jpg (共 1 个)"));
    QCOMPARE(readAll(w.folder() + "Fish.jpg"), Workspace::contentOf(QStringLiteral("IMG_0.jpg")));
    QCOMPARE(readAll(w.folder() + "IMG_1.jpg"), Workspace::contentOf(QStringLiteral("IMG_1.jpg")));
}

void tst_OtherFileSystems::twoWindowsSaveTogether_data() { addDrives(); }

void tst_OtherFileSystems::twoWindowsSaveTogether()
{
    // Two windows (two processes) open a 3,000-record workspace of about 40 MB; each types a new
    // name into a record of its own and presses Ctrl+S, the two 0-150 ms apart, in 30 rounds (both
    // open the folder again each round). Every round either keeps both edits in turn or refuses one
    // with its message: a window that says nothing has its edit in the file, and the window
    // refused, once it has opened the folder again and saved, has its edit there too.
    QFETCH(QString, drive);
    Drive d(drive, 256 << 20);
    if (!d.ready())
        QSKIP(qPrintable(d.whyNot()));
    Workspace w(d.root());
    makeBigWorkspace(w.folder(), 3000, 13500);
    const QString path = w.folder() + "Photodata.qbz";
    QVERIFY(QFileInfo(path).size() > 40000000);
    const QString settings = w.outer() + "settings";
    WindowProcess a(w.folder(), settings);
    WindowProcess b(w.folder(), settings);
    QRandomGenerator random(7);
    int refusals = 0;
    int bothKept = 0;
    QStringList lost;
    for (int round = 0; round < 30; ++round) {
        a.send("open");
        b.send("open");
        QCOMPARE(a.answer(), QStringLiteral("opened 3000"));
        QCOMPARE(b.answer(), QStringLiteral("opened 3000"));
        const int apart = int(random.bounded(151));
        const bool aFirst = random.bounded(2) == 0;
        const int aRecord = 2 * round;
        const int bRecord = 2 * round + 1;
        const QString aName = QStringLiteral("甲%1").arg(round);
        const QString bName = QStringLiteral("乙%1").arg(round);
        a.send(QStringLiteral("save %1 %2 %3").arg(aRecord).arg(aName).arg(aFirst ? 0 : apart));
        b.send(QStringLiteral("save %1 %2 %3").arg(bRecord).arg(bName).arg(aFirst ? apart : 0));
        const QString aSaid = a.answer();
        const QString bSaid = b.answer();
        QVERIFY2(aSaid == "saved" || aSaid.startsWith("unsaved\t"), qPrintable(aSaid));
        QVERIFY2(bSaid == "saved" || bSaid.startsWith("unsaved\t"), qPrintable(bSaid));
        RecordingWindow win;
        const PicList onDisk = w.reloaded(win)->ws.Pics;
        QCOMPARE(onDisk.size(), 3000);
        const bool aKept = onDisk[aRecord].NewName == aName;
        const bool bKept = onDisk[bRecord].NewName == bName;
        // A window that said nothing has its edit on disk; one that did not save said why.
        if (aSaid == "saved" && !aKept)
            lost << QStringLiteral("round %1: window A's save, %2 ms apart").arg(round).arg(apart);
        if (bSaid == "saved" && !bKept)
            lost << QStringLiteral("round %1: window B's save, %2 ms apart").arg(round).arg(apart);
        for (const QString &said : {aSaid, bSaid})
            if (said != "saved") {
                ++refusals;
                QCOMPARE(said, QStringLiteral("unsaved\t") + kRefused);
            }
        if (aKept && bKept)
            ++bothKept;
        // The window refused does as its message says: opens the folder again, types its edit
        // again and saves; both edits are then kept, in turn.
        const auto again = [&](WindowProcess &p, int record, const QString &name) {
            p.send("open");
            QCOMPARE(p.answer(), QStringLiteral("opened 3000"));
            p.send(QStringLiteral("save %1 %2 0").arg(record).arg(name));
            QCOMPARE(p.answer(), QStringLiteral("saved"));
        };
        if (aSaid != "saved")
            again(a, aRecord, aName);
        if (bSaid != "saved")
            again(b, bRecord, bName);
        RecordingWindow win2;
        const PicList after = w.reloaded(win2)->ws.Pics;
        QCOMPARE(after[aRecord].NewName, aName);
        QCOMPARE(after[bRecord].NewName, bName);
    }
    qInfo("%s: %d refusals, %d rounds with both edits kept at once", qPrintable(drive), refusals, bothKept);
    QCOMPARE(lost, QStringList());
}

void tst_OtherFileSystems::saveStagedInTheGap_data()
{
    QTest::addColumn<QString>("drive");
    QTest::addColumn<bool>("otherThread");
    for (const char *drive : {"exFAT", "FAT"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1; another window's save starts").arg(drive))) << drive << true;
        QTest::newRow(qPrintable(QStringLiteral("%1; another save runs within it").arg(drive))) << drive << false;
    }
}

void tst_OtherFileSystems::saveStagedInTheGap()
{
    // Window A presses Ctrl+S; just before its first rename (after its last look at the data
    // file) window B saves its own edit. From another thread (another window), B waits for A and
    // is then refused; run within A's save (a save that cannot wait for itself), B's lands and A
    // is refused. Either way one edit is on disk and the other window said why.
    QFETCH(QString, drive);
    QFETCH(bool, otherThread);
    Drive d(drive);
    if (!d.ready())
        QSKIP(qPrintable(d.whyNot()));
    Workspace w(d.root());
    w.add("a.jpg");
    w.add("b.jpg");
    SaveCommands::MnFileSaveData_Click(w.ctx);
    QVERIFY(!w.ctx.ws.DataChanged);
    RecordingWindow winB;
    const auto b = w.reloaded(winB);
    b->ws.Pics[1].NewName = QStringLiteral("B的名字");
    b->ws.DataChanged = true;
    std::thread other;
    bool bDoneInGap = false;
    interposed::beforeNext([](const interposed::Made &) { return true; }, [&](const interposed::Made &) {
        if (!otherThread) {
            SaveCommands::MnFileSaveData_Click(*b);
            return 0;
        }
        std::atomic<bool> done {false};
        other = std::thread([&] {
            SaveSZModule::SavePicData(b->ws);
            done = true;
        });
        QThread::msleep(500); // time enough for B's save, were it not held
        bDoneInGap = done;
        return 0;
    });
    w.ctx.ws.Pics[0].NewName = QStringLiteral("A的名字");
    w.ctx.ws.DataChanged = true;
    SaveCommands::MnFileSaveData_Click(w.ctx);
    if (other.joinable())
        other.join();
    interposed::reset();
    RecordingWindow win;
    const PicList onDisk = w.reloaded(win)->ws.Pics;
    QCOMPARE(w.prompter.messages(), QStringList{kRefused});
    if (otherThread) {
        QVERIFY(!bDoneInGap);
        QVERIFY(!w.ctx.ws.DataChanged);
        QVERIFY(b->ws.DataChanged);
        QCOMPARE(onDisk[0].NewName, QStringLiteral("A的名字"));
        QCOMPARE(onDisk[1].NewName, QString());
    } else {
        QVERIFY(w.ctx.ws.DataChanged);
        QVERIFY(!b->ws.DataChanged);
        QCOMPARE(onDisk[0].NewName, QString());
        QCOMPARE(onDisk[1].NewName, QStringLiteral("B的名字"));
    }
    QCOMPARE(tree(w.folder()).filter(QStringLiteral("Photodata")), QStringList{"Photodata.qbz"});
}

QTEST_MAIN(tst_OtherFileSystems)
#include "tst_otherfilesystems.moc"
