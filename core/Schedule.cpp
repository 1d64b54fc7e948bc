/*
 * Turns Qt single-shot timers into cancellable delayed calls, and formats durations for messages.
 */
#include "core/Schedule.h"

#include <QPointer>
#include <QTimer>

namespace lattiscope {

using namespace std::chrono_literals;

ScheduleFn timerSchedule() {
    return [](std::chrono::milliseconds delay, std::function<void()> run) {
        // The timer has no parent: it deletes itself after firing, or when the subscription
        // cancels it first.
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, run = std::move(run)] {
            timer->deleteLater();
            run();
        });
        timer->start(delay);
        // The guard goes null once the timer is deleted, so cancelling after it fired does
        // nothing.
        QPointer<QTimer> guard(timer);
        return Subscription([guard] {
            if (!guard) return;
            guard->stop();
            guard->deleteLater();
        });
    };
}

QString durationText(std::chrono::milliseconds duration) {
    // Only whole seconds switch units: 2000 ms gives "2 s", 1500 ms stays "1500 ms".
    if (duration >= 1s && duration.count() % 1000 == 0)
        return QString("%1 s").arg(duration.count() / 1000);
    return QString("%1 ms").arg(duration.count());
}

} // namespace lattiscope
