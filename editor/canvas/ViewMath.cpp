#include "editor/canvas/ViewMath.h"

#include <algorithm>

namespace lattiscope::editor {

namespace {
// A full wheel step or pinch unit changes the scale by this fraction of it.
constexpr double kZoomDivisor = 20;
} // namespace

ViewChange zoomAbout(const GraphViewState& view, QPointF offset, QPointF centre, double amount) {
    QPointF anchor = toGraphSpace(view, offset, centre);
    GraphViewState scaled = view;
    scaled.scale = std::clamp(view.scale + amount / kZoomDivisor, kMinScale, kMaxScale);
    QPointF moved = toScreenSpace(scaled, offset, anchor);
    return {scaled.scale, view.translate + (moved - centre) / scaled.scale};
}

} // namespace lattiscope::editor
