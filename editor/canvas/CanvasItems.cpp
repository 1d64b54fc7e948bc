#include "editor/canvas/CanvasItems.h"

#include "editor/canvas/CommentBoxItem.h"
#include "editor/canvas/NodeItem.h"

namespace lattiscope::editor {

namespace {
// Drops the items whose model entry is gone.
template <typename Item, typename Exists>
void dropMissing(std::unordered_map<int64_t, Item*>& items, Exists exists) {
    for (auto it = items.begin(); it != items.end();) {
        if (exists(it->first)) {
            ++it;
            continue;
        }
        delete it->second;
        it = items.erase(it);
    }
}
} // namespace

CanvasItems::~CanvasItems() {
    clear();
}

void CanvasItems::clear() {
    for (auto& [id, item] : nodes_)
        delete item;
    for (auto& [id, item] : boxes_)
        delete item;
    nodes_.clear();
    boxes_.clear();
}

void CanvasItems::sync() {
    Graph& graph = env_.graph;
    dropMissing(nodes_, [&](int64_t id) { return graph.node(id) != nullptr; });
    dropMissing(boxes_, [&](int64_t id) { return graph.commentBox(id) != nullptr; });
    for (const auto& [id, node] : graph.nodes()) {
        auto it = nodes_.find(id);
        if (it != nodes_.end()) {
            it->second->sync(*node);
            continue;
        }
        auto* item = new NodeItem(env_, *node);
        scene_.addItem(item);
        nodes_.emplace(id, item);
    }
    for (const auto& [id, box] : graph.commentBoxes()) {
        auto it = boxes_.find(id);
        if (it != boxes_.end()) {
            it->second->sync(box);
            continue;
        }
        auto* item = new CommentBoxItem(env_, box);
        scene_.addItem(item);
        boxes_.emplace(id, item);
    }
}

NodeItem* CanvasItems::node(int64_t id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second;
}

CommentBoxItem* CanvasItems::commentBox(int64_t id) const {
    auto it = boxes_.find(id);
    return it == boxes_.end() ? nullptr : it->second;
}

} // namespace lattiscope::editor
