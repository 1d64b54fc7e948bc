#pragma once

#include "editor/canvas/CanvasEnvironment.h"

#include <QGraphicsItem>

namespace lattiscope::editor {

// A pin's glyph and name. Only the glyph takes the pointer. Its node draws it, into the
// node's picture.
class PinRowItem : public QGraphicsItem {
public:
    enum { Type = UserType + 2 };

    PinRowItem(CanvasEnvironment& env, const PinRow& row, QGraphicsItem* parent);
    int type() const override { return Type; }
    const PinRow& row() const { return row_; }
    bool isHovered() const { return hovered_; }
    // What its drawing depends on besides the row: dimmed and filled, as bits.
    uint8_t look() const;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    bool dimmed() const;
    bool filled() const;

    CanvasEnvironment& env_;
    PinRow row_;
    bool hovered_ = false;
};

} // namespace lattiscope::editor
