// A small program that ends one way while one background thread runs, for tst_backgroundthreads:
//   exitchild WAY ORDER FATE
// WAY: "return" from main, "exit" called from elsewhere, or "app" (main returns while an
// application object is on its stack). ORDER: "crypto" (libcrypto used before the thread starts)
// or "statement" (first used on the thread, as libpq's set-up does). FATE: "answered" (the thread
// uses libcrypto once the process has begun to end, then ends) or "unanswered" (it never ends).
//   exitchild pool WAY WORK
// ends with an application object alive while Qt's global pool (two threads) has WORK: "idle"
// (nothing), "answered" (one task that uses libcrypto once the process has begun to end, then
// ends), "unanswered" (one task that never ends) or "queued" (one long task after another, far
// more than the bound). WAY: "exit" (exit() on the main thread), "onpool" (exit() inside a pool
// task) or "app" (main returns, the application object's teardown waits).
//   exitchild import HOLD FOLDER
// imports 20 pictures it writes into FOLDER with one worker, and calls exit() on the window thread
// once the worker has begun file 1 and waits at its opening: until the process begins to end
// (HOLD "released") or for ever ("held"). As the process ends it says how many pictures were first
// opened after the end began (the bound is five seconds there).
// Exit status 3 unless the process's end says otherwise; the bound is one second.
#include "imaging/modulevalues.h"
#include "library/backgroundthreads.h"
#include "workspace/parallelthumbs.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QThreadPool>

#include <dlfcn.h>
#include <fcntl.h>

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

std::mutex s_mutex;
std::condition_variable s_changed;
bool s_ending = false;
bool s_firstUse = false;

void say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string md5Hex(const char *text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text, std::strlen(text), digest, &length, EVP_md5(), nullptr))
        return "failed";
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02X", digest[i]);
        hex += two;
    }
    return hex;
}

// Registered first: stands for what the libraries set up before the thread, freed last.
void librariesFreed() { say("libraries freed"); }

// Registered after the thread started: the first exit handler to run.
void endingBegins()
{
    const std::lock_guard<std::mutex> hold(s_mutex);
    s_ending = true;
    s_changed.notify_all();
}

[[noreturn]] __attribute__((noinline)) void endElsewhere() { std::exit(3); }

// The tasks of the pool, but the ones queued, carry this name.
constexpr const char *kPoolTask = "a test pool task";

