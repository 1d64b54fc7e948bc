#include "editor/interaction/ItemOperations.h"

#include "core/Graph.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/Selection.h"

namespace lattiscope::editor {

void deleteItems(EditorContext& context, Graph& graph, const std::vector<ItemRef>& items,
                 bool withNodesInBoxes) {
    EditScope scope;
    for (const auto& ref : items) {
        if (ref.type == ItemRef::Type::Node) {
            scope.nodes.insert(ref.id);
            continue;
        }
        scope.boxes.insert(ref.id);
        if (withNodesInBoxes)
            for (int64_t id : nodesInBox(context, graph, ref.id))
                scope.nodes.insert(id);
    }
    addConnectedNodes(graph, scope.nodes);
    MeasureFn measure = context.measure();
    context.history().edit(graph, "Delete", scope, [&] {
        for (const auto& ref : items) {
            if (ref.type == ItemRef::Type::Node)
                graph.deleteNode(ref.id);
            else
                graph.deleteCommentbox(ref.id, measure, withNodesInBoxes);
        }
    });
}

void moveItems(EditorContext& context, Graph& graph, const std::vector<ItemRef>& items,
               QPointF by) {
    EditScope scope;
    for (const auto& ref : items)
        (ref.type == ItemRef::Type::Node ? scope.nodes : scope.boxes).insert(ref.id);
    context.history().edit(graph, "Move", scope, [&] {
        for (const auto& ref : items) {
            if (ref.type == ItemRef::Type::Node) {
                if (Node* node = graph.node(ref.id)) node->setPosition(node->state().position + by);
            } else if (CommentBox* box = graph.editCommentBox(ref.id)) {
                box->position += by;
            }
        }
    });
}

void setFolded(EditorContext& context, Graph& graph, const std::vector<ItemRef>& items, bool fold) {
    EditScope scope;
    for (const auto& ref : items)
        if (ref.type == ItemRef::Type::Node) scope.nodes.insert(ref.id);
    context.history().edit(graph, fold ? "Collapse" : "Expand", scope, [&] {
        for (int64_t id : scope.nodes)
            if (Node* node = graph.node(id)) node->setFoldPins(fold);
    });
}

void renameItem(EditorContext& context, Graph& graph, ItemRef item, const QString& text) {
    if (text.isEmpty()) return;
    bool node = item.type == ItemRef::Type::Node;
    EditScope scope;
    (node ? scope.nodes : scope.boxes).insert(item.id);
    context.history().edit(graph, "Rename", scope, [&] {
        if (node) {
            if (Node* n = graph.node(item.id)) n->setName(text);
        } else if (CommentBox* box = graph.editCommentBox(item.id)) {
            box->text = text;
        }
    });
}

} // namespace lattiscope::editor
