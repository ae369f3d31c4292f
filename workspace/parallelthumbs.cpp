#include "workspace/parallelthumbs.h"

#include "imaging/decodebudget.h"
#include "imaging/decodecost.h"
#include "imaging/mgdip.h"
#include "imaging/picdatamodule.h"
#include "imaging/pngwriter.h"
#include "imaging/showpicmodule.h"
#include "imaging/surface.h"
#include "library/backgroundthreads.h"
#include "platform/program.h"
#include "records/md5.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ParallelThumbs {

namespace {

int s_workers = 0;

// How long the window thread waits for a worker before it handles events again.
constexpr std::chrono::milliseconds kPumpEvery {10};

// Everything the window thread and the workers share, under one mutex: the files still to hand
// out, the results not taken yet and the workers running.
struct Shared
{
    std::mutex mutex;
    std::condition_variable done;
    QStringList paths;
    bool hash = false;
    std::deque<int> queue;
    std::vector<std::optional<FileResult>> results;
    int running = 0;
};

// What one worker keeps from file to file: the work surfaces, with the back colours of the main
// window's (PictureFree and PictureF1 black), and the reader that hashes a file as its decoder
// reads it.
struct WorkerTools
{
    Surface picShow {Qt::black};
    Surface imgThumb;
    Surface picBuf {Qt::black};
    WINMD5::DigestingReader reader;
    WorkerTools() { reader.setWholeFileLimit(ReadWholeLimit); }
};

// The file's MD5 (when hash) and thumbnail from one read of the file: the decoder reads it through
// the hashing reader, which then hashes what the decoder left (all of it for a picture the decode
// budget refuses or a reader that opens the file by its path).
FileResult work(const QString &path, bool hash, WorkerTools &tools)
{
    FileResult r;
    const quint64 refusals = DecodeBudget::refusalsOnThisThread();
    const quint64 scanRefusals = DecodeBudget::scanRefusalsOnThisThread();
    const quint64 notRead = DecodeCost::notReadOnThisThread();
    try {
        r.isFile = QFileInfo(path).isFile();
        const bool reading = hash && tools.reader.openFile(path);
        QBuffer inMemory;
        r.thumb = PicDataModule::MakeThumbBytes(path, tools.picShow, tools.imgThumb, tools.picBuf,
                                                reading ? tools.reader.forDecoder(inMemory) : nullptr);
        if (reading) {
            if (const std::optional<QByteArray> digest = tools.reader.finish())
                r.md5 = QString::fromLatin1(digest->toHex().toUpper());
        }
    } catch (...) {
        r.thumb.clear(); // out of memory: this file gets no thumbnail, the import goes on
        DecodeBudget::noteRefusal();
    }
    if (tools.reader.isOpen())
        tools.reader.close();
    // The finished thumbnail is in the bytes: the surfaces let their pictures go now, before the
    // next file's are made (kept until then, each file's pictures left holes in the heap between
    // the thumbnails kept, about a sixth more memory over a whole import).
    for (Surface *s : {&tools.picShow, &tools.imgThumb, &tools.picBuf}) {
        s->setPicture({});
        s->Cls();
    }
    r.tooLarge = r.thumb.size() < 2 && DecodeBudget::refusalsOnThisThread() != refusals;
    r.tooManyScans = r.thumb.size() < 2 && !r.tooLarge && DecodeBudget::scanRefusalsOnThisThread() != scanRefusals;
    r.notSupported = r.thumb.size() < 2 && !r.tooLarge && !r.tooManyScans && DecodeCost::notReadOnThisThread() != notRead;
    return r;
}

} // namespace

void setWorkerCount(int n) { s_workers = qMax(0, n); }

int workerCount() { return s_workers > 0 ? s_workers : qMax(1, QThread::idealThreadCount()); }

bool prepareImaging()
{
    ShowPicModule::InitGdip();
    mGdip::StartGdip(true, true, QStringLiteral("GDI+ 初始化错误。程序即将关闭。"), 16, QStringLiteral("初始化错误"));
    return mGdip::started();
}

