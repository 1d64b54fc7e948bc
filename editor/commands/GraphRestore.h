#pragma once

#include "core/graph/ProjectJournal.h"

namespace lattiscope {
class Core;
class Graph;
} // namespace lattiscope

namespace lattiscope::editor {

// Makes the graph's items match the records, as one change: nodes whose stored data and
// settings are unchanged are moved, renamed or folded in place; others are made again with
// their ids. Throws the reader's error when a record cannot be read.
void restoreGraph(Core& core, Graph& graph, const GraphItems& items);

} // namespace lattiscope::editor
