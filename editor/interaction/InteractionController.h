#pragma once

#include "editor/interaction/BoxResize.h"
#include "editor/interaction/ItemDrag.h"
#include "editor/interaction/PinGesture.h"
#include "editor/interaction/RubberBand.h"

#include <functional>
#include <memory>
#include <optional>

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;

// What the controller asks of the canvas around it.
struct InteractionHooks {
    std::function<void(std::optional<QRectF>)> showSelectionRect;
    // A right-click on an item's header: its context menu at the window point.
    std::function<void(const Hit&, QPointF window)> openContextMenu;
    // A double-click on a header without the modifier that prevents it: rename in place.
    std::function<void(const Hit&)> startRename;
};

// The editing rules of one canvas: presses, moves and releases with what lies under the
// pointer, turned into selection changes, interaction states and model edits. Draws nothing.
class InteractionController {
public:
    InteractionController(EditorContext& context, Graph& graph, InteractionHooks hooks);

    // Returns whether the press was taken by an item (else it reached the empty canvas).
    bool press(const Pointer& pointer);
    void move(const Pointer& pointer);
    void release(const Pointer& pointer);
    void doubleClick(const Pointer& pointer);
    void pinEntered(const GraphPin& pin) { pins_.enter(pin); }
    void pinLeft(const GraphPin& pin) { pins_.leave(pin); }
    // A right-button release on the canvas that did not end a pan: the schema menu.
    void contextRelease(QPointF window);
    // Escape.
    bool cancel();

private:
    EditorContext& context_;
    Graph& graph_;
    InteractionHooks hooks_;
    PinGesture pins_;
    std::unique_ptr<ItemDrag> drag_;
    std::unique_ptr<RubberBand> band_;
    std::unique_ptr<BoxResize> resize_;
};

} // namespace lattiscope::editor
