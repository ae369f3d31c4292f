// A process killed (SIGKILL) at random moments while it saves a 2,000-record workspace (also on a
// nearly full disk), renames a batch of 2,000 originals (once, or a second time with other names
// before the undo, over names that are other originals' names: chains, a ring, numbered names) or
// imports a folder. After every kill the folder is opened afresh:
// the workspace must load whole, and the undo must put every original back under its old name
// with its bytes intact. TAV_CRASH_KILLS sets the kills per case (bench/run_crash_bench.sh runs
// hundreds); TAV_CRASH_SEED repeats a run. The counts are printed.
#include "editfixture.h"
#include "picturefiles.h"
#include "platform/atomicfile.h"
#include "workspace/renamecommands.h"

#include "../common/interposedcalls.h"
#include "../common/smalltmpfs.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <sys/statvfs.h>

using namespace editfixture;

namespace {

constexpr int kRecords = 2000;
constexpr int kImportPictures = 40;

QString originalName(int i) { return QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')); }
QByteArray originalBytes(int i) { return "original " + QByteArray::number(i) + QByteArray(200 + i % 64, char('a' + i % 26)); }

int killsPerCase()
{
    const int n = qEnvironmentVariableIntValue("TAV_CRASH_KILLS");
    return n > 0 ? n : 10;
}

// Every hidden entry directly in folder: what a killed writer may leave (never a file we read).
int hiddenLeftovers(const QString &folder)
{
    int n = 0;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.startsWith(QLatin1Char('.')))
            ++n;
    return n;
}

struct Counts
{
    int kills = 0;       // children killed before they ended
    int uncut = 0;       // children that ended before their kill
    int lost = 0;        // workspaces that did not load whole
    int notUndone = 0;   // originals not back under their old name with their bytes
    int leftovers = 0;   // hidden temporary files left behind
    int noDataFile = 0;  // imports killed before their data file was in place
    int failed = 0;      // runs that ended by themselves without doing their work (a save refused)
    void count(int code)
    {
        if (code == -1)
            ++kills;
        else if (code == 0)
            ++uncut;
        else
            ++failed;
    }
    void print(const char *what) const
    {
        qInfo("%s: %d kills (%d runs ended first), %d workspaces lost, %d originals not undone, %d runs "
              "failed, %d hidden temporary files left, %d imports without a data file yet",
              what, kills, uncut, lost, notUndone, failed, leftovers, noDataFile);
    }
};

} // namespace

class tst_CrashSafety : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedWhileSaving_data();
    void killedWhileSaving();
    void killedWhileRenaming_data();
    void killedWhileRenaming();
    void killedWhileRenamingTwice();
    void killedWhileImporting();
    void killedWhileSavingOnNearlyFullDisk();

private:
    // Three times what one save of the folder's workspace takes here, in ms; -1 when the
    // workspace did not load whole or the save failed.
    qint64 saveSpan(const QString &folder);
    // Starts the child in mode on folder, waits for its "go", then gives it delayMs before
    // SIGKILL. kKilled when it was killed, kNoStart when it never said "go", kCrashed when it
    // ended by a signal of its own, else its exit code; milliseconds from "go" to its end in
    // elapsedMs. Any other ending than 0 or the kill is printed with the child's standard error.
    static constexpr int kKilled = -1;
    static constexpr int kNoStart = -2;
    static constexpr int kCrashed = -3;
    int runChild(const QString &mode, const QString &folder, int delayMs, qint64 *elapsedMs = nullptr);
    int delayUpTo(qint64 spanMs);
    // A workspace of kRecords records over real originals in folder, saved. With rings, a third
    // of the new names are the old names of other originals (one ring through all of them).
    void makeRenameFolder(const QString &folder, bool rings = false);
    // Loads folder afresh: whole workspace of expected records, no message.
    bool loadsWhole(const QString &folder, int expected, std::unique_ptr<WorkspaceContext> &out, RecordingWindow &win);

    QTemporaryDir m_tmp;
    QString m_settings;
    QRandomGenerator m_random;
};

