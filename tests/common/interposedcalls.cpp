#include "interposedcalls.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace interposed {
namespace {

std::atomic<int> g_refused[4] = {0, 0, 0, 0};

struct Hook
{
    std::function<bool(const Made &)> matches;
    std::function<int(const Made &)> fn;
    bool once = false;
};
std::mutex g_mutex;
Hook g_hook;
thread_local bool t_inHook = false;

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// 0 to make the call, else the errno it answers with.
int before(Call call, const char *from, const char *to)
{
    if (!t_inHook) {
        Hook hook;
        const Made made {call, from, to};
        {
            const std::lock_guard<std::mutex> lock(g_mutex);
            if (g_hook.fn && (!g_hook.matches || g_hook.matches(made))) {
                hook = g_hook;
                if (g_hook.once)
                    g_hook = Hook();
            }
        }
        if (hook.fn) {
            t_inHook = true;
            const int err = hook.fn(made);
            t_inHook = false;
            if (err)
                return err;
        }
    }
    return g_refused[int(call)].load();
}

} // namespace

void refuse(Call call, int err) { g_refused[int(call)] = err; }

void refuseAsFat()
{
    refuse(Call::NoReplace, EINVAL);
    refuse(Call::Exchange, EINVAL);
    refuse(Call::Link, EPERM);
}

void reset()
{
    for (auto &r : g_refused)
        r = 0;
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = Hook();
}

void beforeNext(std::function<bool(const Made &)> matches, std::function<int(const Made &)> fn)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = {std::move(matches), std::move(fn), true};
}

void beforeEach(std::function<bool(const Made &)> matches, std::function<int(const Made &)> fn)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = {std::move(matches), std::move(fn), false};
}

} // namespace interposed

using interposed::Call;

extern "C" {

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) __THROW
{
    using Fn = int (*)(int, const char *, int, const char *, unsigned int);
    static const Fn real = interposed::next<Fn>("renameat2");
    const Call call = flags & RENAME_EXCHANGE ? Call::Exchange : flags & RENAME_NOREPLACE ? Call::NoReplace : Call::Rename;
    if (const int err = interposed::before(call, from, to)) {
        errno = err;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) __THROW
{
    using Fn = int (*)(int, const char *, int, const char *);
    static const Fn real = interposed::next<Fn>("renameat");
    if (const int err = interposed::before(Call::Rename, from, to)) {
        errno = err;
        return -1;
    }
    return real(fromDir, from, toDir, to);
}

int rename(const char *from, const char *to) __THROW
{
    using Fn = int (*)(const char *, const char *);
    static const Fn real = interposed::next<Fn>("rename");
    if (const int err = interposed::before(Call::Rename, from, to)) {
        errno = err;
        return -1;
    }
    return real(from, to);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) __THROW
{
    using Fn = int (*)(int, const char *, int, const char *, int);
    static const Fn real = interposed::next<Fn>("linkat");
    if (const int err = interposed::before(Call::Link, from, to)) {
        errno = err;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}

int link(const char *from, const char *to) __THROW
{
    using Fn = int (*)(const char *, const char *);
    static const Fn real = interposed::next<Fn>("link");
    if (const int err = interposed::before(Call::Link, from, to)) {
        errno = err;
        return -1;
    }
    return real(from, to);
}

} // extern "C"
