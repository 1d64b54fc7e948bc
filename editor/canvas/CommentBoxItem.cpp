/*
 * Draws comment boxes and places their resize handles. Each box owns four handle children, one per
 * corner, which draw nothing and only give a hit area and a cursor. sync copies the model's
 * position, size, text and tint, and re-places the handles when the rectangle changes. Painting
 * draws the tinted body, a lighter header, a selection ring and, when zoomed in enough, the text.
 */
#include "editor/canvas/CommentBoxItem.h"

#include "editor/canvas/CanvasColors.h"
#include "editor/canvas/CanvasLayers.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace lattiscope::editor {

namespace {
constexpr double kRadius = 4;
constexpr double kTintOpacity = 0.3;
constexpr double kTextInset = 8;
constexpr double kTextLeft = 12;
constexpr double kRing = 2;

QPointF cornerOf(const QRectF& r, Qt::Corner corner) {
    switch (corner) {
    case Qt::TopLeftCorner:
        return r.topLeft();
    case Qt::TopRightCorner:
        return r.topRight();
    case Qt::BottomLeftCorner:
        return r.bottomLeft();
    default:
        return r.bottomRight();
    }
}
} // namespace

ResizeHandleItem::ResizeHandleItem(CanvasEnvironment& env, int64_t boxId, Qt::Corner corner,
                                   QGraphicsItem* parent)
    : QGraphicsItem(parent), env_(env), boxId_(boxId), corner_(corner) {
    // Top-left and bottom-right lie on the falling diagonal and get that resize cursor; the other
    // two corners get the rising one.
    bool falling = corner == Qt::TopLeftCorner || corner == Qt::BottomRightCorner;
    setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
}

void ResizeHandleItem::place(const QRectF& box) {
    setPos(cornerOf(box, corner_));
}

// Centred on the item's position, which place sets to the corner: an 8-unit square reaching 4
// units to either side.
QRectF ResizeHandleItem::boundingRect() const {
    return QRectF(-kSize / 2, -kSize / 2, kSize, kSize);
}

CommentBoxItem::CommentBoxItem(CanvasEnvironment& env, const CommentBox& box)
    : env_(env), boxId_(box.id) {
    setZValue(layers::kCommentBoxes);
    for (Qt::Corner corner :
         {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner})
        handles_.push_back(new ResizeHandleItem(env, box.id, corner, this));
    sync(box);
}

void CommentBoxItem::sync(const CommentBox& box) {
    // normalized keeps a negative size drawable: size (-100, 50) gives a rectangle from x -100 to
    // 0.
    QRectF rect = QRectF(QPointF(0, 0), box.size).normalized();
    QColor tint(box.tint);
    if (!tint.isValid()) tint = Qt::white;
    if (pos() != box.position) setPos(box.position);
    if (rect != rect_) {
        prepareGeometryChange();
        rect_ = rect;
        for (auto* handle : handles_)
            handle->place(rect_);
    }
    if (box.text != text_ || tint != tint_) {
        text_ = box.text;
        tint_ = tint;
        update();
    }
}

QRectF CommentBoxItem::headerRect() const {
    QFontMetricsF metrics(env_.measure.titleFont());
    // Font height plus an inset above and below, capped at the box height: a 14-unit font gives
    // 30, but a box 20 units tall keeps 20.
    double height = std::min(rect_.height(), metrics.height() + 2 * kTextInset);
    return {rect_.left(), rect_.top(), rect_.width(), height};
}

QRectF CommentBoxItem::boundingRect() const {
    // Widened by the ring width so that the part of the selection ring outside the rectangle lies
    // within the bounds and gets repainted.
    return rect_.adjusted(-kRing, -kRing, kRing, kRing);
}

void CommentBoxItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = tint_;
    fill.setAlphaF(kTintOpacity);
    painter->setPen(QPen(colors::kFrame, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(rect_, kRadius, kRadius);

    QFontMetricsF metrics(env_.measure.titleFont());
    QPainterPath outline;
    outline.addRoundedRect(rect_, kRadius, kRadius);
    painter->save();
    // Clipped to the rounded outline so the square header keeps the box's rounded top corners.
    painter->setClipPath(outline);
    painter->fillRect(headerRect(), QColor(255, 255, 255, 128));
    painter->restore();

    if (env_.isSelected({ItemRef::Type::CommentBox, boxId_})) {
        painter->setPen(QPen(colors::kFocus, kRing));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(rect_, kRadius, kRadius);
    }
    if (!showsDetail(*painter)) return;
    QRectF textRect(rect_.left() + kTextLeft, rect_.top() + kTextInset,
                    rect_.width() - kTextLeft - kTextInset, metrics.height());
    painter->setFont(env_.measure.titleFont());
    painter->setPen(Qt::black);
    // simplified turns line breaks into single spaces so the text fits on one line. The max guards
    // boxes narrower than the insets: width 15 gives 15 - 12 - 8 = -5.
    painter->drawText(
        textRect, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(text_.simplified(), Qt::ElideRight, std::max(0.0, textRect.width())));
}

} // namespace lattiscope::editor