void tst_CrashSafety::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_settings = m_tmp.filePath(QStringLiteral("settings"));
    platform::setSettingsFolder(m_settings);
    const quint32 seed = qEnvironmentVariableIsSet("TAV_CRASH_SEED") ? quint32(qEnvironmentVariableIntValue("TAV_CRASH_SEED"))
                                                                     : QRandomGenerator::global()->generate();
    m_random.seed(seed);
    qInfo("seed %u (TAV_CRASH_SEED repeats it), %d kills per case", seed, killsPerCase());
}

int tst_CrashSafety::runChild(const QString &mode, const QString &folder, int delayMs, qint64 *elapsedMs)
{
    QProcess child;
    // Says how the child ended when that was not its work done or our kill.
    const auto report = [&](int code, const QString &how) {
        const QByteArray err = child.readAllStandardError();
        qWarning("child %s: %s; its standard error:\n%s", qPrintable(mode), qPrintable(how),
                 err.isEmpty() ? "(nothing)" : err.right(8000).constData());
        return code;
    };
    const auto ending = [&](int code) {
        if (child.exitStatus() == QProcess::CrashExit)
            return report(code == kNoStart ? kNoStart : kCrashed,
                          QStringLiteral("ended by signal %1").arg(child.exitCode()));
        const int exit = child.exitCode();
        if (code == kNoStart)
            return report(kNoStart, QStringLiteral("exited with %1 before saying go").arg(exit));
        return exit == 0 ? 0 : report(exit, QStringLiteral("exited with %1").arg(exit));
    };
    child.start(QStringLiteral(TAV_CRASH_CHILD), {mode, folder, m_settings});
    if (!child.waitForStarted(30000))
        return report(kNoStart, QStringLiteral("did not start: ") + child.errorString());
    while (!child.canReadLine() && child.state() == QProcess::Running)
        child.waitForReadyRead(100);
    const QByteArray first = child.readLine();
    if (first != "go\n") {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
            return report(kNoStart, QStringLiteral("said \"%1\" instead of go").arg(QString::fromLocal8Bit(first.trimmed())));
        }
        return ending(kNoStart);
    }
    QElapsedTimer timer;
    timer.start();
    const bool ended = child.waitForFinished(delayMs);
    if (elapsedMs)
        *elapsedMs = timer.elapsed();
    if (ended)
        return ending(0);
    child.kill(); // SIGKILL
    child.waitForFinished();
    return kKilled;
}

int tst_CrashSafety::delayUpTo(qint64 spanMs)
{
    // Half the kills anywhere in the run, half in its last third, where the saves are.
    const double u = m_random.generateDouble();
    const double at = m_random.bounded(2) ? u : 2.0 / 3.0 + u / 3.0;
    return int(0.9 * at * double(qMax<qint64>(spanMs, 1)));
}

void tst_CrashSafety::makeRenameFolder(const QString &folder, bool rings)
{
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    RecordingWindow win;
    WorkspaceContext ctx(win);
    ctx.ws.PicFolder = folder;
    PicList pics(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        QVERIFY(writeFile(folder + originalName(i), originalBytes(i)));
        PicRecord &r = pics[i];
        r.SeqNo = i;
        r.FileName = originalName(i);
        r.NewName = i % 10 == 0 ? QStringLiteral("重名") : QStringLiteral("菜%1").arg(i);
        r.ClassName = i % 3 == 0 ? QStringLiteral("热菜") : i % 3 == 1 ? QStringLiteral("凉菜") : QString();
        if (rings) {
            // 0 -> 3 -> ... -> 1998 -> 0 by name; every other third numbered, the rest classed.
            const QString ring = originalName((i + 3) % (kRecords + 1));
            r.NewName = i % 3 == 0 ? ring.left(ring.size() - 4) : i % 3 == 1 ? QStringLiteral("重名") : QStringLiteral("菜%1").arg(i);
            r.ClassName = i % 3 == 2 ? QStringLiteral("热菜") : QString();
        }
        r.Valid = QStringLiteral("1");
        r.Index = i;
        r.Folder = folder;
        r.FileMD5 = QString::fromLatin1(QCryptographicHash::hash(originalBytes(i), QCryptographicHash::Md5).toHex().toUpper());
        r.Thumb = QByteArray(2048, char(i));
    }
    ctx.ws.Pics = pics;
    SaveSZModule::SavePicData(ctx.ws);
    QVERIFY(!ctx.ws.DataChanged);
}

