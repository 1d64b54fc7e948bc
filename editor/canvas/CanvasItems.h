#pragma once

#include "core/graph/ChangeSet.h"
#include "editor/canvas/CanvasEnvironment.h"

#include <QGraphicsScene>
#include <unordered_map>

namespace lattiscope::editor {

class CommentBoxItem;
class NodeItem;
class ResourceWarningItem;

// The node and comment box items of a scene, keyed by model id and brought in line with
// the graph on demand: items for new entries are added, items of removed ones dropped,
// and the rest updated. A node whose resources give it nothing has a warning above it.
class CanvasItems {
public:
    CanvasItems(CanvasEnvironment& env, QGraphicsScene& scene) : env_(env), scene_(scene) {}
    ~CanvasItems();
    CanvasItems(const CanvasItems&) = delete;
    CanvasItems& operator=(const CanvasItems&) = delete;

    // Brings every item in line with the graph.
    void sync();
    // Brings the items the changes name in line with the graph: those of nodes and boxes
    // made, changed or deleted, and of nodes whose connections changed (a connected input
    // shows no field).
    void sync(const ChangeSet& changes);
    void clear();
    // Shows or hides every node's detail as the environment says.
    void followDetail();

    NodeItem* node(int64_t id) const;
    const std::unordered_map<int64_t, NodeItem*>& nodes() const { return nodes_; }
    CommentBoxItem* commentBox(int64_t id) const;
    size_t nodeCount() const { return nodes_.size(); }
    size_t commentBoxCount() const { return boxes_.size(); }

private:
    void syncNode(int64_t id);
    void syncWarning(int64_t id, const Node* node);
    void syncBox(int64_t id);
    // Makes, updates or drops one item as its model entry (none: deleted) says.
    template <typename Item, typename Model>
    void syncItem(std::unordered_map<int64_t, Item*>& items, int64_t id, Model* model);

    CanvasEnvironment& env_;
    QGraphicsScene& scene_;
    std::unordered_map<int64_t, NodeItem*> nodes_;
    std::unordered_map<int64_t, CommentBoxItem*> boxes_;
    std::unordered_map<int64_t, ResourceWarningItem*> warnings_;
};

} // namespace lattiscope::editor
