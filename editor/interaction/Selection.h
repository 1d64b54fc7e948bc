#pragma once

#include "editor/context/GraphViewState.h"

#include <QRectF>
#include <set>
#include <vector>

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;

// The tab's selection of the graph, and replacing it.
std::vector<ItemRef> selectionOf(EditorContext& context, int64_t graphId);
void select(EditorContext& context, int64_t graphId, std::vector<ItemRef> items);

// Nodes (in graph order) and then comment boxes wholly inside the rectangle; nodes that
// are not drawn have no size and are left out.
std::vector<ItemRef> itemsInRect(EditorContext& context, Graph& graph, const QRectF& rect);

// Node ids wholly inside a comment box.
std::vector<int64_t> nodesInBox(EditorContext& context, Graph& graph, int64_t boxId);

} // namespace lattiscope::editor
