#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>
#include <optional>

namespace lattiscope {

// What one attempt of a request came to: an HTTP status, or none when no answer came (the
// connection failed or the time ran out).
struct AttemptOutcome {
    std::optional<int> status;
    // A header of the answer by lower-case name; empty when absent.
    std::function<QByteArray(const char* name)> header = [](const char*) { return QByteArray(); };
};

// OpenAI's own rule: retried when the answer says "x-should-retry: true"; otherwise, unless
// it says "false", after 408, 409, 429, 5xx or a failed connection.
bool shouldRetry(const AttemptOutcome& outcome);

// The wait before retry number `retriesMade` + 1: what "retry-after-ms" or "retry-after"
// (seconds or an HTTP date) names when that is under a minute, otherwise 0.5 s doubling per
// retry up to 8 s, shortened by up to a quarter by `jitter` (in [0, 1)).
std::chrono::milliseconds retryDelay(const AttemptOutcome& outcome, int retriesMade, double jitter);

} // namespace lattiscope
