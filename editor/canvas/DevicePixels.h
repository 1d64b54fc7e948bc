#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QTransform>
#include <optional>

class QPainter;

namespace lattiscope::editor {

// Where a painter puts an item's coordinates on the device's pixels, when it only scales
// and moves them: device = item × scale + offset. Pictures drawn for one placement serve
// every other with the same scale and the same fraction of a pixel in the offset, so
// panning by whole pixels reuses them exactly.
struct DevicePlacement {
    double scaleX = 0, scaleY = 0;
    QPoint whole;     // the offset's whole pixels
    QPointF fraction; // what is left, in [0, 1)

    // None when the painter rotates or shears.
    static std::optional<DevicePlacement> of(const QPainter& painter);
    // Whether pictures drawn for one serve the other.
    bool sharesPixelGrid(const DevicePlacement& other) const;
    // Item coordinates to the pixels of a picture whose top-left device pixel is `corner`.
    QTransform toPicture(QPoint corner) const;
    // The device pixels an area of item coordinates touches, antialiasing included.
    QRect pixelsOf(const QRectF& area) const;
    // The area of item coordinates that device pixels cover.
    QRectF areaOf(const QRect& pixels) const;
};

// A transparent picture of device pixels to draw into.
QPixmap transparentPicture(QSize size);

// Draws `source` of a picture with its top-left at device pixel `corner`, one picture pixel
// on one device pixel, whatever the painter's transform.
void drawOnDevicePixels(QPainter& painter, QPoint corner, const QPixmap& picture,
                        const QRect& source);

} // namespace lattiscope::editor
