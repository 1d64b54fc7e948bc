/*
 * Moves the selected nodes and comment boxes with the pointer. press settles the selection,
 * records the start position of each item to move and opens a history step. move sets each item to
 * its start plus the snapped displacement since the press. release applies click rules when
 * nothing moved and commits the step as "Move".
 */
#include "editor/interaction/ItemDrag.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/Selection.h"

#include <algorithm>
#include <cmath>

namespace lattiscope::editor {

namespace {

double snap(double value) {
    // Rounds to the nearest grid multiple: with step g, 1.4g → g and 1.6g → 2g. Exact halves round
    // away from zero.
    return std::round(value / kGridStep) * kGridStep;
}

bool contains(const std::vector<ItemRef>& items, const ItemRef& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

} // namespace

std::unique_ptr<ItemDrag> ItemDrag::press(EditorContext& context, Graph& graph, ItemRef item,
                                          const Pointer& pointer) {
    std::vector<ItemRef> selection = selectionOf(context, graph.id());
    // With nothing selected the press only selects, so no drag exists and no history step is
    // opened.
    if (selection.empty()) {
        select(context, graph.id(), {item});
        return nullptr;
    }
    std::unique_ptr<ItemDrag> drag(new ItemDrag(context, graph, item));
    drag->wasSelected_ = contains(selection, item);
    drag->ctrl_ = ctrlOrCmd(pointer.modifiers);
    // An unselected item is added with Ctrl/Cmd or otherwise replaces the selection. A selected
    // item leaves the selection alone until release.
    if (!drag->wasSelected_) {
        if (drag->ctrl_)
            selection.push_back(item);
        else
            selection = {item};
        select(context, graph.id(), selection);
    }
    drag->pressedAt_ = pointer.graph;
    for (const auto& ref : selection) {
        if (ref.type == ItemRef::Type::Node) {
            // Keyed by id, so a node that is both selected and inside a selected box is recorded
            // and moved once.
            if (Node* node = graph.node(ref.id)) drag->nodeStarts_[ref.id] = node->state().position;
            continue;
        }
        const CommentBox* box = graph.commentBox(ref.id);
        if (!box) continue; // gone: skipped
        drag->boxStarts_[ref.id] = box->position;
        // A comment box carries the nodes wholly inside it when the drag starts.
        for (int64_t id : nodesInBox(context, graph, ref.id))
            drag->nodeStarts_[id] = graph.node(id)->state().position;
    }
    context.history().begin();
    return drag;
}

void ItemDrag::move(const Pointer& pointer) {
    moved_ = true;
    QPointF displacement = pointer.graph - pressedAt_;
    // The displacement is snapped, not the positions, so items keep their offsets from the grid.
    if (!(pointer.modifiers & Qt::ShiftModifier))
        displacement = {snap(displacement.x()), snap(displacement.y())};
    auto change = graph_.project().change();
    for (const auto& [id, start] : nodeStarts_)
        if (Node* node = graph_.node(id)) node->setPosition(start + displacement);
    for (const auto& [id, start] : boxStarts_)
        if (CommentBox* box = graph_.editCommentBox(id)) box->position = start + displacement;
}

void ItemDrag::release(const Pointer&) {
    // A click without movement: Ctrl/Cmd on an item already selected removes it, and a plain click
    // narrows the selection to the item. Ctrl/Cmd on a new item keeps the addition made at press.
    if (!moved_) {
        std::vector<ItemRef> selection = selectionOf(context_, graph_.id());
        if (ctrl_ && wasSelected_)
            std::erase(selection, item_);
        else if (!ctrl_)
            selection = {item_};
        select(context_, graph_.id(), selection);
    }
    // Commits even when nothing moved.
    context_.history().commit("Move");
}

} // namespace lattiscope::editor
