// Threads a caller stopped waiting for: the process joins them, within its bound, before it ends;
// one that comes back later touches nothing the process is freeing; one that never comes back is
// named on standard error and the process ends without freeing anything under it.
#include "library/backgroundthreads.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

class tst_BackgroundThreads : public QObject
{
    Q_OBJECT
private slots:
    void finishWaitsThenShutsLateStepsOut();
    void finishJoinsThreadExitTeardown();
    void eachWayOut_data();
    void eachWayOut();
    void poolAtTheEnd_data();
    void poolAtTheEnd();
    void importWorkersAtTheEnd_data();
    void importWorkersAtTheEnd();
};

namespace {

std::atomic<bool> s_tornDown {false};

// Waits for a child that may hang (an end that never comes): killed after ms, and false then.
bool endedWithin(QProcess &child, int ms)
{
    if (child.waitForFinished(ms))
        return true;
    child.kill();
    child.waitForFinished();
    return false;
}

// Thread-local state with a slow teardown, as glibc's dlerror and libcrypto have: it goes after
// the thread's last line of work.
struct SlowTeardown
{
    ~SlowTeardown()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s_tornDown = true;
    }
};
thread_local SlowTeardown t_slow;

} // namespace

void tst_BackgroundThreads::finishJoinsThreadExitTeardown()
{
    QVERIFY(BackgroundThreads::start([] { (void)&t_slow; }));
    QCOMPARE(BackgroundThreads::finish(60000), 0);
    QVERIFY(s_tornDown.load());
}

void tst_BackgroundThreads::finishWaitsThenShutsLateStepsOut()
{
    std::atomic<bool> release {false};
    std::atomic<int> quickStep {-1}, lateStep {-1};
    std::atomic<bool> lateEnded {false};
    // One thread ends within the bound and runs its step; the other is held past it.
    QVERIFY(BackgroundThreads::start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        quickStep = BackgroundThreads::unlessEnding([] {}) ? 1 : 0;
    }));
    QVERIFY(BackgroundThreads::start([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lateStep = BackgroundThreads::unlessEnding([] {}) ? 1 : 0;
        lateEnded = true;
    }));
    QCOMPARE(BackgroundThreads::finish(2000), 1);
    QCOMPARE(quickStep.load(), 1);
    QVERIFY(!BackgroundThreads::unlessEnding([] {}));
    release = true;
    QTRY_VERIFY(lateEnded.load());
    QCOMPARE(lateStep.load(), 0);
    // A later call joins what has ended since.
    QCOMPARE(BackgroundThreads::finish(60000), 0);
}

void tst_BackgroundThreads::eachWayOut_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("status");
    for (const char *way : {"return", "exit", "app"}) {
        for (const char *order : {"crypto", "statement"}) {
            QTest::addRow("%s, %s first, answered", way, order) << way << order << true << 3;
            // The application object's teardown does not know main's status: it ends with 1.
            QTest::addRow("%s, %s first, unanswered", way, order)
                << way << order << false << (QLatin1String(way) == QLatin1String("app") ? 1 : 3);
        }
    }
}

// A child program starts one thread and ends: an answered thread still finds libcrypto whole
// after the process began to end (whichever was used first), ends, and only then are the
// handlers registered before it run; an unanswered one is named in one line on standard error
// after the bound, and nothing registered before it runs.
void tst_BackgroundThreads::eachWayOut()
{
    QFETCH(QString, way);
    QFETCH(QString, order);
    QFETCH(bool, answered);
    QFETCH(int, status);
    QProcess child;
    child.start(QStringLiteral(EXIT_CHILD), {way, order, answered ? QStringLiteral("answered") : QStringLiteral("unanswered")});
    QVERIFY(child.waitForStarted());
    // A bound for a hang only: the child waits one second for an unanswered thread.
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    const QString md5 = QStringLiteral("900150983CD24FB0D6963F7D28E17F72");
    QStringList expected;
    if (order == QLatin1String("crypto"))
        expected << QStringLiteral("main ") + md5;
    expected << QStringLiteral("first ") + md5;
    if (answered)
        expected << QStringLiteral("thread ") + md5 << QStringLiteral("libraries freed");
    QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    if (answered) {
        QCOMPARE(err, QString());
    } else {
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY2(err.endsWith(QLatin1String(": a test statement\n")), qPrintable(err));
        QVERIFY2(err.startsWith(QLatin1String("exitchild: ending without freeing anything")), qPrintable(err));
    }
    QCOMPARE(child.exitCode(), status);
}

