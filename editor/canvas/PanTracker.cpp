/*
 * Tracks a right-button press, which moves from Waiting to Active once the drag passes the
 * threshold. While active, each move yields the view's translate from the drag, and release
 * reports whether the press became a pan.
 */
#include "editor/canvas/PanTracker.h"

#include <cmath>

namespace lattiscope::editor {

namespace {
constexpr double kPanThreshold = 3;
}

void PanTracker::press(QPointF screen, QPointF translate) {
    mode_ = Mode::Waiting;
    start_ = screen;
    startTranslate_ = translate;
}

PanTracker::Move PanTracker::move(QPointF screen, double scale) {
    Move result;
    if (mode_ == Mode::Idle) return result;
    if (mode_ == Mode::Waiting) {
        QPointF moved = screen - start_;
        if (std::abs(moved.x()) < kPanThreshold && std::abs(moved.y()) < kPanThreshold)
            return result;
        mode_ = Mode::Active;
        result.started = true;
    }
    // Dragging from (100, 100) to (110, 100) at scale 2 moves the translate by -5 in x.
    result.translate = startTranslate_ + (start_ - screen) / scale;
    return result;
}

bool PanTracker::release() {
    bool panned = mode_ == Mode::Active;
    mode_ = Mode::Idle;
    return panned;
}

} // namespace lattiscope::editor
