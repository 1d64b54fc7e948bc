#pragma once

#include "editor/context/InteractionState.h"
#include "editor/schemamenu/SchemaMenuModel.h"

#include <QPointF>

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;

// The graph point where the menu adds: its window position seen through the graph's tab.
QPointF creationPoint(EditorContext& context, const MenuRequest& menu);

// The pin the open menu suggests for: the dragged pin or the connection-assign mode's pin.
std::optional<GraphPin> menuSuggestionPin(const InteractionState& state);

// Adds a node of the item's schema at the creation point, connects it to the suggestion
// pin through the item's fitting pin, selects it, and moves it so the connected pin lands
// on the creation point. One undo step.
void chooseSchema(EditorContext& context, Graph& graph, const SchemaMenuItem& item);

// Adds a 400 × 200 comment box at the creation point and selects it.
void addCommentBox(EditorContext& context, Graph& graph);

} // namespace lattiscope::editor