bool tst_CrashSafety::loadsWhole(const QString &folder, int expected, std::unique_ptr<WorkspaceContext> &out,
                                 RecordingWindow &win)
{
    platform::ScriptedPrompter prompter;
    out = std::make_unique<WorkspaceContext>(win);
    out->ws.PicFolder = folder;
    if (!SaveSZModule::HasPicData(out->ws))
        return false;
    QString pwd;
    SaveSZModule::LoadPicData(out->ws, pwd);
    return out->ws.Pics.size() == expected && prompter.messages().isEmpty();
}

qint64 tst_CrashSafety::saveSpan(const QString &folder)
{
    RecordingWindow win;
    std::unique_ptr<WorkspaceContext> ctx;
    if (!loadsWhole(folder, kRecords, ctx, win))
        return -1;
    QElapsedTimer timer;
    timer.start();
    ctx->ws.DataChanged = true;
    SaveSZModule::SavePicData(ctx->ws);
    if (ctx->ws.DataChanged)
        return -1;
    return 3 * timer.elapsed() + 5;
}

namespace {
// The rows of a case: every file-system call, or those of FAT and exFAT through FUSE (no
// renameat2 flags, no hard links), in the child and here alike.
void addCalls()
{
    QTest::addColumn<QString>("calls");
    QTest::newRow("all calls") << QString();
    QTest::newRow("FAT calls") << QStringLiteral("-fat");
}

using interposed::FatCalls;
} // namespace

void tst_CrashSafety::killedWhileSaving_data() { addCalls(); }

void tst_CrashSafety::killedWhileSaving()
{
    QFETCH(QString, calls);
    const FatCalls fat(!calls.isEmpty());
    const QString folder = m_tmp.filePath(QStringLiteral("save") + calls) + QLatin1Char('/');
    makeRenameFolder(folder);
    // The kills spread over a few saves.
    const qint64 span = saveSpan(folder);
    QVERIFY(span > 0);
    Counts c;
    for (int k = 0; k < killsPerCase(); ++k) {
        c.count(runChild(QStringLiteral("save") + calls, folder, delayUpTo(span)));
        RecordingWindow win;
        std::unique_ptr<WorkspaceContext> ctx;
        if (!loadsWhole(folder, kRecords, ctx, win)) {
            ++c.lost;
            makeRenameFolder(folder);
        }
    }
    c.leftovers = hiddenLeftovers(folder);
    c.print(qPrintable(QStringLiteral("save") + calls));
    QCOMPARE(c.lost, 0);
    QCOMPARE(c.failed, 0);
    QVERIFY(c.kills > 0);
}

void tst_CrashSafety::killedWhileRenaming_data() { addCalls(); }

