#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace lattiscope::editor {

// Leading-edge throttle: a request runs at once, and every further request in the window
// that follows it is dropped, not deferred.
class AutosaveThrottle {
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    AutosaveThrottle(std::function<void()> write, std::chrono::milliseconds window,
                     Clock clock = steadyClock());

    // Runs the write unless a write ran less than one window ago; returns whether it ran.
    bool request();

    static Clock steadyClock();

private:
    std::function<void()> write_;
    std::chrono::milliseconds window_;
    Clock clock_;
    std::optional<std::chrono::milliseconds> lastWrite_;
};

} // namespace lattiscope::editor
