#pragma once
// The renames, links and removals of the file system, as the program's writers and moves make
// them (renameat2, renameat, rename, linkat, link, unlinkat), defined in the test executable itself and forwarded
// to the C library: a test makes them answer as a file system without them does (FAT and exFAT
// through FUSE: EINVAL from renameat2's flags, EPERM from a hard link), answers one call with an
// error of its own, or runs something just before one is made (another save landing in that gap).
// Link tests/common/interposedcalls.cpp into the test executable.
#include <functional>

namespace interposed {

enum class Call {
    Rename,    // renameat, rename: replaces what is at the new name
    NoReplace, // renameat2 RENAME_NOREPLACE
    Exchange,  // renameat2 RENAME_EXCHANGE
    Link,      // linkat, link
    Unlink,    // unlinkat: from is the name removed, to is null; always made, seen by afterEach only
};

// The errno a kind of call answers with from now on (0: it is made).
void refuse(Call call, int err);
// As on FAT and exFAT through FUSE: no renameat2 flags, no hard links.
void refuseAsFat();
// Every call made again, and no function waiting for one (before or after).
void reset();

// The names a call was made with: as given (relative to their folders' descriptors).
struct Made
{
    Call call;
    const char *from;
    const char *to;
};
// fn is run just before the next call (of any kind) that matches(call) accepts, once; what it
// returns is the errno that call answers with (0: the call is then made). The calls fn itself
// makes, and those of other threads while it runs, are made as usual (refusals still apply).
void beforeNext(std::function<bool(const Made &)> matches, std::function<int(const Made &)> fn);
// The same for every matching call until reset().
void beforeEach(std::function<bool(const Made &)> matches, std::function<int(const Made &)> fn);

// fn is run just after every call (made or refused) until reset(), errno kept as the call left it;
// not after the calls a function run before or after a call makes itself.
void afterEach(std::function<void(const Made &)> fn);

// The FAT and exFAT refusals for as long as it lives (nothing when off).
struct FatCalls
{
    explicit FatCalls(bool on = true)
    {
        if (on)
            refuseAsFat();
    }
    ~FatCalls() { reset(); }
    FatCalls(const FatCalls &) = delete;
    FatCalls &operator=(const FatCalls &) = delete;
};

} // namespace interposed
