#pragma once

#include "editor/canvas/ConnectionPaths.h"
#include "editor/canvas/TiledPicture.h"

#include <QGraphicsItem>
#include <unordered_map>
#include <vector>

namespace lattiscope::editor {

// Draws prepared connection curves. Curves are indexed by the nodes at their ends, so a
// change replaces only the curves of the nodes it touched, and by a grid of cells, so a
// frame looks only at the curves near what it shows. One instance holds all connections
// of a graph, kept as tiles of pixels between changes; another the line being dragged,
// which changes with every pointer move and is drawn directly.
class ConnectionLayerItem : public QGraphicsItem {
public:
    enum class Drawing { Tiled, Direct };

    explicit ConnectionLayerItem(Drawing drawing);
    // Replaces every curve.
    void setPaths(std::vector<ConnectionPath> paths);
    // Drops every curve with an end on one of the nodes and adds the given ones.
    void replacePathsOf(const std::vector<int64_t>& nodeIds, std::vector<ConnectionPath> paths);
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    QRectF boundingRect() const override { return bounds_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    using Cell = std::pair<int, int>;
    struct CellHash {
        size_t operator()(const Cell& c) const {
            return std::hash<int64_t>()((int64_t(c.first) << 32) ^ uint32_t(c.second));
        }
    };
    struct Slot {
        ConnectionPath path;
        bool live = false;
    };

    void add(ConnectionPath path, QRectF& dirty);
    void remove(uint32_t slot, QRectF& dirty);
    template <typename Fn> void forEachCell(const QRectF& rect, Fn fn) const;
    void grow(const QRectF& bounds);
    // The curves reaching into an area, in the order they stack.
    std::vector<uint32_t> curvesIn(const QRectF& area) const;
    void drawCurves(QPainter& painter, const QRectF& area) const;

    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    std::unordered_map<int64_t, std::vector<uint32_t>> byNode_;
    std::unordered_map<Cell, std::vector<uint32_t>, CellHash> cells_;
    // Bounds only grow between full replacements: a larger area costs a frame nothing.
    QRectF bounds_;
    size_t count_ = 0;
    // Marks slots already drawn in this frame; curves span several cells.
    mutable std::vector<uint32_t> seen_;
    mutable uint32_t frame_ = 0;
    Drawing drawing_;
    TiledPicture tiles_;
};

} // namespace lattiscope::editor
