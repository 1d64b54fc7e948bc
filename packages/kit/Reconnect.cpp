/*
 * Computes jittered exponential backoff delays and drives reconnection attempts from them,
 * reporting each step to an optional ConnectionStatus.
 */
#include "packages/kit/Reconnect.h"

#include "packages/kit/ConnectionState.h"

#include <algorithm>
#include <cmath>

namespace lattiscope {

std::optional<std::chrono::milliseconds> BackoffPolicy::delayBefore(int attempt,
                                                                    double draw) const {
    if (attempt < 1 || (maxAttempts && attempt > *maxAttempts)) return std::nullopt;
    const double capMs = double(cap.count());
    // With the defaults, attempt 3 gives 1000 × 2² = 4000 ms, and a draw of 0 shrinks that by 20%
    // to 3200 ms. Attempt 6 would give 32000 ms, which is capped at 30000.
    double ms = std::min(double(first.count()) * std::pow(factor, attempt - 1), capMs);
    ms *= 1 + jitter * (2 * std::clamp(draw, 0.0, 1.0) - 1);
    // The second min keeps an upward spread from pushing a capped delay past the cap: 30000 with a
    // draw of 0.9 would be 34800 and stays 30000.
    return std::chrono::milliseconds(int64_t(std::min(ms, capMs)));
}

Reconnector::Reconnector(BackoffPolicy policy, std::function<void()> attempt,
                         ConnectionStatus* status, ScheduleFn schedule)
    : policy_(policy), attempt_(std::move(attempt)), status_(status),
      schedule_(std::move(schedule)) {}

void Reconnector::connectionLost(const QString& error) {
    // The count grows only when a delay exists. Once maxAttempts is reached, the status turns
    // disconnected and the count stays where it stopped until connectionMade or stop.
    auto delay = policy_.delayBefore(attempts_ + 1);
    if (!delay) {
        pending_.reset();
        if (status_) status_->disconnected(error);
        return;
    }
    ++attempts_;
    if (status_) status_->reconnecting(attempts_, error);
    pending_ = schedule_(*delay, [this] {
        // The pending wait is cleared before the attempt runs, so waiting() is false during the
        // attempt and a loss inside it can schedule the next wait.
        pending_ = Subscription{};
        attempt_();
    });
}

void Reconnector::connectionMade() {
    attempts_ = 0;
    pending_.reset();
    if (status_) status_->connected();
}

void Reconnector::stop() {
    attempts_ = 0;
    pending_.reset();
}

void Reconnector::retryNow() {
    // Nothing happens unless an attempt is scheduled. The count is kept, so the next loss still
    // waits the longer delay.
    if (!pending_) return;
    pending_.reset();
    attempt_();
}

void checkNowThrough(ConnectionStatus& status, Reconnector& reconnector,
                     std::function<void(const QString& why)> drop) {
    // The callback holds references to both objects, so they must outlive the status's use of it.
    // A connected link is dropped first, which schedules a retry through the reconnector, and
    // retryNow then fires that retry at once.
    status.setCheckNow([&status, &reconnector, drop = std::move(drop)] {
        if (status.state().phase == ConnectionState::Phase::Connected)
            drop("checked again after the computer slept");
        reconnector.retryNow();
    });
}

} // namespace lattiscope
