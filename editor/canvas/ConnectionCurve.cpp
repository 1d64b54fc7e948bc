/*
 * Builds the cubic curve of a connection, whose control points pull out horizontally from each
 * end.
 */
#include "editor/canvas/ConnectionCurve.h"

#include <algorithm>
#include <cmath>

namespace lattiscope::editor {

namespace {
constexpr double kMaxPullPixels = 200;
}

std::pair<QPointF, QPointF> connectionControlPoints(QPointF from, QPointF to, double scale) {
    // With from.x 1000, to.x 0 and scale 2, the 1000 pixels are capped at 200, so the pull is 100
    // graph units.
    double pixels = std::abs(std::min(kMaxPullPixels, (from.x() - to.x()) * scale / 2));
    double pull = pixels / scale;
    return {QPointF(from.x() + pull, from.y()), QPointF(to.x() - pull, to.y())};
}

QPainterPath connectionPath(QPointF from, QPointF to, double scale) {
    auto [c1, c2] = connectionControlPoints(from, to, scale);
    QPainterPath path(from);
    path.cubicTo(c1, c2, to);
    return path;
}

} // namespace lattiscope::editor