void tst_CrashSafety::killedWhileRenaming()
{
    QFETCH(QString, calls);
    const FatCalls fat(!calls.isEmpty());
    const QString folder = m_tmp.filePath(QStringLiteral("rename") + calls) + QLatin1Char('/');
    makeRenameFolder(folder);
    const auto undoAndCount = [&](Counts &c) {
        RecordingWindow win;
        std::unique_ptr<WorkspaceContext> ctx;
        platform::ScriptedPrompter prompter;
        bool broken = false;
        if (!loadsWhole(folder, kRecords, ctx, win)) {
            ++c.lost;
            broken = true;
        } else {
            RenameCommands::MnZhiXHuanY_Click(*ctx);
        }
        int missing = 0;
        for (int i = 0; i < kRecords; ++i)
            if (readAll(folder + originalName(i)) != originalBytes(i))
                ++missing;
        c.notUndone += missing;
        if (broken || missing)
            makeRenameFolder(folder);
    };

    // One uncut batch measures the span the kills are spread over.
    qint64 span = 0;
    QCOMPARE(runChild(QStringLiteral("rename") + calls, folder, 120000, &span), 0);
    Counts calibration;
    undoAndCount(calibration);
    QCOMPARE(calibration.notUndone, 0);

    Counts c;
    for (int k = 0; k < killsPerCase(); ++k) {
        c.count(runChild(QStringLiteral("rename") + calls, folder, delayUpTo(span)));
        undoAndCount(c);
    }
    c.leftovers = hiddenLeftovers(folder);
    c.print(qPrintable(QStringLiteral("rename") + calls));
    QCOMPARE(c.lost, 0);
    QCOMPARE(c.notUndone, 0);
    QCOMPARE(c.failed, 0);
    QVERIFY(c.kills > 0);
}

void tst_CrashSafety::killedWhileRenamingTwice()
{
    // A renaming, then a second one with other names before the undo, one of the two killed at a
    // random moment. The undo must put every original back under its own name: none may end
    // under another original's name.
    const QString folder = m_tmp.filePath(QStringLiteral("twice")) + QLatin1Char('/');
    qint64 span = 0;
    makeRenameFolder(folder, true);
    QCOMPARE(runChild(QStringLiteral("rename"), folder, 120000, &span), 0);
    Counts c;
    int wrongName = 0;
    for (int k = 0; k < killsPerCase(); ++k) {
        makeRenameFolder(folder, true);
        const bool killFirst = m_random.bounded(2) == 0;
        c.count(runChild(QStringLiteral("rename"), folder, killFirst ? delayUpTo(span) : 120000));
        c.count(runChild(QStringLiteral("rename2"), folder, killFirst ? 120000 : delayUpTo(span)));
        RecordingWindow win;
        std::unique_ptr<WorkspaceContext> ctx;
        platform::ScriptedPrompter prompter;
        if (!loadsWhole(folder, kRecords, ctx, win)) {
            ++c.lost;
            continue;
        }
        RenameCommands::MnZhiXHuanY_Click(*ctx);
        QHash<QByteArray, int> owner;
        for (int i = 0; i < kRecords; ++i)
            owner.insert(originalBytes(i), i);
        for (int i = 0; i < kRecords; ++i) {
            const QByteArray bytes = readAll(folder + originalName(i));
            if (bytes != originalBytes(i))
                ++c.notUndone;
            if (owner.value(bytes, i) != i)
                ++wrongName;
        }
    }
    c.leftovers = hiddenLeftovers(folder);
    c.print("rename twice");
    qInfo("rename twice: %d originals under another original's name", wrongName);
    QCOMPARE(c.lost, 0);
    QCOMPARE(wrongName, 0);
    QCOMPARE(c.notUndone, 0);
    QCOMPARE(c.failed, 0);
    QVERIFY(c.kills > 0);
}

