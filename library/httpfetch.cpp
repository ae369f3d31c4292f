/*
 * Fetches one URL with libcurl on a background thread while the calling thread keeps pumping
 * events until the transfer ends or the wait runs out. get makes a shared Transfer, hands a copy
 * of the pointer to the worker, and polls its done flag every 5 ms. run fills body through
 * collect, then sets done with a release store that get's acquire loads pair with, so ok and body
 * are complete once done reads true.
 */
#include "library/httpfetch.h"

#include "library/backgroundthreads.h"

#include "platform/program.h"

#include <QElapsedTimer>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace HttpFetch {
namespace {

struct Transfer
{
    std::atomic<bool> done{false};
    bool ok = false;
    QByteArray body;
};

// libcurl write callback: appends each chunk to the QByteArray passed as WRITEDATA and returns the
// full byte count, which tells curl the chunk was taken.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    auto *body = static_cast<QByteArray *>(user);
    body->append(data, qsizetype(size * count));
    return size * count;
}

void ensureCurlInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void run(const std::shared_ptr<Transfer> &t, const QByteArray &url, long timeoutMs)
{
    CURL *curl = curl_easy_init();
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        // Both the first request and any redirect are limited to http and https.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t->body);
        t->ok = curl_easy_perform(curl) == CURLE_OK;
        curl_easy_cleanup(curl);
    }
    // Set even when no easy handle could be made, so get stops waiting and then sees ok false.
    t->done.store(true, std::memory_order_release);
}

} // namespace

std::optional<QByteArray> get(const QString &url, int waitMs)
{
    ensureCurlInit();
    auto t = std::make_shared<Transfer>();
    // The worker owns a reference, so it may outlive a wait that gave up.
    if (!BackgroundThreads::start("a fetch of the settings text",
                                  [t, url = url.toUtf8(), waitMs] { run(t, url, long(waitMs)); }))
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    while (!t->done.load(std::memory_order_acquire) && clock.elapsed() < waitMs) {
        platform::pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A worker still running here keeps writing into its own Transfer, which nobody reads anymore.
    if (!t->done.load(std::memory_order_acquire))
        return std::nullopt;
    if (!t->ok)
        return std::nullopt;
    return t->body;
}

} // namespace HttpFetch
