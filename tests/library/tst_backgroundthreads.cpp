// Threads a caller stopped waiting for: the process waits for them, within its bound, before it
// ends, and one that comes back later touches nothing the process is freeing.
#include "library/backgroundthreads.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

class tst_BackgroundThreads : public QObject
{
    Q_OBJECT
private slots:
    void finishWaitsThenShutsLateStepsOut();
};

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
    // Once ending, later calls say what is left without waiting again.
    QTRY_COMPARE(BackgroundThreads::finish(0), 0);
}

QTEST_GUILESS_MAIN(tst_BackgroundThreads)
#include "tst_backgroundthreads.moc"
