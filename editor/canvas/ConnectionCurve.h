#pragma once

#include <QPainterPath>
#include <QPointF>
#include <utility>

namespace lattiscope::editor {

// The control points of the curve from an output at `from` to an input at `to`, both in
// graph units. The horizontal pull is measured in canvas pixels, so it depends on `scale`.
std::pair<QPointF, QPointF> connectionControlPoints(QPointF from, QPointF to, double scale);

QPainterPath connectionPath(QPointF from, QPointF to, double scale);

} // namespace lattiscope::editor
