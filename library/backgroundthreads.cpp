#include "library/backgroundthreads.h"

#include "records/md5.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace BackgroundThreads {
namespace {

// Never destroyed: a thread that outlives the bounded wait still finds it during static
// destruction.
struct Registry
{
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int inStep = 0;
    bool ending = false;
    bool hooked = false;
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

void finishAtExit() { finish(kExitWaitMs); }

// Called with the mutex held, from the first start(): the wait runs before the application
// object's own teardown and, without one, before the exit handlers registered earlier (libcrypto's
// among them: handlers run last registered first).
void hookProcessEnd(Registry &r)
{
    if (r.hooked)
        return;
    r.hooked = true;
    if (QCoreApplication::instance())
        qAddPostRoutine(finishAtExit);
    std::atexit(finishAtExit);
}

} // namespace

bool start(std::function<void()> work)
{
    Registry &r = registry();
    {
        const std::lock_guard<std::mutex> hold(r.mutex);
        hookProcessEnd(r);
        ++r.running;
    }
    try {
        std::thread([work = std::move(work)]() mutable {
            work();
            work = nullptr;
            WINMD5::releaseThreadState();
            Registry &reg = registry();
            const std::lock_guard<std::mutex> hold(reg.mutex);
            --reg.running;
            reg.changed.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        const std::lock_guard<std::mutex> hold(r.mutex);
        --r.running;
        r.changed.notify_all();
        return false;
    }
    return true;
}

bool unlessEnding(const std::function<void()> &step)
{
    Registry &r = registry();
    {
        const std::lock_guard<std::mutex> hold(r.mutex);
        if (r.ending)
            return false;
        ++r.inStep;
    }
    step();
    const std::lock_guard<std::mutex> hold(r.mutex);
    --r.inStep;
    r.changed.notify_all();
    return true;
}

int finish(int waitMs)
{
    Registry &r = registry();
    std::unique_lock<std::mutex> hold(r.mutex);
    if (r.ending)
        return r.running;
    r.changed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return r.running == 0; });
    r.ending = true;
    r.changed.wait(hold, [&] { return r.inStep == 0; });
    const int left = r.running;
    hold.unlock();
    // Null once the pool itself is gone (an exit handler after static destruction began).
    if (QThreadPool *pool = QThreadPool::globalInstance())
        pool->waitForDone();
    return left;
}

} // namespace BackgroundThreads
