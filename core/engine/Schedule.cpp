/*
 * A Qt-timer schedule, the retry jitter draw that ExactJitter pins at 0.5, and duration text for
 * messages.
 */
#include "core/engine/Schedule.h"

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <random>

namespace lattiscope {

using namespace std::chrono_literals;

ScheduleFn timerSchedule() {
    return [](std::chrono::milliseconds delay, std::function<void()> run) {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        // deleteLater, not delete: the timer is still in the middle of emitting timeout when this
        // slot runs.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, run = std::move(run)] {
            timer->deleteLater();
            run();
        });
        timer->start(delay);
        // The QPointer notices the timer's deletion after it fires, so ending the subscription
        // afterwards does nothing.
        QPointer<QTimer> guard(timer);
        return Subscription([guard] {
            if (!guard) return;
            guard->stop();
            guard->deleteLater();
        });
    };
}

namespace {
// A count, so ExactJitter objects may overlap or nest.
std::atomic<int> exactJitterHolders{0};
} // namespace

double jitterDraw() {
    if (exactJitterHolders.load() > 0) return 0.5;
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::uniform_real_distribution<double>(0, 1)(random);
}

ExactJitter::ExactJitter() {
    ++exactJitterHolders;
}

ExactJitter::~ExactJitter() {
    --exactJitterHolders;
}

QString durationText(std::chrono::milliseconds duration) {
    // Whole seconds only: 2000 ms gives "2 s", while 1500 ms stays "1500 ms".
    if (duration >= 1s && duration.count() % 1000 == 0)
        return QString("%1 s").arg(duration.count() / 1000);
    return QString("%1 ms").arg(duration.count());
}

} // namespace lattiscope
