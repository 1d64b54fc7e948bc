#include "editor/commands/GraphRestore.h"

#include "core/engine/Core.h"
#include "core/file/ProjectDocument.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/graph/Graph.h"
#include "core/graph/Project.h"

namespace lattiscope::editor {

namespace json = boost::json;

namespace {

// Nodes of one schema with the same settings have the same pins; the rest of a record can
// be put back in place.
bool sameMaking(const json::object& a, const json::object& b) {
    return a.at("schema") == b.at("schema") && a.at("properties") == b.at("properties");
}

void placeInPlace(Node& node, const StoredNode& stored) {
    node.setPosition({stored.position.x, stored.position.y});
    node.setName(stored.name);
    node.setFoldPins(stored.foldPins);
    node.setRunPolicy(stored.runPolicy);
    applyDefaults(node, stored);
}

} // namespace

void restoreGraph(Core& core, Graph& graph, const GraphItems& items) {
    auto change = graph.project().change();
    std::vector<StoredNode> remake;
    // A node made again loses its connections with its pins; those the edit did not change
    // go back as they are, the edit's own after them.
    std::vector<ConnectionTable::Snapshot> kept;
    for (const auto& [id, record] : items.nodes) {
        Node* node = graph.node(id);
        if (!record) {
            if (node) graph.deleteNode(id);
            continue;
        }
        StoredNode stored = validateNode(id, *record);
        if (node && sameMaking(writeNode(*node), *record)) {
            placeInPlace(*node, stored);
            continue;
        }
        if (node) {
            for (const PinRef& output : graph.connections().entriesTouching(id))
                kept.push_back(graph.connections().snapshot(output));
            graph.deleteNode(id);
        }
        remake.push_back(std::move(stored));
    }
    if (!remake.empty()) readNodes(core, graph, remake, {}, {}, NodeIds::Keep);
    for (const auto& [id, box] : items.boxes) {
        CommentBox* current = graph.editCommentBox(id);
        if (!box) {
            if (current) graph.deleteCommentbox(id, {});
        } else if (current) {
            // The record may come from before its graph was deleted and made again.
            *current = *box;
            current->graph = &graph;
        } else {
            graph.insertCommentBox(*box);
        }
    }
    graph.restoreConnections(kept);
    graph.restoreConnections(items.connections);
}

} // namespace lattiscope::editor
