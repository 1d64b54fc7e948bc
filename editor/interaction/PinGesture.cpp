/*
 * Runs the pin part of the editor's interaction state. A press enters PinDragMode awaiting
 * confirmation or, with Ctrl/Cmd on a data output or exec input, ConnectionAssignMode. Leaving the
 * pin (or moving after leaving it) turns the drag into DraggingPin. Release then connects, goes
 * idle or opens the schema menu. State is read from the EditorContext and written back as whole
 * InteractionState values. leftPin_ is the only local state and records that the pointer has left
 * the pressed pin during the current drag. Each connect and disconnect is one history edit.
 */
#include "editor/interaction/PinGesture.h"

#include "core/graph/Graph.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/Selection.h"

namespace lattiscope::editor {

using Status = InteractionState::Status;
using PinStatus = InteractionState::PinStatus;

bool PinGesture::connectable(const GraphPin& a, const GraphPin& b) const {
    Pin* pa = resolve(graph_, a);
    Pin* pb = resolve(graph_, b);
    // Two inputs or two outputs never connect. Otherwise canConnect is asked with the output
    // first, whatever order a and b came in.
    if (!pa || !pb || pa->isInput() == pb->isInput()) return false;
    return pa->isInput() ? graph_.canConnect(*pb, *pa) : graph_.canConnect(*pa, *pb);
}

void PinGesture::connect(EditorContext& context, Graph& graph, const GraphPin& a,
                         const GraphPin& b) {
    Pin* pa = resolve(graph, a);
    Pin* pb = resolve(graph, b);
    if (!pa || !pb || pa->isInput() == pb->isInput()) return;
    Pin* output = pa->isInput() ? pb : pa;
    Pin* input = pa->isInput() ? pa : pb;
    context.history().edit("Connect", [&] { graph.connectPins(*output, *input); });
}

void PinGesture::press(const GraphPin& pin, Qt::KeyboardModifiers modifiers) {
    const InteractionState& state = context_.state();
    if (state.status == Status::ConnectionAssignMode) {
        // In assign mode a press on any pin connects it to the pin that opened the mode. The state
        // is not changed, so further pins can be connected the same way.
        connect(context_, graph_, pin, *state.pin);
        return;
    }
    if (state.status != Status::Idle) return;
    Pin* target = resolve(graph_, pin);
    if (!target) return;
    InteractionState next;
    next.pin = pin;
    // Only these two pin kinds may open assign mode. Any other kind, or a press without Ctrl/Cmd,
    // starts a drag.
    bool multi = target->kind() == PinKind::DataOutput || target->kind() == PinKind::ExecInput;
    if (ctrlOrCmd(modifiers) && multi) {
        next.status = Status::ConnectionAssignMode;
        next.pinStatus = PinStatus::Active;
    } else {
        next.status = Status::PinDragMode;
        next.pinStatus = PinStatus::AwaitingDragConfirmation;
        // Cleared on every new press so a flag left from an earlier drag cannot confirm this one.
        leftPin_ = false;
    }
    context_.setState(next);
}

void PinGesture::enter(const GraphPin& pin) {
    const InteractionState& state = context_.state();
    bool dragging = state.status == Status::PinDragMode;
    // Coming back onto the pressed pin mid-drag returns the status to awaiting confirmation.
    if (dragging && *state.pin == pin && state.pinStatus == PinStatus::DraggingPin) {
        InteractionState next = state;
        next.pinStatus = PinStatus::AwaitingDragConfirmation;
        leftPin_ = false;
        context_.setState(next);
    }
    // During a drag only a pin the dragged one could connect to is highlighted.
    if (!dragging || *state.pin == pin || connectable(*state.pin, pin))
        context_.setHoveringPin(pin);
}

void PinGesture::leave(const GraphPin& pin) {
    const InteractionState& state = context_.state();
    if (state.status == Status::PinDragMode && *state.pin == pin &&
        state.pinStatus == PinStatus::AwaitingDragConfirmation) {
        InteractionState next = state;
        next.pinStatus = PinStatus::DraggingPin;
        leftPin_ = true;
        context_.setState(next);
    }
    if (context_.hoveringPin() == pin) context_.setHoveringPin(std::nullopt);
}

void PinGesture::move() {
    const InteractionState& state = context_.state();
    // Promotes to DraggingPin only when the pointer has already left the pressed pin while the
    // status still reads AwaitingDragConfirmation.
    if (leftPin_ && state.status == Status::PinDragMode &&
        state.pinStatus == PinStatus::AwaitingDragConfirmation) {
        InteractionState next = state;
        next.pinStatus = PinStatus::DraggingPin;
        context_.setState(next);
    }
}

bool PinGesture::release(const Pointer& pointer) {
    // This is a copy, so the pressed pin and status read below stay those of the drag while the
    // context's state is replaced.
    const InteractionState state = context_.state();
    if (state.status != Status::PinDragMode) return false;
    const Hit& hit = pointer.hit;
    if (hit.kind == Hit::Kind::Pin) {
        // Releasing on the pressed pin itself connects nothing, but the drag still ends and is
        // consumed.
        if (hit.pin != *state.pin) {
            context_.setHoveringPin(hit.pin);
            connect(context_, graph_, *state.pin, hit.pin);
        }
        context_.setState(InteractionState::idle());
        leftPin_ = false;
        return true;
    }
    if (state.pinStatus == PinStatus::AwaitingDragConfirmation) {
        context_.setState(InteractionState::idle()); // a click on a pin does nothing
        return true;
    }
    // Any other pin status, such as an already open schema menu, is reported as not concerning the
    // drag.
    if (state.pinStatus != PinStatus::DraggingPin) return false;
    bool onNode = hit.kind == Hit::Kind::NodeHeader || hit.kind == Hit::Kind::NodeBody;
    if (onNode || hit.kind == Hit::Kind::Outside) {
        // On a node, or beyond the canvas where the user sees no pin: nothing to connect.
        context_.setState(InteractionState::idle());
    } else {
        // Dropped on the empty canvas, whichever button dragged: the schema menu offers
        // nodes to connect to.
        InteractionState next = state;
        next.pinStatus = PinStatus::SchemaMenuOpen;
        // The menu opens at the release point in window coordinates, for this graph. The state
        // stays in PinDragMode and keeps the dragged pin while the menu is open.
        next.menu = MenuRequest{pointer.window, graph_.id()};
        context_.setState(next);
    }
    leftPin_ = false;
    return true;
}

void PinGesture::doubleClick(const GraphPin& ref) {
    // Disconnecting only happens from the idle state, as one Disconnect undo step.
    if (!context_.state().isIdle()) return;
    Pin* pin = resolve(graph_, ref);
    if (!pin) return;
    context_.history().edit("Disconnect", [&] { graph_.disconnectPin(*pin); });
}

bool PinGesture::cancel() {
    Status status = context_.state().status;
    // Returns false for any other status, so the caller can try its other ways of cancelling.
    if (status != Status::PinDragMode && status != Status::ConnectionAssignMode) return false;
    context_.setState(InteractionState::idle());
    leftPin_ = false;
    return true;
}

} // namespace lattiscope::editor
