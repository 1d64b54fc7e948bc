#pragma once

#include "editor/interaction/Pointer.h"

#include <QRectF>

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;

// Where a comment box goes when the given corner is dragged to S; the opposite corner
// stays. No snapping and no minimum: sizes may become negative.
QRectF resizedBox(QPointF startPosition, QSizeF startSize, Qt::Corner corner, QPointF s);

// A drag of one of a comment box's corner handles.
class BoxResize {
public:
    BoxResize(EditorContext& context, Graph& graph, int64_t boxId, Qt::Corner corner);
    void move(const Pointer& pointer);
    void release();

private:
    EditorContext& context_;
    Graph& graph_;
    int64_t boxId_;
    Qt::Corner corner_;
    QPointF startPosition_;
    QSizeF startSize_;
};

} // namespace lattiscope::editor
