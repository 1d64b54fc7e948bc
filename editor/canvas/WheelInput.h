#pragma once

#include <QPoint>
#include <QPointF>

namespace lattiscope::editor {

// A wheel turn in the canvas's terms: pixel deltas positive when scrolling right or down,
// notch deltas (120 a notch) positive when the wheel turns away from the user or left.
struct WheelDeltas {
    QPointF pixels;
    QPointF notches;
};

// Qt reports both deltas positive when scrolling up or left, and no pixel delta for a
// notched wheel; such a wheel is given the pixel delta a notch scrolls (a third of it).
WheelDeltas wheelDeltasFromQt(QPoint pixelDelta, QPoint angleDelta);

// What a wheel turn does to the view: pan by `pan` graph units, or zoom by `zoom`.
struct WheelAction {
    enum class Kind { Pan, Zoom };
    Kind kind = Kind::Pan;
    QPointF pan;
    double zoom = 0;
};

WheelAction classifyWheel(const WheelDeltas& deltas, bool ctrlHeld);

} // namespace lattiscope::editor
