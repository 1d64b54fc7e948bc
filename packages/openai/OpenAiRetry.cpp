/*
 * Decides from the answer's status and headers whether a failed OpenAI attempt is retried and how
 * long to wait first. The server's own wait headers win when they ask for less than a minute;
 * otherwise the wait doubles per retry and is shortened by jitter.
 */
#include "packages/openai/OpenAiRetry.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace lattiscope {

namespace {

// A requested wait of this much or more is ignored, and retryDelay uses its own backoff instead.
constexpr double kLongestHonouredWaitMs = 60000;

// What the answer asks to wait, in milliseconds; none when it asks nothing readable.
std::optional<double> requestedWaitMs(const AttemptOutcome& outcome) {
    bool ok = false;
    // "retry-after-ms" is tried before "retry-after". An absent header reads as empty bytes, whose
    // conversion fails. For example, "retry-after: 2" gives 2000.
    double ms = outcome.header("retry-after-ms").trimmed().toDouble(&ok);
    if (ok) return ms;
    QByteArray after = outcome.header("retry-after").trimmed();
    double seconds = after.toDouble(&ok);
    if (ok) return seconds * 1000;
    QDateTime at = QDateTime::fromString(QString::fromLatin1(after), Qt::RFC2822Date);
    // An HTTP date becomes the milliseconds from now until then. A date in the past gives a
    // negative number, which retryDelay rejects.
    if (at.isValid()) return double(QDateTime::currentDateTimeUtc().msecsTo(at));
    return std::nullopt;
}

} // namespace

bool shouldRetry(const AttemptOutcome& outcome) {
    QByteArray said = outcome.header("x-should-retry").trimmed();
    if (said == "true") return true;
    if (said == "false") return false;
    // The header decides first. With no status, no answer came at all.
    if (!outcome.status) return true;
    int status = *outcome.status;
    return status == 408 || status == 409 || status == 429 || status >= 500;
}

std::chrono::milliseconds retryDelay(const AttemptOutcome& outcome, int retriesMade,
                                     double jitter) {
    if (auto ms = requestedWaitMs(outcome); ms && *ms >= 0 && *ms < kLongestHonouredWaitMs)
        return std::chrono::milliseconds(int64_t(*ms));
    // For example, retriesMade 0, 1 and 2 give 0.5, 1 and 2 s before jitter; a jitter of 1
    // shortens 0.5 s to 375 ms.
    double seconds = std::min(0.5 * std::pow(2.0, retriesMade), 8.0);
    double shortened = seconds * (1 - 0.25 * std::clamp(jitter, 0.0, 1.0));
    return std::chrono::milliseconds(int64_t(shortened * 1000));
}

} // namespace lattiscope
