#pragma once

#include "core/engine/Subscription.h"

#include <QString>
#include <chrono>
#include <functional>

namespace lattiscope {

// Runs `run` after the delay unless the returned subscription goes first. The default is a
// Qt timer on the current thread's loop; tests hand in their own clock.
using ScheduleFn =
    std::function<Subscription(std::chrono::milliseconds delay, std::function<void()> run)>;
ScheduleFn timerSchedule();

// A uniform draw in [0, 1) that spreads retry waits (backoff jitter), so peers that lost the
// same network do not all come back in step. While an ExactJitter lives every draw is the
// middle, 0.5, so waits keep their nominal length: for tests that move a clock by hand.
double jitterDraw();
class ExactJitter {
public:
    ExactJitter();
    ~ExactJitter();
    ExactJitter(const ExactJitter&) = delete;
    ExactJitter& operator=(const ExactJitter&) = delete;
};

// "10 s", or "250 ms" below a second: bounds as messages name them.
QString durationText(std::chrono::milliseconds duration);

} // namespace lattiscope
