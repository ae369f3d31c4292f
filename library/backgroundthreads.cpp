#include "library/backgroundthreads.h"

#include "records/md5.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QThreadPool>

#include <openssl/crypto.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <list>
#include <mutex>
#include <string>

namespace BackgroundThreads {
namespace {

struct Thread
{
    pthread_t id {};
    const char *what = nullptr;
    bool done = false; // its work and its libcrypto release are over; joining waits for the rest
};

// Never destroyed: a thread that outlives the bounded wait still finds it during static
// destruction.
struct Registry
{
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Thread> threads; // started and not joined yet
    int inStep = 0;
    bool ending = false;
    int exitWaitMs = kExitWaitMs;
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

struct Launch
{
    std::function<void()> work;
    Thread *entry;
};

void *runThread(void *arg)
{
    Launch *launch = static_cast<Launch *>(arg);
    launch->work();
    Thread *entry = launch->entry;
    delete launch;
    WINMD5::releaseThreadState();
    Registry &r = registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    entry->done = true;
    r.changed.notify_all();
    return nullptr;
}

// With the mutex held: joins, without waiting, each thread that has ended.
void joinEnded(Registry &r)
{
    for (auto it = r.threads.begin(); it != r.threads.end();) {
        if (it->done && pthread_tryjoin_np(it->id, nullptr) == 0)
            it = r.threads.erase(it);
        else
            ++it;
    }
}

bool isCaller(const Thread &t) { return pthread_equal(t.id, pthread_self()) != 0; }

timespec realtimeAt(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    const auto at = std::chrono::system_clock::now().time_since_epoch() + left;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(at);
    timespec ts {};
    ts.tv_sec = std::time_t(secs.count());
    ts.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(at - secs).count());
    return ts;
}

// finish(), also giving the names of the threads still running.
int finishNaming(int waitMs, std::string *names)
{
    Registry &r = registry();
    std::unique_lock<std::mutex> hold(r.mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto allDone = [&] {
        for (const Thread &t : r.threads)
            if (!t.done && !isCaller(t))
                return false;
        return true;
    };
    for (;;) {
        const bool done = r.changed.wait_until(hold, deadline, allDone);
        // A thread that said it is done is past our code: joining it waits only for its
        // thread-exit teardown, which takes no lock of ours.
        for (auto it = r.threads.begin(); it != r.threads.end();) {
            if (it->done) {
                const timespec at = realtimeAt(deadline);
                if (pthread_timedjoin_np(it->id, nullptr, &at) == 0) {
                    it = r.threads.erase(it);
                    continue;
                }
            }
            ++it;
        }
        if (done || std::chrono::steady_clock::now() >= deadline)
            break;
    }
    r.ending = true;
    r.changed.wait(hold, [&] { return r.inStep == 0; });
    int left = 0;
    for (const Thread &t : r.threads) {
        if (isCaller(t))
            continue;
        ++left;
        if (names) {
            if (!names->empty())
                *names += ", ";
            *names += t.what;
        }
    }
    hold.unlock();
    // The application object ends the global pool as it goes; without it the pool's statics may
    // already be gone (an exit handler after the object went).
    if (QCoreApplication::instance()) {
        if (QThreadPool *pool = QThreadPool::globalInstance())
            pool->waitForDone();
    }
    return left;
}

int exitWaitMs()
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    return r.exitWaitMs;
}

// The application object's teardown does not know the status main returns: a thread still
// running there ends the process with status 1.
void finishAtAppEnd() { endOrWait(EXIT_FAILURE); }

void finishAtExit(int status, void *) { endOrWait(status); }

// Once, from the first start(): libcrypto registers its cleanup as an exit handler at its first
// use, and Qt SQL frees its connection registry and unloads its drivers in exit handlers of the
// statics made at their first use. Made here, before ours is registered, they are torn down after
// our wait (handlers run last registered first), whichever thread would have used them first.
// The application object's post routine runs before its own teardown.
void hookProcessEnd()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Options none asked for yet (0 returns at once, registering nothing): what any first
        // use of libcrypto does, loading its configuration.
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        QSqlDatabase::connectionNames();
        QSqlDatabase::drivers();
        if (QCoreApplication::instance())
            qAddPostRoutine(finishAtAppEnd);
        on_exit(finishAtExit, nullptr);
    });
}

} // namespace

bool start(const char *what, std::function<void()> work)
{
    hookProcessEnd();
    Registry &r = registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    joinEnded(r);
    Thread &entry = r.threads.emplace_back();
    entry.what = what;
    auto *launch = new Launch {std::move(work), &entry};
    // The new thread marks its entry done under the mutex held here, so entry.id is set by then.
    if (pthread_create(&entry.id, nullptr, runThread, launch) != 0) {
        delete launch;
        r.threads.pop_back();
        return false;
    }
    return true;
}

bool start(std::function<void()> work) { return start("a background task", std::move(work)); }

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

int finish(int waitMs) { return finishNaming(waitMs, nullptr); }

void endOrWait(int exitCode)
{
    const int waitMs = exitWaitMs();
    std::string names;
    if (finishNaming(waitMs, &names) == 0)
        return;
    std::fprintf(stderr, "%s: ending without freeing anything after waiting %d s for: %s\n",
                 program_invocation_short_name, (waitMs + 999) / 1000, names.c_str());
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void setExitWaitMs(int ms)
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    r.exitWaitMs = ms;
}

} // namespace BackgroundThreads
