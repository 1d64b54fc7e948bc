#include "editor/context/AutosaveThrottle.h"

namespace lattiscope::editor {

AutosaveThrottle::AutosaveThrottle(std::function<void()> write, std::chrono::milliseconds window,
                                   Clock clock)
    : write_(std::move(write)), window_(window), clock_(std::move(clock)) {}

bool AutosaveThrottle::request() {
    auto now = clock_();
    if (lastWrite_ && now - *lastWrite_ < window_) return false;
    lastWrite_ = now;
    write_();
    return true;
}

AutosaveThrottle::Clock AutosaveThrottle::steadyClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
}

} // namespace lattiscope::editor
