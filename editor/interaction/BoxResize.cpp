/*
 * Resizes a comment box by dragging one of its corners. The constructor selects the box, records
 * its starting rectangle and opens an edit-history step. Each move computes the rectangle anew
 * from that start and the pointer's graph point, and release commits the step as "Resize".
 */
#include "editor/interaction/BoxResize.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/Selection.h"

namespace lattiscope::editor {

QRectF resizedBox(QPointF p, QSizeF size, Qt::Corner corner, QPointF s) {
    // QRectF keeps negative sizes as given, which is what a box dragged past its corner has.
    switch (corner) {
    case Qt::BottomRightCorner:
        return {p, QSizeF(s.x() - p.x(), s.y() - p.y())};
    case Qt::BottomLeftCorner:
        return {QPointF(s.x(), p.y()), QSizeF(p.x() + size.width() - s.x(), s.y() - p.y())};
    case Qt::TopRightCorner:
        return {QPointF(p.x(), s.y()), QSizeF(s.x() - p.x(), p.y() + size.height() - s.y())};
    case Qt::TopLeftCorner:
        return {s, QSizeF(p.x() + size.width() - s.x(), p.y() + size.height() - s.y())};
    }
    return {p, size};
}

BoxResize::BoxResize(EditorContext& context, Graph& graph, int64_t boxId, Qt::Corner corner)
    : context_(context), graph_(graph), boxId_(boxId), corner_(corner) {
    select(context, graph.id(), {{ItemRef::Type::CommentBox, boxId}});
    // If the box is missing, the start stays at a zero point and size. move then does nothing
    // because editCommentBox finds no box.
    if (const CommentBox* box = graph.commentBox(boxId)) {
        startPosition_ = box->position;
        startSize_ = box->size;
    }
    context.history().begin();
}

void BoxResize::move(const Pointer& pointer) {
    CommentBox* box = graph_.editCommentBox(boxId_);
    if (!box) return;
    auto change = graph_.project().change();
    // Computed from the start each time, not from the last move, so the result depends only on the
    // current pointer.
    QRectF rect = resizedBox(startPosition_, startSize_, corner_, pointer.graph);
    box->position = rect.topLeft();
    box->size = rect.size();
}

void BoxResize::release() {
    context_.history().commit("Resize");
}

} // namespace lattiscope::editor
