#pragma once

#include "editor/canvas/DevicePixels.h"

#include <QPixmapCache>
#include <functional>
#include <unordered_map>

namespace lattiscope::editor {

// A large item's drawing kept as square tiles of device pixels, so a frame copies tiles
// instead of drawing again. A change redraws only the tiles its area touches; a new scale or
// a move by a fraction of a pixel starts the tiles again. Tiles live in the shared pixmap
// cache, which lets the least recently drawn go when it is full.
class TiledPicture {
public:
    // What the item draws, asked about areas of item coordinates.
    struct Content {
        // Whether anything reaches into the area; tiles with nothing keep no picture.
        std::function<bool(const QRectF& area)> reaches;
        // Draws what reaches into the area.
        std::function<void(QPainter&, const QRectF& area)> draw;
    };

    ~TiledPicture() { clear(); }
    // Paints the tiles that `exposed` (item coordinates) touches.
    void paint(QPainter& painter, const QRectF& exposed, const Content& content);
    // Drops the tiles an area (item coordinates) touches.
    void invalidate(const QRectF& area);
    void clear();

private:
    using Cell = std::pair<int, int>;
    struct CellHash {
        size_t operator()(const Cell& c) const {
            return std::hash<int64_t>()((int64_t(c.first) << 32) ^ uint32_t(c.second));
        }
    };
    // A tile with nothing on it keeps no picture.
    struct Tile {
        QPixmapCache::Key key;
        bool blank = false;
    };

    QRect cellsOf(const QRect& pixels) const;
    QRect pixelsOfCell(const Cell& cell) const;
    // Draws the missing tiles in one pass: a curve crossing several is drawn once.
    void drawTiles(const std::vector<Cell>& missing, const Content& content);

    std::optional<DevicePlacement> placement_;
    std::unordered_map<Cell, Tile, CellHash> tiles_;
    // The pictures of the tiles a paint is about to copy.
    std::unordered_map<Cell, QPixmap, CellHash> shown_;
};

} // namespace lattiscope::editor
