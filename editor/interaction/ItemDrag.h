#pragma once

#include "editor/context/GraphViewState.h"
#include "editor/interaction/Pointer.h"

#include <map>
#include <memory>

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;

// A press on a node's or comment box's header, until its release: selects, then drags the
// selection (and nodes inside selected comment boxes) by the grid-snapped displacement.
class ItemDrag {
public:
    // Applies the press. Returns nothing when the press only selected the item: with an
    // empty selection the first press never drags.
    static std::unique_ptr<ItemDrag> press(EditorContext& context, Graph& graph, ItemRef item,
                                           const Pointer& pointer);
    void move(const Pointer& pointer);
    void release(const Pointer& pointer);

private:
    ItemDrag(EditorContext& context, Graph& graph, ItemRef item)
        : context_(context), graph_(graph), item_(item) {}

    EditorContext& context_;
    Graph& graph_;
    ItemRef item_;
    bool wasSelected_ = false;
    bool ctrl_ = false;
    bool moved_ = false;
    QPointF pressedAt_;
    std::map<int64_t, QPointF> nodeStarts_, boxStarts_;
};

} // namespace lattiscope::editor
