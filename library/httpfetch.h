#pragma once
// The one HTTP text fetch of the library link: a plain GET without headers whose wait is bounded
// (the answer must arrive within 3.5 s of sending) while the window's events keep being handled.
// The HTTP status is not examined: an error page's body comes back like any other.
#include <QByteArray>
#include <QString>

#include <optional>

namespace HttpFetch {

constexpr int kDefaultWaitMs = 3500;

// The response body, or nothing when the request could not be sent or did not complete in time.
// Only http and https addresses are fetched. Events are pumped every few milliseconds while waiting.
std::optional<QByteArray> get(const QString &url, int waitMs = kDefaultWaitMs);

} // namespace HttpFetch
