#pragma once

#include "editor/context/GraphViewState.h"

#include <QPointF>
#include <QString>
#include <vector>

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;

// Item edits shared by menus and shortcuts, each one undo step. Items that no longer exist
// are skipped.
void deleteItems(EditorContext& context, Graph& graph, const std::vector<ItemRef>& items,
                 bool withNodesInBoxes);
void moveItems(EditorContext& context, Graph& graph, const std::vector<ItemRef>& items, QPointF by);
void setFolded(EditorContext& context, Graph& graph, const std::vector<ItemRef>& items, bool fold);
// A node's name or a comment box's text; an empty text changes nothing.
void renameItem(EditorContext& context, Graph& graph, ItemRef item, const QString& text);

} // namespace lattiscope::editor
