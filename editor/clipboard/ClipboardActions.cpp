/*
 * Builds clipboard items from the editor and adds decoded items back into the model. copySelection
 * walks the shown tab's selected ids, writes node and comment box records, pulls in the nodes each
 * box holds, and records the smallest position as the origin. pasteSelection shifts every stored
 * position by the target minus that origin and adds the records as one history step. pasteGraph
 * and pasteProject hand stored graphs and projects to the readers and turn a failure into an
 * Error.
 */
#include "editor/clipboard/ClipboardActions.h"

#include "core/engine/Core.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/values/Error.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/Selection.h"

#include <boost/json/array.hpp>
#include <limits>
#include <set>

namespace lattiscope::editor {

namespace json = boost::json;

namespace {

// The records of connections whose both ends were copied, input by input of each copied node.
json::array connectionsAmong(const Graph& graph, const std::vector<int64_t>& copied) {
    std::set<int64_t> inSet(copied.begin(), copied.end());
    json::array records;
    for (int64_t id : copied) {
        Node* node = graph.node(id);
        // Connections are found from their input ends only, so each is recorded once even when
        // both of its nodes were copied.
        for (const auto& pin : node->state().inputs) {
            std::vector<const Pin*> sources;
            if (auto* exec = pinAs<ExecInput>(pin.get())) {
                for (const ExecOutput* output : exec->connections())
                    sources.push_back(output);
            } else if (auto* data = pinAs<DataInput>(pin.get())) {
                if (data->connection()) sources.push_back(data->connection());
            } else if (auto* scope = pinAs<ScopeInput>(pin.get())) {
                if (scope->connection()) sources.push_back(scope->connection());
            }
            // A connection is kept only when its source node was copied too: with A feeding B and
            // only B copied, no record is written.
            for (const Pin* source : sources)
                if (inSet.count(source->node()->id()))
                    records.push_back(writeConnection(source->ref(), pin->ref()));
        }
    }
    return records;
}

} // namespace

std::optional<CopiedSelection> copySelection(EditorContext& context) {
    GraphViewState* view = context.currentGraphState();
    Graph* graph = context.currentGraph();
    if (!graph) return std::nullopt;
    json::array nodes, boxes;
    std::vector<int64_t> copied;
    std::set<int64_t> copiedSet;
    // Infinity marks that no position has been seen yet.
    constexpr double kNone = std::numeric_limits<double>::infinity();
    double minX = kNone, minY = kNone;
    auto include = [&](QPointF position) {
        minX = std::min(minX, position.x());
        minY = std::min(minY, position.y());
    };
    auto copyNode = [&](const Node& node) {
        // A node that is both selected and inside a selected box is written once.
        if (!copiedSet.insert(node.id()).second) return;
        copied.push_back(node.id());
        nodes.push_back(writeNode(node));
    };
    for (const auto& ref : view->selectedItemIds) {
        if (ref.type == ItemRef::Type::Node) {
            Node* node = graph->node(ref.id);
            if (!node) continue;
            include(node->state().position);
            copyNode(*node);
            continue;
        }
        const CommentBox* box = graph->commentBox(ref.id);
        if (!box) continue;
        include(box->position);
        boxes.push_back(writeCommentBox(*box));
        // Nodes taken in through a box do not move the origin; only the box's own position does.
        for (int64_t id : nodesInBox(context, *graph, ref.id))
            copyNode(*graph->node(id));
    }
    // An empty selection still makes an item; its origin of nulls never pastes.
    json::array origin = minX == kNone ? json::array{nullptr, nullptr} : json::array{minX, minY};
    CopiedSelection result;
    result.count = int(nodes.size() + boxes.size());
    result.item = json::object{{"type", "selection"},
                               {"origin", std::move(origin)},
                               {"nodes", std::move(nodes)},
                               {"commentBoxes", std::move(boxes)},
                               {"connections", connectionsAmong(*graph, copied)}};
    return result;
}

json::object graphItem(const Graph& graph) {
    return json::object{{"type", "graph"}, {"graph", writeGraph(graph)}};
}

void pasteSelection(EditorContext& context, Graph& graph, const SelectionItem& selection,
                    QPointF target) {
    // For example, with origin (100, 50), a stored point (130, 70) and target (0, 0), the item
    // lands at (30, 20).
    auto placed = [&](StoredPoint p) {
        return StoredPoint{target.x() + p.x - selection.origin.x,
                           target.y() + p.y - selection.origin.y};
    };
    std::vector<StoredNode> nodes;
    bool unknownSchema = false;
    // The loop stops at the first node whose schema the core does not know; the nodes read before
    // it stay in `nodes`.
    for (StoredNode node : selection.nodes) {
        if (!context.core().schema(node.package, node.schema)) {
            unknownSchema = true;
            break;
        }
        node.position = placed(node.position);
        nodes.push_back(std::move(node));
    }
    std::vector<StoredCommentBox> boxes;
    std::vector<StoredConnection> connections;
    if (!unknownSchema) {
        for (StoredCommentBox box : selection.commentBoxes) {
            box.position = placed(box.position);
            boxes.push_back(std::move(box));
        }
        connections = selection.connections;
    }
    // The edit runs even after an unknown schema, so the nodes before it become one undo step
    // before the error is thrown.
    context.history().edit("Paste",
                           [&] { readNodes(context.core(), graph, nodes, boxes, connections); });
    if (unknownSchema) throw Error("Failed to deserialize node");
}

void pasteGraph(Core& core, const StoredGraph& graph) {
    Project& project = core.project();
    // The id is taken before reading, so a failed read can delete the graph under it; the change
    // guard closes when the try block ends, before that delete.
    int64_t id = project.generateGraphId();
    try {
        auto change = project.change();
        readGraph(core, project, graph, id);
    } catch (const Error& e) {
        project.deleteGraph(id); // no half-read graph is left behind
        throw Error("Failed to deserialize graph: " + e.message());
    }
}

void pasteProject(Core& core, const StoredProject& project) {
    // A false result from loading becomes an Error.
    if (!core.load([&](Core& c) { return readProject(c, project); }))
        throw Error("Failed to deserialize project");
}

} // namespace lattiscope::editor
