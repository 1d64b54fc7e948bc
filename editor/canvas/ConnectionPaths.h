#pragma once

#include "editor/context/EditorContext.h"

#include <QColor>
#include <QPainterPath>
#include <vector>

namespace lattiscope::editor {

struct ConnectionPath {
    QPainterPath path;
    QColor color;
    QRectF bounds;                      // including the line's width
    int64_t fromNode = -1, toNode = -1; // the nodes at its ends; -1 for a free end
};

// Width of every connection line, in graph units.
inline constexpr double kConnectionWidth = 3;

// The curves of every connection of the graph whose pins both exist and have a position;
// the others are left out.
std::vector<ConnectionPath> collectConnections(const Graph& graph, const EditorContext& context,
                                               double scale);
// The same for the connections with an end on one of the nodes.
std::vector<ConnectionPath> collectConnectionsOf(const Graph& graph, const EditorContext& context,
                                                 double scale, const std::vector<int64_t>& nodeIds);

// The curves leaving the given outputs.
std::vector<ConnectionPath> collectConnectionsFrom(const Graph& graph, const EditorContext& context,
                                                   double scale,
                                                   const std::vector<PinRef>& outputs);

// The line from a pin to a free point (or from the point, for an input).
ConnectionPath dragLine(const Pin& pin, QPointF pinPosition, QPointF point, double scale);

} // namespace lattiscope::editor
