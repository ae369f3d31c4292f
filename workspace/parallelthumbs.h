#pragma once
// The per-file work of an import or a thumbnail rebuild (the file's MD5 and its thumbnail) done on
// a pool of workers, while the window thread goes through the files in order, shows the progress
// and keeps handling events.
//
// The window thread hands out files ahead of the one it is at, never more than eight per worker
// (so memory does not grow with the folder: a finished file, a thumbnail and a digest, waits at
// most for the ones before it; with fewer, workers ran idle behind one slower file, a fifth of
// the time on shoots of small pictures), and takes the results back strictly in order. While it waits for the next result it hands
// control to the event dispatcher every few milliseconds, so the window stays live however long a
// file takes. The workers' decodes share one memory budget (imaging/decodebudget.h): a worker
// whose picture does not fit waits for the others' to end. Each worker builds its thumbnail on
// work surfaces of its own; the imaging module values (thumbnail box, caption) are read by the
// workers and must not change during a run.
//
// The workers run in Qt's global thread pool, whose threads do not split an image scaling into
// further pool tasks: one worker is one core. Qt's threads cannot be joined (a waited-for one
// still tears down its thread-local state), so a worker going back to the pool keeps no state of
// ours: libcrypto's and the PNG writer's are freed at the end of its run of files. Once the
// process has begun to end (library/backgroundthreads.h), a worker takes no further file: the end
// waits for the files under way only, and names "the import's workers" when they outlast its
// bound. A window thread still handing out files then (exit() on another thread) waits on; the
// process ends under it. The first run makes the process's end wait for the workers (also when no
// background thread ever started), registering that wait again after what its workers set up.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace ParallelThumbs {

struct FileResult
{
    bool isFile = false; // the path named a file when the worker got to it
    QByteArray thumb;    // ThumbBag bytes, empty when none could be built
    QString md5;         // 32 upper-case hex digits, "" when not asked for or unreadable
    bool tooLarge = false; // no thumbnail: refused by the decode budget (its memory or its
                           // pixels), or the building ran out of memory
    bool tooManyScans = false; // no thumbnail: a JPEG whose scans times pixels are too much work
    bool notSupported = false; // no thumbnail: a picture format this program does not read
};

// Files of at most this many bytes are read whole and decoded from memory (each worker keeps a
// buffer of the largest it read): the studio's exports and small originals. Larger originals are
// read in pieces, so that the workers do not hold one each at the end of an import, when every
// thumbnail is held too.
constexpr qint64 ReadWholeLimit = 4 << 20;

// Workers used by a run: n > 0, or 0 for one per core (the default).
void setWorkerCount(int n);
int workerCount();

// Starts what the workers need of the imaging code once, on the calling (window) thread: the
// decoder limits and the text service of the captions. False when the text service cannot start
// (its start has then shown its message and asked the program to end): nothing may be imported.
bool prepareImaging();

// For each index i of paths in order, on the calling thread: before(i) says whether file i's result
// is wanted; when it is, the call waits for it (pumping events) and passes it to after(i, result).
// An empty path has no work and never reaches after. hash asks for the MD5 of each file too.
// Returns when every file handed to a worker is back.
void forEachInOrder(const QStringList &paths, bool hash, const std::function<bool(int)> &before,
                    const std::function<void(int, FileResult &)> &after);

} // namespace ParallelThumbs
