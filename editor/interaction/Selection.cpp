/*
 * Reads and replaces a graph's selection in the editor context's per-graph view states. It also
 * finds items by area through the Graph's rectangle queries, using the context's measure function
 * for node sizes.
 */
#include "editor/interaction/Selection.h"

#include "core/graph/Graph.h"
#include "editor/context/EditorContext.h"

namespace lattiscope::editor {

std::vector<ItemRef> selectionOf(EditorContext& context, int64_t graphId) {
    for (const auto& state : context.graphStates())
        if (state.id == graphId) return state.selectedItemIds;
    // A graph with no view state has an empty selection.
    return {};
}

void select(EditorContext& context, int64_t graphId, std::vector<ItemRef> items) {
    context.updateGraphState(
        graphId, [&](GraphViewState& state) { state.selectedItemIds = std::move(items); });
}

std::vector<ItemRef> itemsInRect(EditorContext& context, Graph& graph, const QRectF& rect) {
    std::vector<ItemRef> items;
    for (Node* node : graph.nodesInRect(rect, context.measure()))
        items.push_back({ItemRef::Type::Node, node->id()});
    for (CommentBox* box : graph.commentBoxesInRect(rect))
        items.push_back({ItemRef::Type::CommentBox, box->id});
    return items;
}

std::vector<int64_t> nodesInBox(EditorContext& context, Graph& graph, int64_t boxId) {
    std::vector<int64_t> ids;
    const CommentBox* box = graph.commentBox(boxId);
    if (!box) return ids;
    // The query area is the box's own rectangle, built from its position and size.
    for (Node* node : graph.nodesInRect(QRectF(box->position, box->size), context.measure()))
        ids.push_back(node->id());
    return ids;
}

} // namespace lattiscope::editor
