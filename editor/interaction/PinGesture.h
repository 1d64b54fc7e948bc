#pragma once

#include "editor/interaction/Pointer.h"

#include <optional>

namespace lattiscope {
class Graph;
class Pin;
} // namespace lattiscope

namespace lattiscope::editor {

class EditorContext;

// Pressing, dragging, hovering and releasing pin glyphs, and the connection-assign mode:
// the transitions of the interaction state that concern pins.
class PinGesture {
public:
    PinGesture(EditorContext& context, Graph& graph) : context_(context), graph_(graph) {}

    // A press of any button on a glyph; always consumed.
    void press(const GraphPin& pin, Qt::KeyboardModifiers modifiers);
    void enter(const GraphPin& pin);
    void leave(const GraphPin& pin);
    void move();
    // A release while a pin drag is in progress; returns whether it concerned the drag.
    bool release(const Pointer& pointer);
    void doubleClick(const GraphPin& pin);
    // Escape: ends a pin drag or the connection-assign mode. Returns whether it did.
    bool cancel();

    // Connects the two pins, output first, as one edit; nothing when both face one way.
    static void connect(EditorContext& context, Graph& graph, const GraphPin& a, const GraphPin& b);

private:
    bool connectable(const GraphPin& a, const GraphPin& b) const;

    EditorContext& context_;
    Graph& graph_;
    bool leftPin_ = false;
};

} // namespace lattiscope::editor
