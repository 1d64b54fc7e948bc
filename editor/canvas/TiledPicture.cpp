/*
 * Caches an item's drawing as device-pixel tiles of kTileSize pixels, keyed by grid cell. paint()
 * finds the cells the exposed area covers, reuses each tile still in QPixmapCache, draws every
 * missing one in a single pass into one image that is then cut into tiles, and skips cells the
 * content does not reach. invalidate() drops the tiles over a changed area. A placement that no
 * longer shares the pixel grid drops them all, and painting without a device placement bypasses
 * the cache.
 */
#include "editor/canvas/TiledPicture.h"

#include <QPainter>
#include <cmath>

namespace lattiscope::editor {

namespace {
// Small enough that a change redraws little, large enough that a frame copies few tiles.
constexpr int kTileSize = 256;

// floor maps negative pixels to negative cells: pixel -1 gives cell -1, 255 gives 0, and 256 gives
// 1.
int cellOf(int pixel) {
    return int(std::floor(double(pixel) / kTileSize));
}
} // namespace

void TiledPicture::clear() {
    for (auto& [cell, tile] : tiles_)
        if (tile.key.isValid()) QPixmapCache::remove(tile.key);
    tiles_.clear();
}

// Tiles are laid on the device pixels of the placement they were drawn for, counted from
// the pixel the item's origin falls in, so they stay put while the view pans.
QRect TiledPicture::cellsOf(const QRect& pixels) const {
    QRect grid = pixels.translated(-placement_->whole);
    return QRect(QPoint(cellOf(grid.left()), cellOf(grid.top())),
                 QPoint(cellOf(grid.right()), cellOf(grid.bottom())));
}

QRect TiledPicture::pixelsOfCell(const Cell& cell) const {
    // The inverse of cellsOf: a cell's pixels, shifted back by the origin pixel.
    return QRect(cell.first * kTileSize, cell.second * kTileSize, kTileSize, kTileSize)
        .translated(placement_->whole);
}

void TiledPicture::invalidate(const QRectF& area) {
    // With no placement or no tiles, there is nothing to drop.
    if (!placement_ || tiles_.empty()) return;
    QRect cells = cellsOf(placement_->pixelsOf(area));
    // A large area is quicker to test tile by tile.
    if (double(cells.width()) * cells.height() > double(tiles_.size())) {
        for (auto it = tiles_.begin(); it != tiles_.end();) {
            if (!cells.contains(it->first.first, it->first.second)) {
                ++it;
                continue;
            }
            if (it->second.key.isValid()) QPixmapCache::remove(it->second.key);
            // Erasing the entry also clears a blank mark, so the cell is tested again on the next
            // paint.
            it = tiles_.erase(it);
        }
        return;
    }
    for (int x = cells.left(); x <= cells.right(); ++x)
        for (int y = cells.top(); y <= cells.bottom(); ++y)
            if (auto it = tiles_.find({x, y}); it != tiles_.end()) {
                if (it->second.key.isValid()) QPixmapCache::remove(it->second.key);
                tiles_.erase(it);
            }
}

void TiledPicture::drawTiles(const std::vector<Cell>& missing, const Content& content) {
    // The union is a bounding rectangle, so it can cover cells that are not missing; those are
    // drawn but not stored.
    QRect region;
    for (const Cell& cell : missing)
        region |= pixelsOfCell(cell);
    QImage image(region.size(), QImage::Format_ARGB32_Premultiplied);
    // The transparent start lets tiles composite over whatever lies beneath.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps picture coordinates so the region's top-left pixel lands at the image's origin.
        painter.setTransform(placement_->toPicture(region.topLeft()));
        // What reaches into the pixels, antialiased edges included.
        content.draw(painter, placement_->areaOf(region.adjusted(-1, -1, 1, 1)));
    }
    for (const Cell& cell : missing) {
        QPixmap picture =
            QPixmap::fromImage(image.copy(pixelsOfCell(cell).translated(-region.topLeft())));
        // Only the key is kept; if the cache evicts the pixmap, the next paint finds it missing
        // and draws it again.
        tiles_[cell].key = QPixmapCache::insert(picture);
        // shown_ holds the pixmap for this paint, so an eviction right after insertion cannot lose
        // it.
        shown_[cell] = std::move(picture);
    }
}

void TiledPicture::paint(QPainter& painter, const QRectF& exposed, const Content& content) {
    auto placement = DevicePlacement::of(painter);
    // Without a placement there is no pixel grid to tile, so the content is drawn directly.
    if (!placement) {
        content.draw(painter, exposed);
        return;
    }
    if (!placement_ || !placement->sharesPixelGrid(*placement_)) {
        clear();
        placement_ = placement;
    } else {
        // On the same grid, only the origin pixel moves, for instance while panning; tiles are
        // relative to it, so they stay valid.
        placement_->whole = placement->whole;
    }
    QRect wanted = placement_->pixelsOf(exposed);
    QRect cells = cellsOf(wanted);
    std::vector<Cell> missing;
    shown_.clear();
    for (int x = cells.left(); x <= cells.right(); ++x)
        for (int y = cells.top(); y <= cells.bottom(); ++y) {
            Cell cell{x, y};
            // operator[] creates an entry for each visited cell, which is where the blank mark is
            // kept.
            Tile& tile = tiles_[cell];
            QPixmap picture;
            // A cell already known to be empty is skipped without asking the content again.
            if (tile.blank) continue;
            if (tile.key.isValid() && QPixmapCache::find(tile.key, &picture))
                shown_[cell] = std::move(picture);
            else if (content.reaches(placement_->areaOf(pixelsOfCell(cell).adjusted(-1, -1, 1, 1))))
                missing.push_back(cell);
            else
                tile.blank = true;
        }
    if (!missing.empty()) drawTiles(missing, content);
    for (const auto& [cell, picture] : shown_) {
        QRect pixels = pixelsOfCell(cell);
        // Only the part of each tile inside the wanted pixels is drawn.
        QRect source = (pixels & wanted).translated(-pixels.topLeft());
        drawOnDevicePixels(painter, pixels.topLeft(), picture, source);
    }
    // The pixmaps are released so they are not held beyond this paint.
    shown_.clear();
}

} // namespace lattiscope::editor
