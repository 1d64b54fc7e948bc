#pragma once

#include "editor/context/InteractionState.h"

#include <Qt>
#include <cstdint>

class QGraphicsSceneMouseEvent;

namespace lattiscope::editor {

// Where canvas items report presses and hovers. Selecting, dragging and connecting are
// built on this; each answer says whether the press was taken (otherwise the canvas gets
// it as a press on empty canvas).
class CanvasInteraction {
public:
    virtual ~CanvasInteraction() = default;
    virtual bool nodePressed(int64_t /*nodeId*/, QGraphicsSceneMouseEvent& /*event*/) {
        return false;
    }
    virtual bool pinPressed(const GraphPin& /*pin*/, QGraphicsSceneMouseEvent& /*event*/) {
        return false;
    }
    virtual void pinHoverChanged(const GraphPin& /*pin*/, bool /*hovered*/) {}
    virtual bool commentBoxPressed(int64_t /*boxId*/, QGraphicsSceneMouseEvent& /*event*/) {
        return false;
    }
    virtual bool resizeHandlePressed(int64_t /*boxId*/, Qt::Corner /*corner*/,
                                     QGraphicsSceneMouseEvent& /*event*/) {
        return false;
    }
};

} // namespace lattiscope::editor
