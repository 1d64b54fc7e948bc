#pragma once

#include "core/Subscription.h"

#include <QString>
#include <chrono>
#include <functional>

namespace lattiscope {

// Runs `run` after the delay unless the returned subscription goes first. The default is a
// Qt timer on the current thread's loop; tests hand in their own clock.
using ScheduleFn =
    std::function<Subscription(std::chrono::milliseconds delay, std::function<void()> run)>;
ScheduleFn timerSchedule();

// "10 s", or "250 ms" below a second: bounds as messages name them.
QString durationText(std::chrono::milliseconds duration);

} // namespace lattiscope