void tst_CrashSafety::killedWhileImporting()
{
    const QString folder = m_tmp.filePath(QStringLiteral("import")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    QHash<QString, QString> digests;
    for (int i = 0; i < kImportPictures; ++i) {
        const QString name = QStringLiteral("DSC_%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(testpics::jpeg(folder + name, i, QSize(160, 120)));
        digests.insert(name, testpics::md5Of(folder + name));
    }
    const QString dataFile = folder + QStringLiteral("Photodata.qbz");
    qint64 span = 0;
    QCOMPARE(runChild(QStringLiteral("import"), folder, 120000, &span), 0);
    {
        RecordingWindow win;
        std::unique_ptr<WorkspaceContext> ctx;
        QVERIFY(loadsWhole(folder, kImportPictures, ctx, win));
    }
    Counts c;
    for (int k = 0; k < killsPerCase(); ++k) {
        QVERIFY(QFile::remove(dataFile));
        c.count(runChild(QStringLiteral("import"), folder, delayUpTo(span)));
        RecordingWindow win;
        std::unique_ptr<WorkspaceContext> ctx;
        if (!platform::entryExists(dataFile)) {
            // Killed before its data file was in place: opening the folder imports it again.
            ++c.noDataFile;
            QCOMPARE(runChild(QStringLiteral("import"), folder, 120000), 0);
        }
        if (!loadsWhole(folder, kImportPictures, ctx, win))
            ++c.lost;
        for (auto it = digests.cbegin(); it != digests.cend(); ++it)
            if (testpics::md5Of(folder + it.key()) != it.value())
                ++c.notUndone;
    }
    c.leftovers = hiddenLeftovers(folder);
    c.print("import");
    QCOMPARE(c.lost, 0);
    QCOMPARE(c.notUndone, 0);
    QCOMPARE(c.failed, 0);
    QVERIFY(c.kills > 0);
}

// The saves killed on a disk with room for one more copy of the data file (and 40 % of another):
// a killed save's hidden file would, left there, keep every later save from fitting. After every
// kill the next save (the next child's first, then one here) must succeed and leave nothing behind.
void tst_CrashSafety::killedWhileSavingOnNearlyFullDisk()
{
    SmallTmpfs fs(256 * 1024 * 1024);
    SKIP_UNLESS_MOUNTED(fs);
    const QString folder = fs.path();
    makeRenameFolder(folder);
    struct statvfs st {};
    QCOMPARE(::statvfs(QFile::encodeName(folder).constData(), &st), 0);
    const qint64 used = qint64(st.f_blocks - st.f_bfree) * qint64(st.f_frsize);
    const qint64 dataFile = QFileInfo(folder + QStringLiteral("Photodata.qbz")).size();
    QVERIFY(fs.grow(used + dataFile * 14 / 10 + 64 * 1024));

    const qint64 span = saveSpan(folder);
    QVERIFY(span > 0);
    Counts c;
    int found = 0;        // hidden files found after the kills
    int blocked = 0;      // saves after a kill that failed
    int leftAfterSave = 0; // hidden files still there after the next save
    for (int k = 0; k < killsPerCase(); ++k) {
        const int code = runChild(QStringLiteral("save"), folder, delayUpTo(span));
        c.count(code);
        if (code == 4)
            ++blocked; // the child's own save failed
        found += hiddenLeftovers(folder);
        RecordingWindow win;
        std::unique_ptr<WorkspaceContext> ctx;
        if (!loadsWhole(folder, kRecords, ctx, win)) {
            ++c.lost;
            continue;
        }
        platform::ScriptedPrompter prompter;
        ctx->ws.DataChanged = true;
        SaveSZModule::SavePicData(ctx->ws);
        if (ctx->ws.DataChanged)
            ++blocked;
        leftAfterSave += hiddenLeftovers(folder);
    }
    c.leftovers = hiddenLeftovers(folder);
    c.print("save on a nearly full disk");
    qInfo("save on a nearly full disk: %d hidden files found after the kills, %d saves blocked, %d hidden files "
          "left after the next save",
          found, blocked, leftAfterSave);
    QCOMPARE(c.lost, 0);
    QCOMPARE(blocked, 0);
    QCOMPARE(leftAfterSave, 0);
    QVERIFY(c.kills > 0);
}

QTEST_GUILESS_MAIN(tst_CrashSafety)
#include "tst_crashsafety.moc"
