#pragma once

#include "editor/interaction/Pointer.h"

#include <QRectF>
#include <functional>
#include <optional>

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;

// A selection rectangle from a press on the empty canvas: every move selects what lies
// wholly inside it; the release removes the rectangle and keeps the selection.
class RubberBand {
public:
    using ShowRect = std::function<void(std::optional<QRectF>)>;
    RubberBand(EditorContext& context, Graph& graph, QPointF pressedAt, ShowRect show)
        : context_(context), graph_(graph), pressedAt_(pressedAt), show_(std::move(show)) {}

    void move(const Pointer& pointer);
    void release();

private:
    EditorContext& context_;
    Graph& graph_;
    QPointF pressedAt_;
    ShowRect show_;
};

} // namespace lattiscope::editor
