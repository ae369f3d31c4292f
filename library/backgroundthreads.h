#pragma once
// Threads that a caller may stop waiting for: a database statement abandoned by its watchdog, an
// HTTP fetch that took too long. Each is counted until it has ended, so that the process can wait
// for them before it ends: a thread still running while the exit handlers free the libraries'
// state would crash, hang or leak there. finish() runs, at the latest, when the application
// object goes and when exit handlers run; the program calls it itself before main returns.
#include <functional>

namespace BackgroundThreads {

// Runs work on a thread of its own. After work returns (and its captures are gone), the thread
// frees what libcrypto kept for it, then counts itself ended. false when no thread could be had.
bool start(std::function<void()> work);

// Runs step, which touches state the process frees as it ends (the database connection registry),
// unless the process is ending; false when it did not run. finish() waits for a step under way.
bool unlessEnding(const std::function<void()> &step);

// Waits up to waitMs for every thread started to end, then marks the process ending: a thread
// that ends later runs no step. Returns how many threads were still running. Later calls return
// at once. Also waits for Qt's global thread pool (the import's and the page fill's workers).
int finish(int waitMs);

// The bound finish() is given when the application object goes or the exit handlers run: long
// enough for a statement the server times out itself to come back.
constexpr int kExitWaitMs = 20000;

} // namespace BackgroundThreads
