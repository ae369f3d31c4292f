#include "workspace/parallelthumbs.h"

#include "imaging/mgdip.h"
#include "imaging/picdatamodule.h"
#include "imaging/showpicmodule.h"
#include "imaging/surface.h"
#include "platform/program.h"
#include "records/md5.h"

#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ParallelThumbs {

namespace {

int s_workers = 0;

// How long the window thread waits for a worker before it handles events again.
constexpr std::chrono::milliseconds kPumpEvery {10};

struct Shared
{
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::optional<FileResult>> results;
    int running = 0;
};

FileResult work(const QString &path, bool hash)
{
    FileResult r;
    r.isFile = QFileInfo(path).isFile();
    if (hash)
        r.md5 = WINMD5::FileMD5Hex(path);
    Surface picShow(Qt::black), imgThumb, picBuf(Qt::black);
    r.thumb = PicDataModule::MakeThumbBytes(path, picShow, imgThumb, picBuf);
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

void forEachInOrder(const QStringList &paths, bool hash, const std::function<bool(int)> &before,
                    const std::function<void(int, FileResult &)> &after)
{
    const int n = int(paths.size());
    const int workers = workerCount();
    const int ahead = 2 * workers; // files handed out beyond the one the window thread is at
    auto shared = std::make_shared<Shared>();
    shared->results.resize(std::size_t(n));
    QThreadPool *pool = QThreadPool::globalInstance();
    int next = 0;

    // Called with the mutex held: hands out files while a worker is free and the window allows.
    auto handOut = [&](int at, std::unique_lock<std::mutex> &) {
        while (next < n && next < at + ahead && shared->running < workers) {
            const int i = next++;
            if (paths.at(i).isEmpty())
                continue;
            ++shared->running;
            const QString path = paths.at(i);
            pool->start([shared, path, hash, i] {
                FileResult r = work(path, hash);
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    shared->results[std::size_t(i)] = std::move(r);
                    --shared->running;
                }
                shared->done.notify_all();
            });
        }
    };

    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        handOut(0, lock);
    }
    for (int i = 0; i < n; ++i) {
        const bool wanted = before(i);
        if (paths.at(i).isEmpty())
            continue;
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;) {
            handOut(i, lock);
            if (shared->results[std::size_t(i)])
                break;
            shared->done.wait_for(lock, kPumpEvery);
            if (shared->results[std::size_t(i)])
                break;
            lock.unlock();
            platform::pumpEvents();
            lock.lock();
        }
        FileResult r = std::move(*shared->results[std::size_t(i)]);
        shared->results[std::size_t(i)].reset();
        handOut(i + 1, lock);
        lock.unlock();
        if (wanted)
            after(i, r);
    }
    // Files handed out but never asked for: wait for their workers (none in the callers' runs).
    std::unique_lock<std::mutex> lock(shared->mutex);
    while (shared->running > 0) {
        shared->done.wait_for(lock, kPumpEvery);
        lock.unlock();
        platform::pumpEvents();
        lock.lock();
    }
}

} // namespace ParallelThumbs
