/*
 * Turns one canvas's pointer events into edits, depending on what lies under the pointer. Pin hits
 * go to the PinGesture, header presses may start an ItemDrag, resize handles a BoxResize and
 * empty-area presses a RubberBand. Each gesture is held until release hands it the final event and
 * drops it. move forwards to every gesture and the pin gesture. release lets the pin gesture claim
 * the event first. Right-button releases and Escape change the interaction state that the context
 * holds.
 */
#include "editor/interaction/InteractionController.h"

#include "core/graph/Graph.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/Selection.h"

namespace lattiscope::editor {

using Kind = Hit::Kind;
using Status = InteractionState::Status;

InteractionController::InteractionController(EditorContext& context, Graph& graph,
                                             InteractionHooks hooks)
    : context_(context), graph_(graph), hooks_(std::move(hooks)), pins_(context, graph) {}

bool InteractionController::press(const Pointer& pointer) {
    const Hit& hit = pointer.hit;
    switch (hit.kind) {
    case Kind::Pin:
        pins_.press(hit.pin, pointer.modifiers);
        return true;
    case Kind::NodeHeader:
    case Kind::BoxHeader: {
        ItemRef item{hit.kind == Kind::NodeHeader ? ItemRef::Type::Node : ItemRef::Type::CommentBox,
                     hit.id};
        if (pointer.button == Qt::RightButton) {
            // A right-click replaces the selection with the item before its menu opens.
            select(context_, graph_.id(), {item});
            if (hooks_.openContextMenu) hooks_.openContextMenu(hit, pointer.window);
            return true;
        }
        if (pointer.button == Qt::LeftButton)
            drag_ = ItemDrag::press(context_, graph_, item, pointer);
        return true; // other buttons are taken and do nothing
    }
    case Kind::ResizeHandle:
        if (pointer.button == Qt::LeftButton)
            resize_ = std::make_unique<BoxResize>(context_, graph_, hit.id, hit.corner);
        return true;
    case Kind::Canvas:
    case Kind::NodeBody:
    case Kind::BoxBody:
        if (pointer.button != Qt::LeftButton) return false;
        // Clears the selection, ends pin modes and the menu, starts a selection rectangle.
        select(context_, graph_.id(), {});
        context_.setState(InteractionState::idle());
        band_ =
            std::make_unique<RubberBand>(context_, graph_, pointer.graph, hooks_.showSelectionRect);
        // Returns false even after starting a band, so the caller treats this as a press on the
        // empty canvas.
        return false;
    case Kind::Outside: // presses start inside the viewport
        return false;
    }
    return false;
}

void InteractionController::move(const Pointer& pointer) {
    pins_.move();
    if (drag_) drag_->move(pointer);
    if (band_) band_->move(pointer);
    if (resize_) resize_->move(pointer);
}

void InteractionController::release(const Pointer& pointer) {
    if (pins_.release(pointer)) return;
    // std::exchange empties each member before its release runs, so the gesture is destroyed as
    // soon as release returns.
    if (drag_) std::exchange(drag_, nullptr)->release(pointer);
    if (band_) std::exchange(band_, nullptr)->release();
    if (resize_) std::exchange(resize_, nullptr)->release();
}

void InteractionController::doubleClick(const Pointer& pointer) {
    const Hit& hit = pointer.hit;
    if (hit.kind == Kind::Pin) return pins_.doubleClick(hit.pin);
    // A node header renames unless Ctrl/Cmd is held, and a box header unless Shift is held.
    bool renames = (hit.kind == Kind::NodeHeader && !ctrlOrCmd(pointer.modifiers)) ||
                   (hit.kind == Kind::BoxHeader && !(pointer.modifiers & Qt::ShiftModifier));
    if (renames && hooks_.startRename) hooks_.startRename(hit);
}

void InteractionController::contextRelease(QPointF window) {
    InteractionState state = context_.state();
    MenuRequest menu{window, graph_.id()};
    // In the assign mode the menu opens as a sub-state that keeps the pin. Any other state, a pin
    // drag included, is replaced by a fresh SchemaMenuOpen state.
    if (state.status == Status::ConnectionAssignMode) {
        state.pinStatus = InteractionState::PinStatus::SchemaMenuOpen;
        state.menu = menu;
        context_.setState(state);
        return;
    }
    InteractionState open;
    open.status = Status::SchemaMenuOpen;
    open.menu = menu;
    context_.setState(open);
}

bool InteractionController::cancel() {
    // The pin gesture gets Escape first. Otherwise only an open schema menu closes, and false lets
    // the key pass on.
    if (pins_.cancel()) return true;
    if (context_.state().status != Status::SchemaMenuOpen) return false;
    context_.setState(InteractionState::idle());
    return true;
}

} // namespace lattiscope::editor
