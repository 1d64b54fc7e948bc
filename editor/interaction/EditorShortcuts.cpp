/*
 * Turns a physical key plus modifiers into an editor action. Clipboard, save, load, menu and
 * cancel actions go to the hooks. Undo, redo, sidebar toggles and tab switches go to the context.
 * Arrow, delete and fold keys edit the current tab's selection through editSelection. Each branch
 * returns true only when it acted, so keys it ignores reach the rest of the interface.
 */
#include "editor/interaction/EditorShortcuts.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/ItemOperations.h"
#include "editor/interaction/Pointer.h"
#include "editor/interaction/Selection.h"

namespace lattiscope::editor {

namespace {

bool call(const std::function<bool()>& hook) {
    // An unset hook counts as not handled instead of being called.
    return hook && hook();
}

} // namespace

bool EditorShortcuts::handle(PhysicalKey key, Qt::KeyboardModifiers modifiers) {
    bool ctrl = ctrlOrCmd(modifiers);
    bool shift = modifiers & Qt::ShiftModifier;
    bool alt = modifiers & Qt::AltModifier;
    // Arrow moves go one grid step, or kShiftMultiplier grid steps with Shift held.
    double step = kGridStep * (shift ? kShiftMultiplier : 1);
    switch (key) {
    case PhysicalKey::KeyC:
        return ctrl && call(hooks_.copy);
    case PhysicalKey::KeyV:
        return ctrl && call(hooks_.paste);
    case PhysicalKey::KeyS:
        // Shift is passed on as saveAs: Ctrl/Cmd+S saves and Ctrl/Cmd+Shift+S asks for a file.
        return ctrl && hooks_.save && hooks_.save(shift);
    case PhysicalKey::KeyO:
        // Ctrl/Cmd+Shift+O is left unhandled.
        return ctrl && !shift && call(hooks_.load);
    case PhysicalKey::KeyK:
        return ctrl && shift && call(hooks_.toggleSchemaMenu);
    case PhysicalKey::KeyZ:
    case PhysicalKey::KeyY: {
        // Undo and redo of editor edits: Ctrl/Cmd+Z, Ctrl/Cmd+Shift+Z, Ctrl/Cmd+Y.
        if (!ctrl) return false;
        EditHistory& history = context_.history();
        // Y always redoes, while Z redoes only with Shift.
        bool redo = key == PhysicalKey::KeyY || shift;
        // With nothing to undo or redo the key is not taken, so it passes on.
        if (redo ? !history.canRedo() : !history.canUndo()) return false;
        redo ? history.redo() : history.undo();
        return true;
    }
    case PhysicalKey::KeyB:
    case PhysicalKey::KeyE: {
        if (!ctrl) return false;
        // B toggles the left sidebar and E the right.
        bool left = key == PhysicalKey::KeyB;
        SidebarState state = left ? context_.leftSidebar() : context_.rightSidebar();
        state.open = !state.open;
        left ? context_.setLeftSidebar(state) : context_.setRightSidebar(state);
        return true;
    }
    case PhysicalKey::ArrowLeft:
    case PhysicalKey::ArrowRight:
    case PhysicalKey::ArrowUp:
    case PhysicalKey::ArrowDown: {
        bool horizontal = key == PhysicalKey::ArrowLeft || key == PhysicalKey::ArrowRight;
        int direction = key == PhysicalKey::ArrowLeft || key == PhysicalKey::ArrowUp ? -1 : 1;
        // Only horizontal arrows can switch tabs, and the tab check comes before any move.
        // Vertical arrows always move the selection.
        if (horizontal && switchesTabs(modifiers)) return switchTab(direction);
        QPointF by = horizontal ? QPointF(direction * step, 0) : QPointF(0, direction * step);
        return editSelection([&](Graph& graph, const std::vector<ItemRef>& items) {
            moveItems(context_, graph, items, by);
        });
    }
    case PhysicalKey::Backspace:
    case PhysicalKey::Delete:
        return editSelection([&](Graph& graph, const std::vector<ItemRef>& items) {
            deleteItems(context_, graph, items, ctrl);
        });
    case PhysicalKey::BracketLeft:
    case PhysicalKey::BracketRight:
        // Folding needs Alt together with Shift or Meta. [ passes true and ] passes false to
        // setFolded.
        if (!alt || !(shift || (modifiers & Qt::MetaModifier))) return false;
        return editSelection([&](Graph& graph, const std::vector<ItemRef>& items) {
            setFolded(context_, graph, items, key == PhysicalKey::BracketLeft);
        });
    case PhysicalKey::Escape:
        return call(hooks_.cancel);
    case PhysicalKey::None:
        return false;
    }
    return false;
}

// In the Custom environment, tabs switch with neither Meta nor Shift+Alt held. Elsewhere they need
// Meta, or Shift with Control.
bool EditorShortcuts::switchesTabs(Qt::KeyboardModifiers modifiers) const {
    bool cmd = modifiers & Qt::MetaModifier;
    bool shift = modifiers & Qt::ShiftModifier;
    if (context_.environment() == EditorContext::Environment::Custom)
        return !cmd && !(shift && (modifiers & Qt::AltModifier));
    return cmd || (shift && (modifiers & Qt::ControlModifier));
}

bool EditorShortcuts::switchTab(int step) {
    if (!context_.currentGraphState()) return false;
    int last = int(context_.graphStates().size()) - 1;
    // Clamped, not wrapped: with 3 tabs at index 2, a step of +1 gives clamp(3, 0, 2) = 2. The key
    // is still taken.
    context_.setCurrentGraphIndex(std::clamp(context_.currentGraphIndex() + step, 0, last));
    return true;
}

bool EditorShortcuts::editSelection(
    const std::function<void(Graph&, const std::vector<ItemRef>&)>& change) {
    GraphViewState* view = context_.currentGraphState();
    Graph* graph = context_.currentGraph();
    if (!graph || view->selectedItemIds.empty()) return false;
    // The change gets a copy of the selection, so it can change the view's selection without
    // altering the list it works through.
    change(*graph, std::vector<ItemRef>(view->selectedItemIds));
    return true;
}

} // namespace lattiscope::editor
