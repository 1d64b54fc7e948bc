#pragma once

#include "core/CommentBox.h"
#include "core/ConnectionTable.h"

#include <boost/json/object.hpp>
#include <map>
#include <optional>
#include <set>

namespace lattiscope {
class Core;
class Graph;
} // namespace lattiscope

namespace lattiscope::editor {

// The items an edit may change: node and comment box ids of one graph.
struct EditScope {
    std::set<int64_t> nodes;
    std::set<int64_t> boxes;
};

// The state of chosen items of one graph and of the connection entries an edit changed, as
// records: what an undo or redo puts back. An item that did not exist is recorded as absent.
struct GraphMemento {
    std::map<int64_t, std::optional<boost::json::object>> nodes; // node records
    std::map<int64_t, std::optional<CommentBox>> boxes;
    std::vector<ConnectionTable::Snapshot> connections;
    bool operator==(const GraphMemento&) const = default;
};

// The items of the scope; connections are the caller's, from a journal of the edit. Throws
// the writer's error when a node cannot be recorded.
GraphMemento captureGraph(const Graph& graph, const EditScope& scope);
// The entries of those outputs as they stand now.
std::vector<ConnectionTable::Snapshot>
captureConnections(const Graph& graph, const std::vector<ConnectionTable::Snapshot>& outputs);

// Makes the graph match the memento, as one change: nodes whose stored data and settings
// are unchanged are moved, renamed or folded in place; others are made again with their ids.
void restoreGraph(Core& core, Graph& graph, const GraphMemento& memento);

} // namespace lattiscope::editor
