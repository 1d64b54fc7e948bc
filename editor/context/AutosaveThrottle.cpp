/*
 * Spaces writes out: `request` writes at once or arms the one-shot trailing timer, and that
 * timer's timeout, like `flush`, ends in `writeNow`, which cancels the timer and starts a new
 * window.
 */
#include "editor/context/AutosaveThrottle.h"

namespace lattiscope::editor {

AutosaveThrottle::AutosaveThrottle(std::function<void()> write, std::chrono::milliseconds window,
                                   Clock clock)
    : write_(std::move(write)), window_(window), clock_(std::move(clock)) {
    trailing_.setSingleShot(true);
    QObject::connect(&trailing_, &QTimer::timeout, [this] { writeNow(); });
}

bool AutosaveThrottle::request() {
    auto now = clock_();
    if (lastWrite_ && now - *lastWrite_ < window_) {
        // With a 500 ms window and a write 200 ms ago, the timer is set for 300 ms; further
        // requests inside the window leave it running, so they share that one write.
        if (!trailing_.isActive()) trailing_.start(window_ - (now - *lastWrite_));
        return false;
    }
    writeNow();
    return true;
}

void AutosaveThrottle::flush() {
    if (pending()) writeNow();
}

void AutosaveThrottle::writeNow() {
    trailing_.stop();
    lastWrite_ = clock_();
    write_();
}

AutosaveThrottle::Clock AutosaveThrottle::steadyClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
}

} // namespace lattiscope::editor
