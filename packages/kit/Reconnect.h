#pragma once

#include "core/engine/Schedule.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace lattiscope {

class ConnectionStatus;

// How long to wait before each reconnection attempt: the first delay, growing by the factor
// up to the cap; unlimited attempts unless bounded. Each wait is spread by up to ± `jitter` of
// its length (never past the cap), so peers that lost the same network come back apart.
struct BackoffPolicy {
    std::chrono::milliseconds first{1000};
    double factor = 2;
    std::chrono::milliseconds cap{30000};
    std::optional<int> maxAttempts; // none: never give up
    double jitter = 0.2;

    // The wait before attempt `attempt` (1 for the first), placed within its spread by `draw`
    // in [0, 1) (0.5: the nominal length); none once the attempts are used up.
    std::optional<std::chrono::milliseconds> delayBefore(int attempt,
                                                         double draw = jitterDraw()) const;
};

// Brings a connection back after it drops: each loss schedules the next attempt with the
// policy's backoff, a success starts the count again, and the status shows what happens.
class Reconnector {
public:
    Reconnector(BackoffPolicy policy, std::function<void()> attempt,
                ConnectionStatus* status = nullptr, ScheduleFn schedule = timerSchedule());

    // The connection failed or dropped: try again later, or give up when bounded.
    void connectionLost(const QString& error);
    void connectionMade();
    // No more attempts until the next loss (the user disconnected, the package is going).
    void stop();
    // Waiting for the next attempt: it is made now, and the count goes on.
    void retryNow();
    bool waiting() const { return bool(pending_); }
    int attempts() const { return attempts_; }

private:
    BackoffPolicy policy_;
    std::function<void()> attempt_;
    ConnectionStatus* status_;
    ScheduleFn schedule_;
    int attempts_ = 0;
    Subscription pending_;
};

// Lets the status's owner be checked at once (ConnectionStatus::checkNow) through its own
// paths: a connection believed up is dropped as lost through `drop` (the owner's path for a
// loss, which hands it to the reconnector) and tried again at once; one waiting on its
// backoff tries now; one connecting, stopped or failed is left as it is.
void checkNowThrough(ConnectionStatus& status, Reconnector& reconnector,
                     std::function<void(const QString& why)> drop);

} // namespace lattiscope
