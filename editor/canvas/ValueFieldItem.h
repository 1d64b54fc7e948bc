#pragma once

#include "editor/canvas/CanvasEnvironment.h"

#include <QGraphicsItem>

namespace lattiscope::editor {

// An input's value field as drawn at rest. A tick box toggles in place; other kinds open
// the real editor over it.
class ValueFieldItem : public QGraphicsItem {
public:
    enum { Type = UserType + 3 };

    ValueFieldItem(CanvasEnvironment& env, int64_t nodeId, const PinRow& row,
                   QGraphicsItem* parent);
    int type() const override { return Type; }
    const QString& inputId() const { return inputId_; }
    FieldKind kind() const { return kind_; }
    const QString& text() const { return text_; }

    QRectF boundingRect() const override { return rect_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    CanvasEnvironment& env_;
    int64_t nodeId_;
    QString inputId_;
    FieldKind kind_;
    QRectF rect_;
    QString text_;
};

} // namespace lattiscope::editor
