#pragma once
// Threads that a caller may stop waiting for: a database statement abandoned by its watchdog, an
// HTTP fetch that took too long. Every one is kept joinable here until it has been joined: a
// thread that has run its last line of our code still tears down its thread-local state (glibc's
// dlerror, libcrypto's, a driver's) afterwards, so it is over only once joined. Each start() joins
// the ones that have ended since.
//
// The process waits for them at each of its ends, while the libraries are still whole: main
// before the application object goes (endOrWait), the application object's teardown, and the exit
// handlers (a return from main, exit() from anywhere), each time within one bound for the threads
// and Qt's global thread pool together, also when exit() comes on one of the pool's threads. The
// exit handler is registered at the first start() (or waitAtProcessEnd()), after libcrypto and Qt
// SQL's connection registry and driver loader are set up, so it runs before their teardown
// whichever is used first. One still running after the bound is named in one line on standard
// error and the process ends with _Exit: nothing is freed under it.
#include <functional>

namespace BackgroundThreads {

// Runs work on a thread of its own; what names it in the line on standard error ("a database
// statement"), and must outlive the process. After work returns (and its captures are gone), the
// thread frees what libcrypto kept for it, then counts itself ended. false when no thread could
// be had.
bool start(const char *what, std::function<void()> work);
bool start(std::function<void()> work); // named "a background task"

// Makes the process's ends wait, as the first start() does, also for a process that never starts
// a thread (the import's workers run in Qt's pool). The exit handler runs before the teardown of
// what was set up before it was registered, and after the teardown of what came later: a caller
// that has set up more that its pool work uses (the picture readers of the import, first made
// by its workers) calls this again, and the handler is registered once more, after those. Call
// it a bounded number of times: each call adds a handler.
void waitAtProcessEnd();

// Runs step, which touches state the process frees as it ends (the database connection registry),
// unless the process is ending; false when it did not run. finish() waits for a step under way.
bool unlessEnding(const std::function<void()> &step);

// Waits up to waitMs for every thread started (but the calling one) to end, joining each, then
// marks the process ending: a thread that ends later runs no step. Returns how many threads are
// still running. A later call joins what has ended since and waits again within its own bound.
// Also waits, within what is left of the same bound, for Qt's global thread pool (the page
// fill's and the import's workers: none keeps thread-exit state of ours), counted as one more
// when it is still busy then. Called on one of the pool's own threads, it waits for the pool's
// other threads only.
int finish(int waitMs);

// True from the start of finish(): work in the pool takes no new items from its own queues.
bool processEnding();

// Names work running in Qt's global thread pool for the line on standard error ("the import's
// workers"), for as long as the object lives on the worker's stack; the pool still busy with work
// none names is "Qt's thread pool". what must outlive the process.
class PoolWork
{
public:
    explicit PoolWork(const char *what);
    ~PoolWork();
    PoolWork(const PoolWork &) = delete;
    PoolWork &operator=(const PoolWork &) = delete;

private:
    const char *m_what;
    const char *m_outer; // the name this thread carried before
};

// The process's end: finish() within the exit bound; when a thread is still running then, one line
// on standard error names what waits and the process ends with _Exit(exitCode).
void endOrWait(int exitCode);

// The bound of endOrWait(), also used at the application object's teardown and by the exit
// handler: long enough for a statement the server times out itself to come back.
constexpr int kExitWaitMs = 20000;
// Tests shorten it.
void setExitWaitMs(int ms);

} // namespace BackgroundThreads
