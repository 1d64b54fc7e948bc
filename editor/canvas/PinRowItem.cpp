/*
 * Shows one pin as a graphics item: it places the label and glyph from a precomputed PinRow, and
 * it takes the pointer only on the glyph's rectangle. Dimmed and filled are worked out from the
 * editor's interaction state each time they are asked for and are never stored. look() packs the
 * two so a caller can tell when the row's drawing changes. Hover changes repaint the parent, which
 * draws the row.
 */
#include "editor/canvas/PinRowItem.h"

#include "editor/canvas/PinStatus.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace lattiscope::editor {

namespace {
// This multiplies the painter's current opacity, so a dimmed row inside an already translucent
// picture fades further.
constexpr double kDimmedOpacity = 0.2;
}

PinRowItem::PinRowItem(CanvasEnvironment& env, const PinRow& row, QGraphicsItem* parent)
    : QGraphicsItem(parent), env_(env), row_(row) {
    // The scene never paints this item itself; paint() runs only when the node draws the row into
    // its picture.
    setFlag(ItemHasNoContents);
    setAcceptHoverEvents(true);
    QStringList tip{row_.typeName, row_.description};
    // This drops an empty type name or description, so a row with neither gets no tooltip and a
    // row with one gets no blank line.
    tip.removeAll(QString());
    if (!tip.isEmpty()) setToolTip(tip.join('\n'));
}

QRectF PinRowItem::boundingRect() const {
    return row_.labelRect.isNull() ? row_.glyphRect : row_.glyphRect.united(row_.labelRect);
}

// Hit tests and hover use the glyph alone, so the label never takes the pointer.
QPainterPath PinRowItem::shape() const {
    QPainterPath path;
    path.addRect(row_.glyphRect);
    return path;
}

bool PinRowItem::dimmed() const {
    const InteractionState& state = env_.context.state();
    // With nothing in progress no pin can be dimmed, so the pin is not resolved.
    if (state.isIdle()) return false;
    const Pin* pin = env_.resolve(row_.ref);
    // A ref that no longer resolves to a pin is drawn undimmed.
    return pin && pinIsDimmed(state, env_.graph, *pin);
}

bool PinRowItem::filled() const {
    // Only exec and scope glyphs fill on hover; data glyphs fill when connected or active.
    bool triangle = row_.look.shape == GlyphShape::Exec || row_.look.shape == GlyphShape::Scope;
    return row_.connected || pinIsActive(env_.context, env_.graphPin(row_.ref)) ||
           (triangle && hovered_);
}

uint8_t PinRowItem::look() const {
    // Bit 0 is dimmed and bit 1 is filled; for example, a dimmed, filled row gives 3.
    return uint8_t(dimmed()) | uint8_t(filled()) << 1;
}

void PinRowItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!showsDetail(*painter)) return;
    if (dimmed()) painter->setOpacity(painter->opacity() * kDimmedOpacity);
    if (!row_.label.isEmpty()) {
        painter->setFont(env_.measure.font());
        painter->setPen(Qt::white);
        // Input labels align left and output labels align right within their rectangle.
        bool input = row_.ref.direction == PinDirection::Input;
        painter->drawText(row_.labelRect,
                          Qt::AlignVCenter | (input ? Qt::AlignLeft : Qt::AlignRight), row_.label);
    }
    paintGlyph(*painter, row_.glyphRect, row_.look, filled());
}

void PinRowItem::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
    hovered_ = true;
    parentItem()->update(); // the node's picture shows the row
}

void PinRowItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
    hovered_ = false;
    parentItem()->update();
}

} // namespace lattiscope::editor
