/*
 * Redefines the C library's rename, link and unlink entry points so that a test can refuse them or
 * watch them, and finds the real functions with dlsym(RTLD_NEXT). Each call goes through made().
 * made() asks before() for an errno from the one hook set by beforeNext or beforeEach, or from the
 * per-call refusal table. It then runs the function set by afterEach. Hooks are copied out under
 * g_mutex and run without it. t_inHook keeps calls that a hook makes from reaching the hooks
 * again.
 */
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

// One errno per Call value, read without the lock; 0 lets the call through.
std::atomic<int> g_refused[5] = {0, 0, 0, 0, 0};

struct Hook
{
    // Empty matches accepts every call; once clears the hook after its first match.
    std::function<bool(const Made &)> matches;
    std::function<int(const Made &)> fn;
    bool once = false;
};
std::mutex g_mutex;
Hook g_hook;
std::function<void(const Made &)> g_after;
// Per thread, so calls on other threads still reach the hooks while one hook runs.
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
                // Copied so the hook runs without g_mutex held; the mutex is not recursive, so a
                // hook that calls beforeNext or afterEach would otherwise deadlock.
                hook = g_hook;
                if (g_hook.once)
                    g_hook = Hook();
            }
        }
        if (hook.fn) {
            t_inHook = true;
            const int err = hook.fn(made);
            t_inHook = false;
            // A non-zero answer from the hook stands, and the refusal table is not consulted.
            if (err)
                return err;
        }
    }
    // Refusals still apply to calls made inside a hook; only the hook itself is skipped there.
    return g_refused[int(call)].load();
}

// Runs the function set by afterEach, errno as the call left it.
void after(Call call, const char *from, const char *to)
{
    if (t_inHook)
        return;
    std::function<void(const Made &)> fn;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        fn = g_after;
    }
    if (!fn)
        return;
    // Saved and restored so the caller sees the errno the real call or the refusal left, whatever
    // fn does.
    const int err = errno;
    t_inHook = true;
    fn(Made {call, from, to});
    t_inHook = false;
    errno = err;
}

// Makes the call through real unless the function before it or a refusal answers for it (a
// removal: always made).
template <typename Real>
int made(Call call, const char *from, const char *to, Real real)
{
    int r = -1;
    // Removals skip before(), so they are never refused or hooked beforehand, but after() still
    // sees them; on refusal r stays -1 with errno set.
    if (const int err = call == Call::Unlink ? 0 : before(call, from, to))
        errno = err;
    else
        r = real();
    after(call, from, to);
    return r;
}

} // namespace

void refuse(Call call, int err) { g_refused[int(call)] = err; }

void refuseAsFat()
{
    // The answers FAT and exFAT give through FUSE: EINVAL to renameat2's flags and EPERM to a hard
    // link.
    refuse(Call::NoReplace, EINVAL);
    refuse(Call::Exchange, EINVAL);
    refuse(Call::Link, EPERM);
}

void reset()
{
    // The refusals are atomic and need no lock; the hooks are cleared under it.
    for (auto &r : g_refused)
        r = 0;
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = Hook();
    g_after = nullptr;
}

void beforeNext(std::function<bool(const Made &)> matches, std::function<int(const Made &)> fn)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Replaces any hook set before: only one before-hook exists at a time.
    g_hook = {std::move(matches), std::move(fn), true};
}

void beforeEach(std::function<bool(const Made &)> matches, std::function<int(const Made &)> fn)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = {std::move(matches), std::move(fn), false};
}

void afterEach(std::function<void(const Made &)> fn)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_after = std::move(fn);
}

} // namespace interposed

using interposed::Call;
using interposed::made;

extern "C" {

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) __THROW
{
    using Fn = int (*)(int, const char *, int, const char *, unsigned int);
    // Looked up once, on the first call; static initialisation is thread-safe.
    static const Fn real = interposed::next<Fn>("renameat2");
    // RENAME_EXCHANGE is checked first, so flags holding both bits count as Exchange; no flags
    // count as a plain Rename.
    const Call call = flags & RENAME_EXCHANGE ? Call::Exchange : flags & RENAME_NOREPLACE ? Call::NoReplace : Call::Rename;
    return made(call, from, to, [&] { return real(fromDir, from, toDir, to, flags); });
}

int renameat(int fromDir, const char *from, int toDir, const char *to) __THROW
{
    using Fn = int (*)(int, const char *, int, const char *);
    static const Fn real = interposed::next<Fn>("renameat");
    return made(Call::Rename, from, to, [&] { return real(fromDir, from, toDir, to); });
}

int rename(const char *from, const char *to) __THROW
{
    using Fn = int (*)(const char *, const char *);
    static const Fn real = interposed::next<Fn>("rename");
    return made(Call::Rename, from, to, [&] { return real(from, to); });
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) __THROW
{
    using Fn = int (*)(int, const char *, int, const char *, int);
    static const Fn real = interposed::next<Fn>("linkat");
    return made(Call::Link, from, to, [&] { return real(fromDir, from, toDir, to, flags); });
}

int link(const char *from, const char *to) __THROW
{
    using Fn = int (*)(const char *, const char *);
    static const Fn real = interposed::next<Fn>("link");
    return made(Call::Link, from, to, [&] { return real(from, to); });
}

int unlinkat(int dir, const char *name, int flags) __THROW
{
    using Fn = int (*)(int, const char *, int);
    static const Fn real = interposed::next<Fn>("unlinkat");
    // Every unlinkat counts as Unlink whatever its flags, so a folder removed with AT_REMOVEDIR
    // counts too.
    return made(Call::Unlink, name, nullptr, [&] { return real(dir, name, flags); });
}

} // extern "C"
