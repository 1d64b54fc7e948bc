/*
 * Reads the editor's interaction state to decide two things: whether a pin is highlighted as
 * active, and whether it is faded because the connection being dragged or assigned could not end
 * on it.
 */
#include "editor/canvas/PinStatus.h"

#include "core/graph/Node.h"

namespace lattiscope::editor {

namespace {
// Only the dragging-pin substate of pin-drag mode counts, besides assign mode.
bool makesConnection(const InteractionState& state) {
    return state.status == InteractionState::Status::ConnectionAssignMode ||
           (state.status == InteractionState::Status::PinDragMode &&
            state.pinStatus == InteractionState::PinStatus::DraggingPin);
}

} // namespace

bool pinIsActive(const EditorContext& context, const GraphPin& pin) {
    // Hovering makes a pin active in any state.
    if (context.hoveringPin() == pin) return true;
    const InteractionState& state = context.state();
    bool pinMode = state.status == InteractionState::Status::PinDragMode ||
                   state.status == InteractionState::Status::ConnectionAssignMode;
    return pinMode && state.pin == pin;
}

bool pinIsDimmed(const InteractionState& state, const Graph& graph, const Pin& pin) {
    // With no source pin there is nothing to compare against, so nothing fades.
    if (!makesConnection(state) || !state.pin) return false;
    const Pin* from = resolve(graph, *state.pin);
    // The pin the connection starts from stays undimmed.
    if (from == &pin) return false;
    // A pin of the same direction cannot be the other end, and neither can anything when the
    // source no longer resolves.
    if (!from || from->isInput() == pin.isInput()) return true;
    // canConnect takes the output first, so the argument order depends on which end the connection
    // starts from.
    return from->isInput() ? !graph.canConnect(pin, *from) : !graph.canConnect(*from, pin);
}

} // namespace lattiscope::editor
