#include "editor/canvas/ConnectionPaths.h"

#include "core/Node.h"
#include "editor/canvas/ConnectionCurve.h"
#include "editor/canvas/PinAppearance.h"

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
    QRectF bounds = path.controlPointRect().adjusted(-margin, -margin, margin, margin);
    return {std::move(path), color, bounds};
}
} // namespace

std::vector<ConnectionPath> collectConnections(const Graph& graph, const EditorContext& context,
                                               double scale) {
    std::vector<ConnectionPath> out;
    for (const auto& entry : graph.connections().entries()) {
        const Pin* output = graph.resolve(entry.output);
        auto from = context.pinPosition({graph.id(), entry.output});
        if (!output || !from) continue;
        for (const PinRef& ref : entry.inputs) {
            const Pin* input = graph.resolve(ref);
            auto to = context.pinPosition({graph.id(), ref});
            if (!input || !to) continue;
            out.push_back(makePath(*from, *to, scale, lineColor(*input)));
        }
    }
    return out;
}

ConnectionPath dragLine(const Pin& pin, QPointF pinPosition, QPointF point, double scale) {
    QColor color = Qt::white;
    if (pin.kind() == PinKind::DataInput)
        color = pinColor(static_cast<const DataInput&>(pin).type());
    else if (pin.kind() == PinKind::DataOutput)
        color = pinColor(static_cast<const DataOutput&>(pin).type());
    if (pin.isInput()) return makePath(point, pinPosition, scale, color);
    return makePath(pinPosition, point, scale, color);
}

} // namespace lattiscope::editor
