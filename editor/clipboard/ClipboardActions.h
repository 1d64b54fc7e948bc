#pragma once

#include "editor/clipboard/ClipboardItem.h"

#include <QPointF>

namespace lattiscope {
class Core;
class Graph;
} // namespace lattiscope

namespace lattiscope::editor {

class EditorContext;

// The "selection" item of the shown tab's selection: the selected nodes, the comment boxes
// with the nodes wholly inside them, and the connections among the copied nodes. `count` is
// the number of node and comment box records. Nothing without an open tab.
struct CopiedSelection {
    boost::json::object item;
    int count = 0;
};
std::optional<CopiedSelection> copySelection(EditorContext& context);

// The "graph" item of a graph.
boost::json::object graphItem(const Graph& graph);

// Adds the selection's items with fresh ids, placed relative to `target` (a graph point) as
// they were to the origin, as one undo step. A node of an unknown schema stops the paste:
// the nodes before it stay, no comment box or connection is added. Fails with the error.
void pasteSelection(EditorContext& context, Graph& graph, const SelectionItem& selection,
                    QPointF target);

// Adds the graph to the current project under a new id.
void pasteGraph(Core& core, const StoredGraph& graph);

// Makes the project the core's current project, as loading a file does.
void pasteProject(Core& core, const StoredProject& project);

} // namespace lattiscope::editor
