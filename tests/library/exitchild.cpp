// A small program that ends one way while one background thread runs, for tst_backgroundthreads:
//   exitchild WAY ORDER FATE
// WAY: "return" from main, "exit" called from elsewhere, or "app" (main returns while an
// application object is on its stack). ORDER: "crypto" (libcrypto used before the thread starts)
// or "statement" (first used on the thread, as libpq's set-up does). FATE: "answered" (the thread
// uses libcrypto once the process has begun to end, then ends) or "unanswered" (it never ends).
// Exit status 3 unless the process's end says otherwise; the bound is one second.
#include "library/backgroundthreads.h"

#include <QCoreApplication>

#include <openssl/evp.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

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

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4)
        return 100;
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
