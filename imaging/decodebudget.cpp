#include "imaging/decodebudget.h"

#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace DecodeBudget {

namespace {

constexpr qint64 MB = 1024 * 1024;
constexpr qint64 kFloor = 64 * MB;
constexpr qint64 kCeiling = 1024 * MB;
// Address space a worker thread takes for itself: its stack and its allocator arena.
constexpr qint64 kPerThread = 72 * MB;

struct State
{
    std::mutex mutex;
    std::condition_variable changed;
    bool chosen = false;
    Limits limits;
    qint64 held = 0;
    int holders = 0;
    quint64 nextTicket = 0; // tickets are served in order
    quint64 serving = 0;
    quint64 waits = 0; // reservations that could not be granted at once
};

State &state()
{
    static State s;
    return s;
}

thread_local quint64 t_refusals = 0;
thread_local quint64 t_scanRefusals = 0;

qint64 physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? qint64(pages) * page : 0;
}

// The address space this process may still take, or -1 without a limit.
qint64 addressSpaceFree()
{
    rlimit l {};
    if (getrlimit(RLIMIT_AS, &l) != 0 || l.rlim_cur == RLIM_INFINITY)
        return -1;
    qint64 inUse = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        long pages = 0;
        if (std::fscanf(f, "%ld", &pages) == 1)
            inUse = qint64(pages) * sysconf(_SC_PAGE_SIZE);
        std::fclose(f);
    }
    const qint64 threads = qMax(1, QThread::idealThreadCount());
    return qMax<qint64>(0, qint64(l.rlim_cur) - inUse - threads * kPerThread);
}

Limits chosenLocked(State &s)
{
    if (!s.chosen) {
        s.limits = chooseLimits(physicalMemory(), addressSpaceFree());
        s.chosen = true;
    }
    return s.limits;
}

} // namespace

Limits chooseLimits(qint64 physicalBytes, qint64 addressSpaceFreeBytes)
{
    Limits l;
    l.budget = qBound(kFloor, physicalBytes / 8, kCeiling);
    // A picture that must be decoded whole is decoded alone up to 1 GB where a quarter of the
    // memory allows it, as it was before there was a budget.
    l.cap = qMax(l.budget + l.budget / 4, qMin(kCeiling, physicalBytes / 4));
    if (addressSpaceFreeBytes >= 0) {
        const qint64 room = addressSpaceFreeBytes / 2;
        l.cap = qMin(l.cap, room);
        l.budget = qMin(l.budget, l.cap);
    }
    l.budget = qMax<qint64>(l.budget, 16 * MB);
    l.cap = qMax(l.cap, l.budget);
    return l;
}

Limits limits()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return chosenLocked(s);
}

void setLimits(const Limits &l)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.chosen = l.budget > 0;
    if (s.chosen)
        s.limits = Limits {l.budget, qMax(l.cap, l.budget)};
    s.changed.notify_all();
}

Hold::Hold(Hold &&other) noexcept : m_granted(other.m_granted), m_bytes(other.m_bytes)
{
    other.m_granted = false;
    other.m_bytes = 0;
}

Hold &Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        release();
        m_granted = other.m_granted;
        m_bytes = other.m_bytes;
        other.m_granted = false;
        other.m_bytes = 0;
    }
    return *this;
}

void Hold::release()
{
    if (!m_granted)
        return;
    State &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.held -= m_bytes;
        --s.holders;
    }
    s.changed.notify_all();
    m_granted = false;
    m_bytes = 0;
}

bool Hold::resize(qint64 bytes)
{
    release();
    *this = reserve(bytes);
    return m_granted;
}

Hold reserve(qint64 bytes)
{
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    const Limits l = chosenLocked(s);
    if (bytes < 0)
        bytes = l.budget;
    Hold h;
    if (bytes > l.cap) {
        ++t_refusals;
        return h;
    }
    const quint64 ticket = s.nextTicket++;
    // Alone when larger than the budget: wait until nothing else is held.
    const auto grantable = [&] {
        return s.serving == ticket && (s.holders == 0 || s.held + bytes <= s.limits.budget);
    };
    if (!grantable()) {
        ++s.waits;
        s.changed.wait(lock, grantable);
    }
    ++s.serving;
    s.held += bytes;
    ++s.holders;
    lock.unlock();
    s.changed.notify_all();
    h.m_granted = true;
    h.m_bytes = bytes;
    return h;
}

qint64 heldNow()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.held;
}

quint64 waitsSoFar()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.waits;
}

bool admitsWork(const QSize &size, int scans)
{
    const qint64 pixels = qint64(qMax(0, size.width())) * qMax(0, size.height());
    if (pixels > MaxPixels) {
        ++t_refusals;
        return false;
    }
    // pixels <= 1e9, so the product stays far inside 64 bits for any int count of scans.
    if (qint64(qMax(1, scans)) * pixels > MaxScanWork) {
        ++t_scanRefusals;
        return false;
    }
    return true;
}

quint64 scanRefusalsOnThisThread() { return t_scanRefusals; }

quint64 refusalsOnThisThread() { return t_refusals; }

void noteRefusal() { ++t_refusals; }

} // namespace DecodeBudget
