/*
 * Keeps the scene's node, comment box and resource warning items matched to the graph. A full sync
 * first deletes the items whose model entry is gone, then makes or updates an item for every node
 * and box. A change-set sync touches only the ids the changes name for this graph. Each id goes
 * through syncItem, which creates, updates or deletes an item by whether the model entry exists,
 * and node ids also go through syncWarning. The three maps own their items, which clear and the
 * destructor delete.
 */
#include "editor/canvas/CanvasItems.h"

#include "editor/canvas/CommentBoxItem.h"
#include "editor/canvas/NodeItem.h"
#include "editor/canvas/ResourceWarningItem.h"

namespace lattiscope::editor {

namespace {
// Drops the items whose model entry is gone.
template <typename Item, typename Exists>
void dropMissing(std::unordered_map<int64_t, Item*>& items, Exists exists) {
    // erase returns the next iterator, so removing during the walk keeps the loop valid.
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

// Deletes every item itself, so the items must still be alive here and not already deleted by the
// scene.
CanvasItems::~CanvasItems() {
    clear();
}

void CanvasItems::clear() {
    for (auto& [id, item] : nodes_)
        delete item;
    for (auto& [id, item] : boxes_)
        delete item;
    for (auto& [id, item] : warnings_)
        delete item;
    nodes_.clear();
    boxes_.clear();
    warnings_.clear();
}

void CanvasItems::sync() {
    Graph& graph = env_.graph;
    dropMissing(nodes_, [&](int64_t id) { return graph.node(id) != nullptr; });
    dropMissing(warnings_, [&](int64_t id) { return graph.node(id) != nullptr; });
    dropMissing(boxes_, [&](int64_t id) { return graph.commentBox(id) != nullptr; });
    for (const auto& [id, node] : graph.nodes())
        syncNode(id);
    for (const auto& [id, box] : graph.commentBoxes())
        syncBox(id);
}

void CanvasItems::sync(const ChangeSet& changes) {
    int64_t graphId = env_.graph.id();
    // Sets are ordered by graph id first: this graph's entries sit together.
    auto each = [&](const std::set<ChangeSet::ItemKey>& items, auto fn) {
        // Starting from {graphId, INT64_MIN} puts the walk on this graph's smallest id, and it
        // ends at the first key of another graph.
        for (auto it = items.lower_bound({graphId, INT64_MIN});
             it != items.end() && it->first == graphId; ++it)
            fn(it->second);
    };
    // A deleted node still comes through here: syncNode finds no model and drops its items.
    each(changes.nodes, [&](int64_t id) { syncNode(id); });
    each(changes.connections, [&](int64_t id) { syncNode(id); });
    each(changes.boxes, [&](int64_t id) { syncBox(id); });
}

void CanvasItems::syncNode(int64_t id) {
    Node* node = env_.graph.node(id);
    syncItem(nodes_, id, node);
    syncWarning(id, node);
}

void CanvasItems::syncWarning(int64_t id, const Node* node) {
    std::vector<ResourceWarning> warnings;
    // A missing node leaves the list empty, so the code below drops its warning. A non-empty list
    // therefore means node is not null.
    if (node) warnings = resourceWarnings(env_.context.project(), *node);
    auto it = warnings_.find(id);
    if (warnings.empty()) {
        if (it == warnings_.end()) return;
        delete it->second;
        warnings_.erase(it);
        return;
    }
    if (it == warnings_.end()) {
        it = warnings_.emplace(id, new ResourceWarningItem(env_, id)).first;
        scene_.addItem(it->second);
    }
    it->second->show(node->state().position, std::move(warnings));
}

void CanvasItems::syncBox(int64_t id) {
    syncItem(boxes_, id, env_.graph.commentBox(id));
}

template <typename Item, typename Model>
void CanvasItems::syncItem(std::unordered_map<int64_t, Item*>& items, int64_t id, Model* model) {
    auto it = items.find(id);
    if (!model) {
        if (it == items.end()) return;
        delete it->second;
        items.erase(it);
        return;
    }
    if (it != items.end()) {
        it->second->sync(*model);
        return;
    }
    auto* item = new Item(env_, *model);
    scene_.addItem(item);
    items.emplace(id, item);
}

void CanvasItems::followDetail() {
    for (auto& [id, item] : nodes_)
        item->followDetail();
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
