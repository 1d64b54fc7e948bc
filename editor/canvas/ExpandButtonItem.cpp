/*
 * A small clickable item over a folded node. It draws three dots, but only when the painter shows
 * detail. A left press schedules an edit on the history that turns pin folding off on its node.
 */
#include "editor/canvas/ExpandButtonItem.h"

#include "core/graph/Project.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace lattiscope::editor {

ExpandButtonItem::ExpandButtonItem(CanvasEnvironment& env, int64_t nodeId, const QRectF& rect,
                                   QGraphicsItem* parent)
    : QGraphicsItem(parent), env_(env), nodeId_(nodeId), rect_(rect) {
    setToolTip("Expand node IO");
    setFlag(ItemHasNoContents); // its node draws it
    setCursor(Qt::PointingHandCursor);
}

void ExpandButtonItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // Nothing is drawn at zoom levels where showsDetail says detail is hidden.
    if (!showsDetail(*painter)) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(255, 255, 255, 200));
    // Three dots 3 units across, centred at x offsets -5, 0 and +5 from the rectangle's centre.
    constexpr double kDot = 3, kSpacing = 5;
    for (int i = -1; i <= 1; ++i)
        painter->drawEllipse(rect_.center() + QPointF(i * kSpacing, 0), kDot / 2, kDot / 2);
    painter->restore();
}

void ExpandButtonItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Other buttons are ignored so the press goes on to the items below.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Only the environment and the id are captured, and the node is looked up again when the
    // deferred work runs, so a node deleted in between is skipped.
    env_.defer([&env = env_, nodeId = nodeId_] {
        Node* node = env.graph.node(nodeId);
        if (!node) return;
        // Recorded in the history under the name Expand.
        env.context.history().edit("Expand", [&] { node->setFoldPins(false); });
    });
}

} // namespace lattiscope::editor
