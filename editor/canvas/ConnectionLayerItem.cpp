/*
 * Stores connection curves in reusable slots and draws those near the exposed area. add and remove
 * keep three indexes in step: the free slot list, the per-node slot lists used by replacePathsOf,
 * and the grid cells each curve's bounds touch, which curvesIn reads. Tiled instances paint
 * through TiledPicture, whose tiles are invalidated wherever a curve is added or removed. Direct
 * instances draw the curves on every paint.
 */
#include "editor/canvas/ConnectionLayerItem.h"

#include "editor/canvas/CanvasLayers.h"

#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>

namespace lattiscope::editor {

namespace {
constexpr double kOpacity = 0.75;
// A few nodes wide: a curve falls in a handful of cells, a frame at scale 1 in a dozen.
constexpr double kCellSize = 512;

// floor rather than truncation, so negative coordinates fall in negative cells: 1000 is cell 1,
// and -1 is cell -1.
int cellOf(double coordinate) {
    return int(std::floor(coordinate / kCellSize));
}
} // namespace

ConnectionLayerItem::ConnectionLayerItem(Drawing drawing) : drawing_(drawing) {
    setZValue(layers::kConnections);
    setAcceptedMouseButtons(Qt::NoButton);
    setFlag(ItemUsesExtendedStyleOption);
}

template <typename Fn> void ConnectionLayerItem::forEachCell(const QRectF& rect, Fn fn) const {
    for (int x = cellOf(rect.left()); x <= cellOf(rect.right()); ++x)
        for (int y = cellOf(rect.top()); y <= cellOf(rect.bottom()); ++y)
            fn(Cell{x, y});
}

void ConnectionLayerItem::grow(const QRectF& bounds) {
    QRectF grown = bounds_ | bounds;
    if (grown == bounds_) return;
    prepareGeometryChange();
    bounds_ = grown;
}

void ConnectionLayerItem::add(ConnectionPath path, QRectF& dirty) {
    uint32_t slot;
    // Reuses a freed slot when there is one. A new slot also gets its seen_ mark, so the two
    // vectors stay the same length.
    if (free_.empty()) {
        slot = uint32_t(slots_.size());
        slots_.emplace_back();
        seen_.push_back(0);
    } else {
        slot = free_.back();
        free_.pop_back();
    }
    forEachCell(path.bounds, [&](const Cell& cell) { cells_[cell].push_back(slot); });
    // Negative node ids are not indexed, and a curve from a node to itself is listed only once.
    if (path.fromNode >= 0) byNode_[path.fromNode].push_back(slot);
    if (path.toNode >= 0 && path.toNode != path.fromNode) byNode_[path.toNode].push_back(slot);
    dirty |= path.bounds;
    tiles_.invalidate(path.bounds);
    grow(path.bounds);
    slots_[slot] = {std::move(path), true};
    ++count_;
}

void ConnectionLayerItem::remove(uint32_t slot, QRectF& dirty) {
    Slot& s = slots_[slot];
    if (!s.live) return;
    forEachCell(s.path.bounds, [&](const Cell& cell) {
        auto it = cells_.find(cell);
        if (it == cells_.end()) return;
        std::erase(it->second, slot);
        if (it->second.empty()) cells_.erase(it);
    });
    // For a curve whose two ends are the same node, the second pass finds nothing left to erase.
    for (int64_t node : {s.path.fromNode, s.path.toNode}) {
        auto it = byNode_.find(node);
        if (it == byNode_.end()) continue;
        std::erase(it->second, slot);
        if (it->second.empty()) byNode_.erase(it);
    }
    dirty |= s.path.bounds;
    tiles_.invalidate(s.path.bounds);
    // Emptying the slot marks it dead; its index waits in free_ for the next add.
    s = {};
    free_.push_back(slot);
    --count_;
}

void ConnectionLayerItem::setPaths(std::vector<ConnectionPath> paths) {
    slots_.clear();
    free_.clear();
    byNode_.clear();
    cells_.clear();
    seen_.clear();
    tiles_.clear();
    count_ = 0;
    // Called before bounds_ is reset to nothing; add then grows it back around the new curves.
    prepareGeometryChange();
    bounds_ = {};
    QRectF dirty;
    for (auto& path : paths)
        add(std::move(path), dirty);
    update();
}

void ConnectionLayerItem::replacePathsOf(const std::vector<int64_t>& nodeIds,
                                         std::vector<ConnectionPath> paths) {
    QRectF dirty;
    for (int64_t node : nodeIds) {
        auto it = byNode_.find(node);
        if (it == byNode_.end()) continue;
        // Copied because remove erases from this very list and may erase the map entry itself.
        std::vector<uint32_t> touching = it->second;
        for (uint32_t slot : touching)
            remove(slot, dirty);
    }
    for (auto& path : paths)
        add(std::move(path), dirty);
    if (!dirty.isNull()) update(dirty);
}

void ConnectionLayerItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                                QWidget*) {
    // Offscreen renders may expose the whole item; the device bounds what can show.
    QRectF exposed = option->exposedRect & bounds_;
    if (painter->device()) {
        QRectF device = painter->worldTransform().inverted().mapRect(
            QRectF(0, 0, painter->device()->width(), painter->device()->height()));
        exposed &= device;
    }
    if (exposed.isEmpty()) return;
    if (drawing_ == Drawing::Direct) {
        drawCurves(*painter, exposed);
        return;
    }
    // The first callback tells whether an area holds any curve, and the second draws the curves of
    // an area onto a tile.
    tiles_.paint(*painter, exposed,
                 {[this](const QRectF& area) { return !curvesIn(area).empty(); },
                  [this](QPainter& onTile, const QRectF& area) { drawCurves(onTile, area); }});
}

std::vector<uint32_t> ConnectionLayerItem::curvesIn(const QRectF& area) const {
    // Each seen_ mark holds the frame number of its last visit. When frame_ wraps to 0, all marks
    // are reset and numbering starts again at 1.
    if (++frame_ == 0) { // the marks wrapped round: start them again
        std::fill(seen_.begin(), seen_.end(), 0);
        frame_ = 1;
    }
    std::vector<uint32_t> shown;
    auto take = [&](const std::vector<uint32_t>& cell) {
        for (uint32_t slot : cell)
            if (std::exchange(seen_[slot], frame_) != frame_ &&
                slots_[slot].path.bounds.intersects(area))
                shown.push_back(slot);
    };
    // This counts the cells the area can cover: 2048 by 1024 gives 5 * 3 = 15. When that exceeds
    // the occupied cell count, walking the occupied cells is cheaper.
    double spanned =
        std::ceil(area.width() / kCellSize + 1) * std::ceil(area.height() / kCellSize + 1);
    if (spanned > double(cells_.size())) {
        for (const auto& [cell, members] : cells_)
            take(members);
    } else {
        forEachCell(area, [&](const Cell& cell) {
            if (auto it = cells_.find(cell); it != cells_.end()) take(it->second);
        });
    }
    // In slot order, so overlapping curves stack the same way whichever cells they came from.
    std::sort(shown.begin(), shown.end());
    return shown;
}

void ConnectionLayerItem::drawCurves(QPainter& painter, const QRectF& area) const {
    std::vector<uint32_t> shown = curvesIn(area);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Each curve on its own, so where curves cross both show.
    painter.setOpacity(painter.opacity() * kOpacity);
    for (uint32_t slot : shown) {
        const ConnectionPath& p = slots_[slot].path;
        painter.setPen(QPen(p.color, kConnectionWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(p.path);
    }
    painter.restore();
}

} // namespace lattiscope::editor
