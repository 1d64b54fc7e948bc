/*
 * Caches an item's drawing as a pixmap in device pixels and reuses it while the bounds, look and
 * pixel grid still match; otherwise it draws a fresh pixmap and stores it with its placement.
 */
#include "editor/canvas/ItemPicture.h"

#include <QPainter>

namespace lattiscope::editor {

void ItemPicture::clear() {
    if (key_.isValid()) QPixmapCache::remove(key_);
    key_ = {};
}

void ItemPicture::paint(QPainter& painter, const QRectF& bounds, Look look,
                        const std::function<void(QPainter&)>& draw) {
    auto placement = DevicePlacement::of(painter);
    // With no device placement the drawing goes straight to the painter and nothing is cached.
    if (!placement) {
        draw(painter);
        return;
    }
    QPixmap picture;
    // The cache may have evicted the pixmap, so a key that finds nothing also forces a redraw.
    bool fresh = key_.isValid() && bounds == bounds_ && look == look_ &&
                 placement->sharesPixelGrid(placement_) && QPixmapCache::find(key_, &picture);
    if (fresh) {
        // The same grid, moved by whole pixels.
        QPoint corner = corner_ + placement->whole - placement_.whole;
        drawOnDevicePixels(painter, corner, picture, picture.rect());
        return;
    }
    clear();
    QRect pixels = placement->pixelsOf(bounds);
    picture = transparentPicture(pixels.size());
    {
        QPainter onPicture(&picture);
        onPicture.setRenderHints(painter.renderHints());
        onPicture.setTransform(placement->toPicture(pixels.topLeft()));
        draw(onPicture);
    }
    key_ = QPixmapCache::insert(picture);
    look_ = std::move(look);
    placement_ = *placement;
    bounds_ = bounds;
    corner_ = pixels.topLeft();
    drawOnDevicePixels(painter, corner_, picture, picture.rect());
}

} // namespace lattiscope::editor
