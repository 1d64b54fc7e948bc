#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace lattiscope::editor {

// At most one write per window, and no request is lost: a request outside the window writes
// at once; one inside it is written when the window ends, or earlier by `flush` (the editor
// going, the program ending).
class AutosaveThrottle {
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    AutosaveThrottle(std::function<void()> write, std::chrono::milliseconds window,
                     Clock clock = steadyClock());

    // Writes now unless a write ran less than one window ago; then the write waits for the
    // window's end. Returns whether it wrote now.
    bool request();
    // Writes a waiting request now.
    void flush();
    // Writes now whatever the window, and opens a new one.
    void writeNow();
    bool pending() const { return trailing_.isActive(); }

    static Clock steadyClock();

private:
    std::function<void()> write_;
    std::chrono::milliseconds window_;
    Clock clock_;
    std::optional<std::chrono::milliseconds> lastWrite_;
    QTimer trailing_;
};

} // namespace lattiscope::editor
