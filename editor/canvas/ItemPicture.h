#pragma once

#include "editor/canvas/DevicePixels.h"

#include <QPixmapCache>
#include <cstdint>
#include <functional>
#include <vector>

namespace lattiscope::editor {

// An item's drawing kept as a picture in device pixels. It is drawn again only when what
// the item shows (its look) changes, when the view's scale changes or when the view moves by
// a fraction of a pixel; frames that only pan or repaint copy it. The picture lives in the
// shared pixmap cache, which lets the least recently drawn go when it is full.
class ItemPicture {
public:
    // What the item's drawing depends on besides its geometry: states that change without
    // the item being laid out again (selection, a pin under the pointer).
    using Look = std::vector<uint8_t>;

    ~ItemPicture() { clear(); }
    // Paints `draw` (item coordinates within `bounds`) through the picture.
    void paint(QPainter& painter, const QRectF& bounds, Look look,
               const std::function<void(QPainter&)>& draw);
    // Forgets the picture: the item's geometry or content changed.
    void clear();

private:
    QPixmapCache::Key key_;
    Look look_;
    DevicePlacement placement_;
    QRectF bounds_;
    QPoint corner_; // where the picture's top-left pixel lies for placement_
};

} // namespace lattiscope::editor
