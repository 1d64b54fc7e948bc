/*
 * Turns the graph's connections into drawable curve paths for the connection layer. Each output
 * entry is resolved to pins and canvas positions through the editor context, and a pin or position
 * that cannot be found drops the curve. The collectors differ in which entries they walk: all
 * entries, those touching given nodes, or those of given outputs. dragLine builds the single curve
 * of a line being dragged.
 */
#include "editor/canvas/ConnectionPaths.h"

#include "core/graph/Node.h"
#include "editor/canvas/ConnectionCurve.h"
#include "editor/canvas/PinAppearance.h"

#include <set>
#include <unordered_set>

namespace lattiscope::editor {

namespace {

// Data lines take the colour of the input's type; exec and scope lines are white.
QColor lineColor(const Pin& input) {
    if (input.kind() == PinKind::DataInput)
        return pinColor(static_cast<const DataInput&>(input).type());
    return Qt::white;
}

ConnectionPath makePath(QPointF from, QPointF to, double scale, QColor color) {
    QPainterPath path = connectionPath(from, to, scale);
    double margin = kConnectionWidth / 2;
    // A cubic lies within the hull of its control points, so their rectangle, widened by half the
    // pen width, holds every drawn pixel.
    QRectF bounds = path.controlPointRect().adjusted(-margin, -margin, margin, margin);
    return {std::move(path), color, bounds};
}

// The entry's curves whose ends pass the filter.
template <typename Wanted>
void addEntry(const Graph& graph, const EditorContext& context, double scale, const PinRef& output,
              const std::vector<PinRef>& inputs, Wanted wanted, std::vector<ConnectionPath>& out) {
    const Pin* outputPin = graph.resolve(output);
    auto from = context.pinPosition({graph.id(), output});
    // Without the output pin or its position, none of the entry's curves can be drawn.
    if (!outputPin || !from) return;
    for (const PinRef& ref : inputs) {
        if (!wanted(output, ref)) continue;
        const Pin* input = graph.resolve(ref);
        auto to = context.pinPosition({graph.id(), ref});
        if (!input || !to) continue;
        ConnectionPath path = makePath(*from, *to, scale, lineColor(*input));
        // The node ids let the layer find and replace this curve when either node changes.
        path.fromNode = output.nodeId;
        path.toNode = ref.nodeId;
        out.push_back(std::move(path));
    }
}
} // namespace

std::vector<ConnectionPath> collectConnections(const Graph& graph, const EditorContext& context,
                                               double scale) {
    std::vector<ConnectionPath> out;
    auto all = [](const PinRef&, const PinRef&) { return true; };
    for (const auto& entry : graph.connections().entries())
        addEntry(graph, context, scale, entry.output, entry.inputs, all, out);
    return out;
}

std::vector<ConnectionPath> collectConnectionsOf(const Graph& graph, const EditorContext& context,
                                                 double scale,
                                                 const std::vector<int64_t>& nodeIds) {
    // The set drops duplicate node ids. The unordered set of outputs walks each entry once, so no
    // curve is produced twice.
    std::set<int64_t> nodes(nodeIds.begin(), nodeIds.end());
    std::unordered_set<PinRef> outputs;
    for (int64_t node : nodes)
        for (const PinRef& output : graph.connections().entriesTouching(node))
            outputs.insert(output);
    // An output on a given node keeps all its inputs. An entry reached only through an input keeps
    // just the inputs on the given nodes.
    auto touching = [&](const PinRef& output, const PinRef& input) {
        return nodes.count(output.nodeId) || nodes.count(input.nodeId);
    };
    std::vector<ConnectionPath> out;
    for (const PinRef& output : outputs)
        if (const auto* inputs = graph.connections().targets(output))
            addEntry(graph, context, scale, output, *inputs, touching, out);
    return out;
}

std::vector<ConnectionPath> collectConnectionsFrom(const Graph& graph, const EditorContext& context,
                                                   double scale,
                                                   const std::vector<PinRef>& outputs) {
    std::vector<ConnectionPath> out;
    auto all = [](const PinRef&, const PinRef&) { return true; };
    for (const PinRef& output : outputs)
        if (const auto* inputs = graph.connections().targets(output))
            addEntry(graph, context, scale, output, *inputs, all, out);
    return out;
}

ConnectionPath dragLine(const Pin& pin, QPointF pinPosition, QPointF point, double scale) {
    QColor color = Qt::white;
    if (pin.kind() == PinKind::DataInput)
        color = pinColor(static_cast<const DataInput&>(pin).type());
    else if (pin.kind() == PinKind::DataOutput)
        color = pinColor(static_cast<const DataOutput&>(pin).type());
    // For an input pin the pointer is the start, so the curve always runs from the output side to
    // the input side.
    if (pin.isInput()) return makePath(point, pinPosition, scale, color);
    return makePath(pinPosition, point, scale, color);
}

} // namespace lattiscope::editor
