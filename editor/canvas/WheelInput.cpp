/*
 * Turns Qt's wheel deltas into canvas terms, then into a pan or a zoom step; a notched wheel is
 * recognised by its notch delta being three times its pixel delta.
 */
#include "editor/canvas/WheelInput.h"

#include <cmath>

namespace lattiscope::editor {

namespace {
constexpr double kNotchToPixels = 3;
constexpr double kZoomDivisor = 100;
} // namespace

WheelDeltas wheelDeltasFromQt(QPoint pixelDelta, QPoint angleDelta) {
    QPointF notches(angleDelta);
    if (pixelDelta.isNull()) return {-notches / kNotchToPixels, notches};
    return {-QPointF(pixelDelta), notches};
}

WheelAction classifyWheel(const WheelDeltas& deltas, bool ctrlHeld) {
    QPointF pixels = deltas.pixels;
    // A notched wheel reports a notch delta of exactly three times its pixel delta.
    bool notched =
        std::abs(std::abs(deltas.notches.y()) - kNotchToPixels * std::abs(pixels.y())) < 1e-6;
    double sign = -1;
    if (notched) {
        pixels = -deltas.notches / kNotchToPixels;
        sign = 1;
    }
    // Ctrl zooms by the vertical pixels over 100: a notch delta of 120 gives pixels of -40 and a
    // zoom of -0.4.
    if (ctrlHeld) return {WheelAction::Kind::Zoom, {}, sign * pixels.y() / kZoomDivisor};
    return {WheelAction::Kind::Pan, pixels, 0};
}

} // namespace lattiscope::editor
