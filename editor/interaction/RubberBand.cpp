/*
 * Each move rebuilds the rectangle from the press point to the pointer, normalized so dragging up
 * or left works, shows it, and replaces the selection.
 */
#include "editor/interaction/RubberBand.h"

#include "core/graph/Graph.h"
#include "editor/interaction/Selection.h"

namespace lattiscope::editor {

void RubberBand::move(const Pointer& pointer) {
    QRectF rect = QRectF(pressedAt_, pointer.graph).normalized();
    if (show_) show_(rect);
    select(context_, graph_.id(), itemsInRect(context_, graph_, rect));
}

void RubberBand::release() {
    if (show_) show_(std::nullopt);
}

} // namespace lattiscope::editor
