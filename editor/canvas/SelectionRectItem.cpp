/*
 * Keeps and draws the drag-selection rectangle, hiding itself when there is none. It never takes
 * clicks.
 */
#include "editor/canvas/SelectionRectItem.h"

#include "editor/canvas/CanvasColors.h"
#include "editor/canvas/CanvasLayers.h"

#include <QPainter>

namespace lattiscope::editor {

SelectionRectItem::SelectionRectItem() {
    setZValue(layers::kSelection);
    setAcceptedMouseButtons(Qt::NoButton);
}

void SelectionRectItem::setSelectionRect(std::optional<QRectF> rect) {
    // Normalising gives a drag toward the top-left a positive size. It also lets the same
    // rectangle, dragged from the other corner, compare equal and cause no update.
    if (rect) rect = rect->normalized();
    if (rect == rect_) return;
    prepareGeometryChange();
    rect_ = rect;
    setVisible(rect_.has_value());
}

QRectF SelectionRectItem::boundingRect() const {
    // The 1-unit margin covers the outer half of the 1-wide antialiased pen.
    return rect_ ? rect_->adjusted(-1, -1, 1, 1) : QRectF();
}

void SelectionRectItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!rect_) return;
    QColor fill = colors::kFocus;
    // The fill is the focus colour at 10% opacity, so nodes stay visible under the band.
    fill.setAlphaF(0.1);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(fill);
    painter->setPen(QPen(colors::kFocus, 1));
    painter->drawRoundedRect(*rect_, 4, 4);
}

} // namespace lattiscope::editor