// A worker: takes files from the queue until it is empty or the process is ending, then ends.
void workerLoop(const std::shared_ptr<Shared> &shared)
{
    const BackgroundThreads::PoolWork named("the import's workers");
    auto more = [&] { return !shared->queue.empty() && !BackgroundThreads::processEnding(); };
    std::unique_lock<std::mutex> lock(shared->mutex);
    while (more()) {
        auto tools = std::make_unique<WorkerTools>();
        while (more()) {
            const int i = shared->queue.front();
            shared->queue.pop_front();
            const QString path = shared->paths.at(i);
            const bool hash = shared->hash;
            lock.unlock();
            FileResult r = work(path, hash, *tools);
            lock.lock();
            shared->results[std::size_t(i)] = std::move(r);
            shared->done.notify_all();
        }
        // What the worker kept from file to file goes before the last files are taken back, so
        // the end of an import, when every thumbnail is held, does not hold the work buffers as
        // well. Files queued meanwhile are still this worker's: it counts as running until it
        // has found the queue empty with the mutex held.
        lock.unlock();
        tools.reset();
        PngWriter::releaseThreadBuffers();
        // The pool keeps this thread after the import, and lets it go only as the process ends:
        // it must hold no library state by then.
        WINMD5::releaseThreadState();
        lock.lock();
    }
    --shared->running;
    shared->done.notify_all();
}

void forEachInOrder(const QStringList &paths, bool hash, const std::function<bool(int)> &before,
                    const std::function<void(int, FileResult &)> &after)
{
    const int n = int(paths.size());
    const int workers = workerCount();
    const int ahead = 8 * workers; // files handed out beyond the one the window thread is at
    auto shared = std::make_shared<Shared>();
    QThreadPool *pool = QThreadPool::globalInstance();
    int next = 0;
    bool workersRan = false;

    // An exit() during a run waits for the workers before what they use is torn down: what was
    // made before the process's end wait was registered goes after it. Qt's registry of picture
    // readers is made here, before the wait is registered (once more); what the workers make on
    // first use, after the first file taken back and after the first run.
    static std::once_flag beforeFirstRun, afterFirstFile, afterFirstRun;
    std::call_once(beforeFirstRun, [] {
        QImageReader::supportedImageFormats();
        BackgroundThreads::waitAtProcessEnd();
    });

    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->paths = paths;
    shared->hash = hash;
    shared->results.resize(std::size_t(n));
    // Called with the mutex held: queues the files the window allows and starts workers for them.
    auto handOut = [&](int at) {
        while (next < n && next < at + ahead) {
            const int i = next++;
            if (!paths.at(i).isEmpty())
                shared->queue.push_back(i);
        }
        for (int k = qMin(workers - shared->running, int(shared->queue.size())); k > 0; --k) {
            ++shared->running;
            workersRan = true;
            pool->start([shared] { workerLoop(shared); });
        }
    };
    // Waits for result i, handling events every few milliseconds, and takes it.
    auto take = [&](int i) {
        while (!shared->results[std::size_t(i)]) {
            shared->done.wait_for(lock, kPumpEvery);
            if (shared->results[std::size_t(i)])
                break;
            lock.unlock();
            platform::pumpEvents();
            lock.lock();
        }
        FileResult r = std::move(*shared->results[std::size_t(i)]);
        shared->results[std::size_t(i)].reset();
        return r;
    };

    handOut(0);
    for (int i = 0; i < n; ++i) {
        lock.unlock();
        const bool wanted = before(i);
        lock.lock();
        if (paths.at(i).isEmpty())
            continue;
        handOut(i);
        FileResult r = take(i);
        handOut(i + 1);
        lock.unlock();
        std::call_once(afterFirstFile, [] { BackgroundThreads::waitAtProcessEnd(); });
        // The thumbnail is kept for the whole run: a copy made here, on the window thread, packs
        // the kept thumbnails together instead of leaving them between the workers' free space.
        // It is made without the mutex, which every worker takes as it ends a file.
        if (!r.thumb.isEmpty())
            r.thumb = QByteArray(r.thumb.constData(), r.thumb.size());
        if (wanted)
            after(i, r);
        lock.lock();
    }
    // Every file handed out was taken above; wait for the workers to leave.
    while (shared->running > 0) {
        shared->done.wait_for(lock, kPumpEvery);
        lock.unlock();
        platform::pumpEvents();
        lock.lock();
    }
    lock.unlock();
    if (workersRan)
        std::call_once(afterFirstRun, [] { BackgroundThreads::waitAtProcessEnd(); });
}

} // namespace ParallelThumbs
