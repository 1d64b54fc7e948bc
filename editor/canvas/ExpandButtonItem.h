/*
 * A scene item for the expand button of a folded node. It holds its node's id and a rectangle, and
 * that rectangle is both its bounds and the area that takes presses.
 */
#pragma once

#include "editor/canvas/CanvasEnvironment.h"

#include <QGraphicsItem>

namespace lattiscope::editor {

// The row under a folded node that shows its hidden pins again.
class ExpandButtonItem : public QGraphicsItem {
public:
    // A distinct item type, so type() tells this item apart from other canvas items.
    enum { Type = UserType + 4 };

    ExpandButtonItem(CanvasEnvironment& env, int64_t nodeId, const QRectF& rect,
                     QGraphicsItem* parent);
    int type() const override { return Type; }

    QRectF boundingRect() const override { return rect_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    CanvasEnvironment& env_;
    int64_t nodeId_;
    // In the parent's coordinates; boundingRect returns it as is.
    QRectF rect_;
};

} // namespace lattiscope::editor
