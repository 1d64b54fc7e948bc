#pragma once

#include "editor/context/InteractionState.h"

#include <QPointF>
#include <Qt>
#include <cstdint>

namespace lattiscope::editor {

// What lies under the pointer on the canvas. Outside is beyond the canvas's viewport (over a
// sidebar or the tab bar), where the graph is hidden and nothing can be hit.
struct Hit {
    enum class Kind {
        Canvas,
        NodeHeader,
        NodeBody,
        Pin,
        BoxHeader,
        BoxBody,
        ResizeHandle,
        Outside
    };
    Kind kind = Kind::Canvas;
    int64_t id = 0;                        // the node or comment box
    GraphPin pin;                          // Pin
    Qt::Corner corner = Qt::TopLeftCorner; // ResizeHandle
};

// A pointer event as the interaction rules see it.
struct Pointer {
    QPointF window; // window coordinates
    QPointF graph;  // the same point in graph coordinates
    Qt::MouseButton button = Qt::NoButton;
    Qt::KeyboardModifiers modifiers;
    Hit hit;
};

// Ctrl on most keyboards, Command on others.
inline bool ctrlOrCmd(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

inline constexpr double kGridStep = 25;
inline constexpr double kShiftMultiplier = 6;

} // namespace lattiscope::editor
