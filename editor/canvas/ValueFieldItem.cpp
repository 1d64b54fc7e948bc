#include "editor/canvas/ValueFieldItem.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace lattiscope::editor {

ValueFieldItem::ValueFieldItem(CanvasEnvironment& env, int64_t nodeId, const PinRow& row,
                               QGraphicsItem* parent)
    : QGraphicsItem(parent), env_(env), nodeId_(nodeId), inputId_(row.ref.pinId), kind_(row.field),
      rect_(row.fieldRect), text_(row.fieldText) {
    setFlag(ItemHasNoContents); // its node draws it
    setCursor(kind_ == FieldKind::Bool || kind_ == FieldKind::Enum ? Qt::PointingHandCursor
                                                                   : Qt::IBeamCursor);
}

void ValueFieldItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!showsDetail(*painter)) return;
    painter->setFont(env_.measure.font());
    paintField(*painter, rect_, kind_, text_);
}

void ValueFieldItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Other buttons are ignored so the press can reach what lies below.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (kind_ == FieldKind::Bool)
        env_.defer([&env = env_, nodeId = nodeId_, id = inputId_, value = text_ != "true"] {
            env.editDefault(nodeId, id, Value(value));
        });
    else if (env_.editField)
        env_.editField(nodeId_, inputId_);
}

} // namespace lattiscope::editor
