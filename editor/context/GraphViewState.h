#pragma once

#include <QPointF>
#include <cstdint>
#include <vector>

namespace lattiscope::editor {

// A selectable canvas item, named by its id within its graph.
struct ItemRef {
    enum class Type { Node, CommentBox };
    Type type = Type::Node;
    int64_t id = 0;
    bool operator==(const ItemRef&) const = default;
};

inline constexpr double kMinScale = 0.2;
inline constexpr double kMaxScale = 2.5;

// The view of one graph open as a tab; persisted with the interface state.
struct GraphViewState {
    int64_t id = 0;
    QPointF translate; // the graph point drawn at the canvas's top-left corner
    double scale = 1;
    std::vector<ItemRef> selectedItemIds;
    bool operator==(const GraphViewState&) const = default;
};

// Window point → graph point, for a canvas whose top-left corner is at `offset`.
inline QPointF toGraphSpace(const GraphViewState& view, QPointF offset, QPointF window) {
    return (window - offset) / view.scale + view.translate;
}

// Graph point → window point.
inline QPointF toScreenSpace(const GraphViewState& view, QPointF offset, QPointF graph) {
    return (graph - view.translate) * view.scale + offset;
}

} // namespace lattiscope::editor
