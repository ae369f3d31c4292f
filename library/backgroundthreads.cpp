#include "library/backgroundthreads.h"

#include "records/md5.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QThread>
#include <QThreadPool>

#include <openssl/crypto.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    std::vector<std::pair<const char *, int>> poolWork; // names of work in the pool, how many run
};

std::atomic<bool> s_processEnding {false};

// The name of the pool work running on this thread, if any.
thread_local const char *t_poolWork = nullptr;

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

bool sameName(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

// The names of the work still in Qt's global pool, but the calling thread's own.
std::string poolWorkNames()
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    std::string names;
    for (const auto &[what, count] : r.poolWork) {
        if (count - (sameName(what, t_poolWork) ? 1 : 0) <= 0)
            continue;
        if (!names.empty())
            names += ", ";
        names += what;
    }
    return names.empty() ? std::string("Qt's thread pool") : names;
}

// Waits until the deadline for Qt's global pool to have nothing running or queued; true when it
// has. callerIsOurs: the calling thread is one of start()'s, so not one of the pool's.
bool waitForPool(std::chrono::steady_clock::time_point deadline, bool callerIsOurs)
{
    // The application object ends the global pool as it goes; without it the pool's statics may
    // already be gone (an exit handler after the object went).
    if (!QCoreApplication::instance())
        return true;
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool)
        return true;
    if (!callerIsOurs && pool->contains(QThread::currentThread())) {
        // exit() inside a pool task: the pool counts this thread as busy until the task returns,
        // which it never does. Wait for the others: once this one is the pool's only busy thread
        // nothing else runs there (what is queued waits for a free thread, and with others gone
        // there is none but this one).
        while (pool->activeThreadCount() > 1) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return pool->waitForDone(int(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
}

// finish(), also giving the names of the threads still running.
int finishNaming(int waitMs, std::string *names)
{
    s_processEnding = true;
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
    bool callerIsOurs = false;
    for (const Thread &t : r.threads) {
        if (isCaller(t)) {
            callerIsOurs = true;
            continue;
        }
        ++left;
        if (names) {
            if (!names->empty())
                *names += ", ";
            *names += t.what;
        }
    }
    hold.unlock();
    if (!waitForPool(deadline, callerIsOurs)) {
        ++left;
        if (names) {
            if (!names->empty())
                *names += ", ";
            *names += poolWorkNames();
        }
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

// Once, from the first start() or waitAtProcessEnd(), true from the call that did it: libcrypto
// registers its cleanup as an exit handler at its first use, and Qt SQL frees its connection
// registry and unloads its drivers in exit handlers of the statics made at their first use. Made
// here, before ours is registered, they are torn down after our wait (handlers run last
// registered first), whichever thread would have used them first. The application object's post
// routine runs before its own teardown.
bool hookProcessEnd()
{
    static std::once_flag once;
    bool now = false;
    std::call_once(once, [&now] {
        now = true;
        // Options none asked for yet (0 returns at once, registering nothing): what any first
        // use of libcrypto does, loading its configuration.
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        QSqlDatabase::connectionNames();
        QSqlDatabase::drivers();
        if (QCoreApplication::instance())
            qAddPostRoutine(finishAtAppEnd);
        on_exit(finishAtExit, nullptr);
    });
    return now;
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

void waitAtProcessEnd()
{
    if (!hookProcessEnd())
        on_exit(finishAtExit, nullptr);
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

int finish(int waitMs) { return finishNaming(waitMs, nullptr); }

bool processEnding() { return s_processEnding.load(); }

PoolWork::PoolWork(const char *what)
    : m_what(what), m_outer(t_poolWork)
{
    t_poolWork = what;
    Registry &r = registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    for (auto &[name, count] : r.poolWork) {
        if (sameName(name, what)) {
            ++count;
            return;
        }
    }
    r.poolWork.emplace_back(what, 1);
}

PoolWork::~PoolWork()
{
    t_poolWork = m_outer;
    Registry &r = registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    for (auto &[name, count] : r.poolWork) {
        if (sameName(name, m_what)) {
            --count;
            break;
        }
    }
}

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
