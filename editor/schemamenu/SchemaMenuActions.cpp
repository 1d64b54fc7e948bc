#include "editor/schemamenu/SchemaMenuActions.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "editor/canvas/NodeLayout.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/Selection.h"

namespace lattiscope::editor {

using Status = InteractionState::Status;

QPointF creationPoint(EditorContext& context, const MenuRequest& menu) {
    for (const auto& view : context.graphStates())
        if (view.id == menu.graphId) return toGraphSpace(view, context.canvasOffset, menu.position);
    return {};
}

std::optional<GraphPin> menuSuggestionPin(const InteractionState& state) {
    if (state.status == Status::PinDragMode || state.status == Status::ConnectionAssignMode)
        return state.pin;
    return std::nullopt;
}

namespace {

// The state after a choice: the assign mode goes on, anything else ends.
void leaveMenu(EditorContext& context) {
    InteractionState state = context.state();
    if (state.status == Status::ConnectionAssignMode) {
        state.pinStatus = InteractionState::PinStatus::Active;
        state.menu.reset();
        context.setState(state);
    } else {
        context.setState(InteractionState::idle());
    }
}

} // namespace

void chooseSchema(EditorContext& context, Graph& graph, const SchemaMenuItem& item) {
    if (!item.schema) return;
    const InteractionState state = context.state();
    if (!state.menu) return;
    QPointF point = creationPoint(context, *state.menu);
    std::optional<GraphPin> suggestion = menuSuggestionPin(state);
    Node* created = nullptr;
    std::optional<PinRef> connected; // the new node's connected pin
    // Adding and placing are one step: the follow-up move merges into it.
    QString step = "add-node:" + QString::number(graph.idCounter());
    context.history().edit(
        "Add " + item.schema->name,
        [&] {
            created = graph.createNode(*item.schema, point);
            if (!created || !suggestion || !item.fitting) return;
            Pin* other = resolve(graph, *suggestion);
            if (!other) return;
            bool otherIsOutput = !other->isInput();
            Pin* mine = otherIsOutput ? created->input(item.fitting->id)
                                      : created->output(item.fitting->id);
            if (!mine) return;
            bool made =
                otherIsOutput ? graph.connectPins(*other, *mine) : graph.connectPins(*mine, *other);
            if (made) connected = mine->ref();
        },
        step);
    if (!created) return;
    int64_t nodeId = created->id();
    select(context, graph.id(), {{ItemRef::Type::Node, nodeId}});
    leaveMenu(context);

    // The node moves so that its connected pin sits on the creation point; the pin's place
    // comes from the node's layout, which the canvas will draw it with.
    Node* node = connected ? graph.node(nodeId) : nullptr;
    if (node) {
        TextMeasure measure;
        NodeLayout layout = layoutNode(*node, measure);
        auto row = std::find_if(layout.rows.begin(), layout.rows.end(),
                                [&](const PinRow& r) { return r.ref == *connected; });
        if (row != layout.rows.end()) {
            QPointF by = point - (node->state().position + row->glyphRect.center());
            context.history().edit(
                "Add " + item.schema->name, [&] { node->setPosition(node->state().position + by); },
                step);
        }
    }
}

void addCommentBox(EditorContext& context, Graph& graph) {
    const InteractionState state = context.state();
    if (!state.menu) return;
    QPointF point = creationPoint(context, *state.menu);
    int64_t id = -1;
    context.history().edit("Add Comment Box", [&] {
        id = graph.createCommentBox(point, {400, 200}, "Comment").id;
    });
    select(context, graph.id(), {{ItemRef::Type::CommentBox, id}});
    context.setState(InteractionState::idle());
}

} // namespace lattiscope::editor