void tst_BackgroundThreads::poolAtTheEnd_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("work");
    QTest::addColumn<QString>("waitedFor"); // "" when the end waits for nothing past its bound
    QTest::addColumn<int>("status");
    for (const QString &way : {QStringLiteral("exit"), QStringLiteral("onpool"), QStringLiteral("app")}) {
        const QByteArray name = way.toLatin1();
        // The application object's teardown does not know main's status: it ends with 1.
        const int late = way == QLatin1String("app") ? 1 : 3;
        QTest::addRow("%s, pool idle", name.constData()) << way << "idle" << QString() << 3;
        QTest::addRow("%s, pool task answered", name.constData()) << way << "answered" << QString() << 3;
        QTest::addRow("%s, pool task unanswered", name.constData()) << way << "unanswered" << "a test pool task" << late;
        // Far more queued than the bound; on a pool thread the caller's own name is not the
        // pool's, so the queued work is named as the pool.
        QTest::addRow("%s, pool work queued", name.constData()) << way << "queued" << "Qt's thread pool" << late;
    }
}

// A child program ends while Qt's global pool is busy, also from one of the pool's own threads:
// the end waits for the pool no longer than its bound (one second), and a task that comes back
// within it still finds libcrypto whole; past the bound one line names what the pool still runs
// and the process ends without running the handlers registered before.
void tst_BackgroundThreads::poolAtTheEnd()
{
    QFETCH(QString, way);
    QFETCH(QString, work);
    QFETCH(QString, waitedFor);
    QFETCH(int, status);
    QProcess child;
    child.start(QStringLiteral(EXIT_CHILD), {QStringLiteral("pool"), way, work});
    QVERIFY(child.waitForStarted());
    // A bound for a hang only (an end that waits for the pool from its own thread never comes),
    // well past the child's own bound of one second.
    QVERIFY2(endedWithin(child, 30000), "the child did not end");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    QStringList expected;
    if (work == QLatin1String("answered"))
        expected << QStringLiteral("pool 900150983CD24FB0D6963F7D28E17F72");
    if (waitedFor.isEmpty())
        expected << QStringLiteral("libraries freed");
    QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    if (waitedFor.isEmpty()) {
        QCOMPARE(err, QString());
    } else {
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY2(err.startsWith(QLatin1String("exitchild: ending without freeing anything after waiting 1 s for: ")),
                 qPrintable(err));
        QVERIFY2(err.endsWith(QLatin1String(": ") + waitedFor + QLatin1Char('\n')), qPrintable(err));
    }
    QCOMPARE(child.exitCode(), status);
}

void tst_BackgroundThreads::importWorkersAtTheEnd_data()
{
    QTest::addColumn<QString>("hold");
    QTest::addColumn<bool>("fileUnderWayEnds");
    QTest::newRow("file under way ends") << "released" << true;
    QTest::newRow("file under way never ends") << "held" << false;
}

// A child program imports 20 pictures with one worker and calls exit() on the window thread while
// the worker is at file 1 and eight more are queued: the worker takes none of them once the end
// has begun, and when its file under way never ends, the line names the import's workers.
void tst_BackgroundThreads::importWorkersAtTheEnd()
{
    QFETCH(QString, hold);
    QFETCH(bool, fileUnderWayEnds);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QTemporaryDir runtime; // the offscreen platform's, so that Qt has nothing to say about it
    QVERIFY(runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Under the sanitizers, the leak check lists the suppressions it used (the font library's).
    const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':')) + QStringLiteral("print_suppressions=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(EXIT_CHILD), {QStringLiteral("import"), hold, folder.path()});
    QVERIFY(child.waitForStarted());
    // A bound for a hang only, well past the child's own of five seconds.
    QVERIFY2(endedWithin(child, 60000), "the child did not end");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    if (fileUnderWayEnds) {
        QCOMPARE(out, QStringLiteral("pictures first opened after the end began: 0\n"));
        QCOMPARE(err, QString());
    } else {
        QCOMPARE(out, QString());
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY2(err.startsWith(QLatin1String("exitchild: ending without freeing anything after waiting 5 s for: ")),
                 qPrintable(err));
        QVERIFY2(err.endsWith(QLatin1String(": the import's workers\n")), qPrintable(err));
    }
    QCOMPARE(child.exitCode(), 3);
}

QTEST_GUILESS_MAIN(tst_BackgroundThreads)
#include "tst_backgroundthreads.moc"
