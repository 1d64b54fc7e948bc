/*
 * A thin draggable divider. A left-button press records the global pointer position; each move
 * reports the offset from that press along the divider's axis; and the release clears the press
 * and fires onRelease. Every callback is optional.
 */
#include "editor/layout/ResizeDivider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace lattiscope::editor {

namespace {
constexpr int kGrabZone = 8;
}

ResizeDivider::ResizeDivider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), orientation_(orientation) {
    // Vertical: a line between columns, dragged sideways.
    if (orientation == Qt::Vertical) {
        // The widget is 8 pixels wide to be easy to grab, while only a 1-pixel line in its middle
        // is painted.
        setFixedWidth(kGrabZone);
        setCursor(Qt::SizeHorCursor);
    } else {
        setFixedHeight(kGrabZone);
        setCursor(Qt::SizeVerCursor);
    }
}

void ResizeDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QColor(255, 255, 255, 25));
    if (orientation_ == Qt::Vertical)
        painter.drawLine(width() / 2, 0, width() / 2, height());
    else
        painter.drawLine(0, height() / 2, width(), height() / 2);
}

void ResizeDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Global coordinates keep the delta steady while the divider itself moves as the panels
    // resize.
    pressedAt_ = event->globalPosition();
    // The whole window shows the resize pointer while dragging.
    QApplication::setOverrideCursor(cursor());
    if (onPress) onPress();
}

void ResizeDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_) return;
    QPointF moved = event->globalPosition() - *pressedAt_;
    // The delta is measured from the press, not from the last move: a press at x 300 then moves to
    // 340 and 330 report 40, then 30.
    if (onDrag) onDrag(int(orientation_ == Qt::Vertical ? moved.x() : moved.y()));
}

void ResizeDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressedAt_ || event->button() != Qt::LeftButton) return;
    pressedAt_.reset();
    // Undoes the override set on press; a release without a recorded press returns before reaching
    // this.
    QApplication::restoreOverrideCursor();
    if (onRelease) onRelease();
}

} // namespace lattiscope::editor