int endWithPoolWork(int argc, char *argv[], const std::string &way, const std::string &work)
{
    std::atexit(librariesFreed);
    BackgroundThreads::setExitWaitMs(1000);
    QCoreApplication app(argc, argv);
    // The first start() hooks the process's ends (the application object's teardown, the exit
    // handlers).
    if (!BackgroundThreads::start("a test statement", [] {}))
        return 101;
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(2);
    bool placed = false;
    if (way == "onpool") {
        // Takes one of the two threads first, and ends the process once the work is placed.
        pool->start([&placed] {
            const BackgroundThreads::PoolWork named(kPoolTask);
            std::unique_lock<std::mutex> hold(s_mutex);
            s_changed.wait(hold, [&placed] { return placed; });
            hold.unlock();
            endElsewhere();
        });
    }
    if (work == "answered" || work == "unanswered") {
        const bool answered = work == "answered";
        pool->start([answered] {
            const BackgroundThreads::PoolWork named(kPoolTask);
            std::unique_lock<std::mutex> hold(s_mutex);
            s_firstUse = true;
            s_changed.notify_all();
            s_changed.wait(hold, [answered] { return answered && s_ending; });
            hold.unlock();
            say("pool " + md5Hex("abc"));
        });
        std::unique_lock<std::mutex> hold(s_mutex);
        s_changed.wait(hold, [] { return s_firstUse; });
    } else if (work == "queued") {
        for (int i = 0; i < 200; ++i)
            pool->start([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    }
    std::atexit(endingBegins);
    if (way == "onpool") {
        {
            const std::lock_guard<std::mutex> hold(s_mutex);
            placed = true;
            s_changed.notify_all();
        }
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (way == "exit")
        endElsewhere();
    endingBegins(); // the application object's teardown waits for the pool
    return 3;
}

// The folder of the import's files with a trailing "/", set once before the import starts (the
// import mode only).
std::atomic<const std::string *> s_pictures {nullptr};
enum class Hold { Released, Held };
std::atomic<Hold> s_hold {Hold::Released};
std::atomic<bool> s_waitsAtFile1 {false};
std::mutex s_openedMutex;
std::set<std::string> s_opened;
int s_openedLate = 0;

// Called by the interposed open64 for a file of the import.
void openingPicture(const std::string &path)
{
    const bool late = BackgroundThreads::processEnding();
    {
        const std::lock_guard<std::mutex> hold(s_openedMutex);
        if (!s_opened.insert(path).second)
            return;
        if (late)
            ++s_openedLate;
    }
    if (late || path != *s_pictures.load() + "1.jpg")
        return;
    s_waitsAtFile1 = true;
    while (s_hold == Hold::Held || !BackgroundThreads::processEnding())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void sayOpenedLate()
{
    const std::lock_guard<std::mutex> hold(s_openedMutex);
    say("pictures first opened after the end began: " + std::to_string(s_openedLate));
}

int endDuringImport(int argc, char *argv[], const std::string &hold, const QString &folder)
{
    std::atexit(sayOpenedLate);
    BackgroundThreads::setExitWaitMs(5000);
    QGuiApplication app(argc, argv);
    if (!BackgroundThreads::start("a test statement", [] {}))
        return 101;
    s_hold = hold == "held" ? Hold::Held : Hold::Released;
    QStringList paths;
    for (int i = 0; i < 20; ++i) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(qRgb(i * 10, 100, 200 - i * 10));
        const QString path = folder + QStringLiteral("/%1.jpg").arg(i);
        if (!QImageWriter(path, "jpeg").write(picture))
            return 102;
        paths << path;
    }
    PicDataModule::TwipsPerPixel = 15;
    PicDataModule::ThumbW = 3000;
    PicDataModule::ThumbH = 3000;
    if (!ParallelThumbs::prepareImaging())
        return 103;
    ParallelThumbs::setWorkerCount(1);
    static const std::string pictures = QFile::encodeName(folder).toStdString() + "/";
    s_pictures = &pictures;
    ParallelThumbs::forEachInOrder(paths, true, [](int) { return true; }, [](int i, ParallelThumbs::FileResult &) {
        if (i != 0)
            return;
        while (!s_waitsAtFile1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        endElsewhere();
    });
    return 104;
}

} // namespace

// Every open64 of the process (Qt's files open with it): the import's files are noted, and file 1
// is held at its opening.
extern "C" int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const std::string *pictures = s_pictures.load();
    if (pictures && std::strncmp(path, pictures->c_str(), pictures->size()) == 0)
        openingPicture(path);
    using Real = int (*)(const char *, int, ...);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "open64"));
    return real(path, flags, mode);
}

int main(int argc, char *argv[])
{
    if (argc < 4)
        return 100;
    if (std::string(argv[1]) == "import")
        return endDuringImport(argc, argv, argv[2], QString::fromLocal8Bit(argv[3]));
    if (std::string(argv[1]) == "pool")
        return endWithPoolWork(argc, argv, argv[2], argv[3]);
    const std::string way = argv[1], order = argv[2];
    const bool answered = std::string(argv[3]) == "answered";
    std::atexit(librariesFreed);
    BackgroundThreads::setExitWaitMs(1000);
    std::optional<QCoreApplication> app;
    if (way == "app")
        app.emplace(argc, argv);
    if (order == "crypto")
        say("main " + md5Hex("abc"));
    const bool started = BackgroundThreads::start("a test statement", [answered] {
        say("first " + md5Hex("abc"));
        std::unique_lock<std::mutex> hold(s_mutex);
        s_firstUse = true;
        s_changed.notify_all();
        s_changed.wait(hold, [answered] { return answered && s_ending; });
        hold.unlock();
        say("thread " + md5Hex("abc"));
    });
    if (!started)
        return 101;
    {
        std::unique_lock<std::mutex> hold(s_mutex);
        s_changed.wait(hold, [] { return s_firstUse; });
    }
    std::atexit(endingBegins);
    if (way == "exit")
        endElsewhere();
    if (way == "app")
        endingBegins(); // the application object's teardown waits for the thread
    return 3;
}
