/*
 * Applies item edits (delete, move, fold, rename) to a graph, each call wrapped in one history
 * edit, so the whole batch undoes as a single step. Every function walks its ItemRefs and branches
 * on the ref's type to call either the node or the comment-box side of the Graph. Move, fold and
 * rename look each item up first and pass over ids that return null.
 */
#include "editor/interaction/ItemOperations.h"

#include "core/graph/Graph.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/Selection.h"

namespace lattiscope::editor {

void deleteItems(EditorContext& context, Graph& graph, const std::vector<ItemRef>& items,
                 bool withNodesInBoxes) {
    // The measure function is read once, before the edit starts, and is handed to every
    // comment-box deletion together with withNodesInBoxes.
    MeasureFn measure = context.measure();
    context.history().edit("Delete", [&] {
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
    context.history().edit("Move", [&] {
        for (const auto& ref : items) {
            if (ref.type == ItemRef::Type::Node) {
                // The new position is the node's stored position plus the offset, written through
                // setPosition. For example, (100, 50) moved by (25, 0) becomes (125, 50). Comment
                // boxes take the same offset directly on their position field.
                if (Node* node = graph.node(ref.id)) node->setPosition(node->state().position + by);
            } else if (CommentBox* box = graph.editCommentBox(ref.id)) {
                box->position += by;
            }
        }
    });
}

void setFolded(EditorContext& context, Graph& graph, const std::vector<ItemRef>& items, bool fold) {
    context.history().edit(fold ? "Collapse" : "Expand", [&] {
        for (const auto& ref : items)
            if (Node* node = ref.type == ItemRef::Type::Node ? graph.node(ref.id) : nullptr)
                node->setFoldPins(fold);
    });
}

void renameItem(EditorContext& context, Graph& graph, ItemRef item, const QString& text) {
    // An empty text returns before any history edit, so no undo step is recorded.
    if (text.isEmpty()) return;
    bool node = item.type == ItemRef::Type::Node;
    context.history().edit("Rename", [&] {
        if (node) {
            if (Node* n = graph.node(item.id)) n->setName(text);
        } else if (CommentBox* box = graph.editCommentBox(item.id)) {
            box->text = text;
        }
    });
}

} // namespace lattiscope::editor
