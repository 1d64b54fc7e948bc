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

// Where a rectangle of the graph goes to lie inside the graph's visible canvas, with a margin:
// moved as little as it can be; one larger than the canvas keeps its top-left corner in view.
QPointF insideView(const EditorContext& context, int64_t graphId, QRectF rect) {
    constexpr double kMargin = 16;
    if (context.canvasSize.isEmpty()) return rect.topLeft();
    for (const auto& view : context.graphStates()) {
        if (view.id != graphId) continue;
        const QPointF offset = context.canvasOffset;
        QRectF visible(toGraphSpace(view, offset, offset),
                       toGraphSpace(view, offset,
                                    offset + QPointF(context.canvasSize.width(),
                                                     context.canvasSize.height())));
        visible.adjust(kMargin, kMargin, -kMargin, -kMargin);
        QPointF at = rect.topLeft();
        at.setX(std::max(visible.left(), std::min(at.x(), visible.right() - rect.width())));
        at.setY(std::max(visible.top(), std::min(at.y(), visible.bottom() - rect.height())));
        return at;
    }
    return rect.topLeft();
}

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

    // The node moves so that its connected pin sits on the creation point (the pin's place
    // comes from the node's layout, which the canvas will draw it with), and then inside the
    // visible canvas, so a node added near its edge shows whole.
    Node* node = graph.node(nodeId);
    if (!node) return;
    TextMeasure measure;
    NodeLayout layout = layoutNode(*node, measure);
    QPointF at = node->state().position;
    auto row = std::find_if(layout.rows.begin(), layout.rows.end(),
                            [&](const PinRow& r) { return connected && r.ref == *connected; });
    if (row != layout.rows.end()) at = point - row->glyphRect.center();
    at = insideView(context, graph.id(), QRectF(at, layout.size));
    if (at == node->state().position) return;
    context.history().edit(
        "Add " + item.schema->name, [&] { node->setPosition(at); }, step);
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
