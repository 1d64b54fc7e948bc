// When a failed OpenAI request is sent again, and after how long.

#include "packages/openai/OpenAiRetry.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <map>

using namespace lattiscope;

namespace {

// A missing status means no answer came; the header map is copied into the lambda so it outlives
// this call, and an absent header reads as an empty QByteArray.
AttemptOutcome outcome(std::optional<int> status, std::map<std::string, QByteArray> headers = {}) {
    return {status, [headers](const char* name) {
                auto it = headers.find(name);
                return it == headers.end() ? QByteArray() : it->second;
            }};
}

} // namespace

// x-should-retry decides over the status in both directions, even when no answer came at all.
TEST(OpenAiRetry, RetriesWhatOpenAiSaysOrWhatMayPassByItself) {
    struct Case {
        AttemptOutcome outcome;
        bool retried;
    } cases[] = {
        {outcome(std::nullopt), true}, // no answer
        {outcome(408), true},
        {outcome(409), true},
        {outcome(429), true},
        {outcome(500), true},
        {outcome(503), true},
        {outcome(400), false},
        {outcome(401), false},
        {outcome(404), false},
        {outcome(400, {{"x-should-retry", "true"}}), true},
        {outcome(500, {{"x-should-retry", "false"}}), false},
        {outcome(std::nullopt, {{"x-should-retry", "false"}}), false},
    };
    for (const Case& c : cases) {
        // Traces each case by status, with 0 for no answer.
        SCOPED_TRACE(c.outcome.status.value_or(0));
        EXPECT_EQ(shouldRetry(c.outcome), c.retried);
    }
}

TEST(OpenAiRetry, WaitsWhatTheAnswerAsksUnderAMinuteElseBacksOff) {
    // Three seconds ahead when made; time passes before retryDelay reads it, hence the 1000 to
    // 3000 ms range.
    QByteArray inThreeSeconds =
        QDateTime::currentDateTimeUtc().addSecs(3).toString(Qt::RFC2822Date).toLatin1();
    struct Case {
        const char* what;
        AttemptOutcome outcome;
        int retriesMade;
        double jitter;
        int64_t minMs, maxMs;
    } cases[] = {
        {"retry-after-ms", outcome(429, {{"retry-after-ms", "250"}}), 0, 0, 250, 250},
        {"retry-after in seconds", outcome(429, {{"retry-after", "1"}}), 0, 0, 1000, 1000},
        {"retry-after-ms comes first",
         outcome(429, {{"retry-after-ms", "5"}, {"retry-after", "9"}}), 0, 0, 5, 5},
        {"retry-after as a date", outcome(429, {{"retry-after", inThreeSeconds}}), 0, 0, 1000,
         3000},
        {"a minute or more is not honoured", outcome(429, {{"retry-after", "60"}}), 0, 0, 500, 500},
        {"unreadable", outcome(429, {{"retry-after", "soon"}}), 1, 0, 1000, 1000},
        {"first retry", outcome(500), 0, 0, 500, 500},
        {"second retry", outcome(500), 1, 0, 1000, 1000},
        {"capped at eight seconds", outcome(500), 10, 0, 8000, 8000},
        {"shortened by the jitter", outcome(500), 1, 0.999, 750, 751},
    };
    // Backoff starts at 500 ms and doubles per retry made (0 gives 500, 1 gives 1000) up to 8000
    // ms; a 60 s or unreadable Retry-After falls back to it, and jitter 0.999 cuts 1000 ms to
    // about 750.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t ms = retryDelay(c.outcome, c.retriesMade, c.jitter).count();
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
    }
}
