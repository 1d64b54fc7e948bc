#pragma once

#include "editor/context/EditorContext.h"

namespace lattiscope::editor {

// The pin is hovered, or is the pin a connection is being made from.
bool pinIsActive(const EditorContext& context, const GraphPin& pin);

// While a connection is being made, pins that could not take it are drawn faded.
bool pinIsDimmed(const InteractionState& state, const Graph& graph, const Pin& pin);

} // namespace lattiscope::editor
