/*
 * Keeps a list of failure marks placed over node items and paints them all from one scene item.
 * follow rebuilds that list from the context's failures for this graph, reading each node item's
 * scene rectangle. It must be called again whenever the marks or the nodes change. paint and
 * presses use only the stored rectangles.
 */
#include "editor/canvas/FailureMarksItem.h"

#include "core/engine/Core.h"
#include "editor/canvas/CanvasItems.h"
#include "editor/canvas/CanvasLayers.h"
#include "editor/canvas/FailureNote.h"
#include "editor/canvas/NodeItem.h"
#include "editor/context/EditorContext.h"

#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace lattiscope::editor {

FailureMarksItem::FailureMarksItem(const CanvasItems& items, EditorContext& context,
                                   int64_t graphId)
    : items_(items), context_(context), graphId_(graphId), font_(QApplication::font()) {
    font_.setBold(true);
    setZValue(layers::kWarnings);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void FailureMarksItem::follow() {
    const auto& marks = context_.failures().of(graphId_);
    // With nothing to show before or after, the geometry is left alone and no repaint is
    // requested.
    if (marks.empty() && shown_.empty()) return;
    // Must come before bounds_ changes, so the scene drops its record of the old bounds.
    prepareGeometryChange();
    shown_.clear();
    bounds_ = {};
    for (const auto& mark : marks) {
        NodeItem* item = items_.node(mark.node);
        if (!item) continue; // deleted since, or not drawn yet
        QRectF body = item->sceneBoundingRect();
        QRectF note = failureNoteRect(font_, body, mark.error);
        shown_.push_back({mark.node, body, note, mark.error, mark.run});
        // The frame reaches 3 + 4/2 = 5 units outside the node (offset plus half the pen), so a
        // margin of 6 covers it.
        bounds_ |= body.adjusted(-6, -6, 6, 6) | note;
    }
    update();
}

std::vector<int64_t> FailureMarksItem::markedNodes() const {
    std::vector<int64_t> nodes;
    for (const auto& shown : shown_)
        nodes.push_back(shown.node);
    return nodes;
}

QPainterPath FailureMarksItem::shape() const {
    QPainterPath notes;
    for (const auto& shown : shown_)
        notes.addRect(shown.note);
    return notes;
}

void FailureMarksItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // The notes were measured with font_ in follow, so painting with the same font keeps each
    // drawn note on its clickable rectangle.
    painter->setFont(font_);
    for (const auto& shown : shown_)
        paintFailure(*painter, shown.body, shown.error);
}

void FailureMarksItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    for (const auto& shown : shown_) {
        // Notes are tested in stored order, and the first one under the press takes it.
        if (!shown.note.contains(event->scenePos())) continue;
        // Looking at the run lets its mark go; a run the history has let go of can only go.
        if (auto run = context_.core().runs().run(shown.run))
            context_.viewRun(std::move(run));
        else
            context_.failures().dismiss(graphId_, shown.node);
        event->accept();
        return;
    }
    // A press outside every note goes on to the items below.
    event->ignore();
}

} // namespace lattiscope::editor
