#include "editor/canvas/DevicePixels.h"

#include <QPainter>
#include <cmath>

namespace lattiscope::editor {

namespace {
// Offsets that differ by less than this share a grid: panning adds rounding noise.
constexpr double kSameFraction = 1e-6;
} // namespace

std::optional<DevicePlacement> DevicePlacement::of(const QPainter& painter) {
    QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale) return std::nullopt;
    QPointF offset(device.dx(), device.dy());
    QPoint whole(int(std::floor(offset.x())), int(std::floor(offset.y())));
    return DevicePlacement{device.m11(), device.m22(), whole, offset - QPointF(whole)};
}

bool DevicePlacement::sharesPixelGrid(const DevicePlacement& other) const {
    return scaleX == other.scaleX && scaleY == other.scaleY &&
           std::abs(fraction.x() - other.fraction.x()) < kSameFraction &&
           std::abs(fraction.y() - other.fraction.y()) < kSameFraction;
}

QTransform DevicePlacement::toPicture(QPoint corner) const {
    QPointF shift = QPointF(whole - corner) + fraction;
    return QTransform(scaleX, 0, 0, scaleY, shift.x(), shift.y());
}

QRect DevicePlacement::pixelsOf(const QRectF& area) const {
    QRectF device = toPicture({}).mapRect(area);
    // One pixel more on each side: antialiased edges reach into it.
    return QRect(QPoint(int(std::floor(device.left())) - 1, int(std::floor(device.top())) - 1),
                 QPoint(int(std::ceil(device.right())), int(std::ceil(device.bottom()))));
}

QRectF DevicePlacement::areaOf(const QRect& pixels) const {
    QRectF device(pixels.topLeft() - QPointF(whole) - fraction, QSizeF(pixels.size()));
    return QRectF(device.left() / scaleX, device.top() / scaleY, device.width() / scaleX,
                  device.height() / scaleY);
}

QPixmap transparentPicture(QSize size) {
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    return picture;
}

void drawOnDevicePixels(QPainter& painter, QPoint corner, const QPixmap& picture,
                        const QRect& source) {
    // What the painter adds below its world transform (a screen's pixel ratio, the offset of
    // a widget in its window) is undone, so the picture lands on whole device pixels.
    QTransform below = painter.worldTransform().inverted() * painter.deviceTransform();
    painter.save();
    painter.setWorldTransform(QTransform::fromTranslate(corner.x(), corner.y()) * below.inverted());
    painter.drawPixmap(source.topLeft(), picture, source);
    painter.restore();
}

} // namespace lattiscope::editor
