#pragma once

#include "core/file/ProjectDocument.h"

#include <QByteArray>
#include <map>
#include <memory>

namespace lattiscope {

class Core;
class Graph;
class Node;
class Project;

// Builds a new project for the core from a validated document, apart from the current
// project: a failure (an unknown struct type) leaves nothing behind. A variable value that
// does not fit its type is converted or replaced by the type's default, with a log line.
// Nodes of unknown schemas and resources of unknown types are dropped; connection records
// naming dropped nodes are kept.
std::unique_ptr<Project> readProject(Core& core, const StoredProject& document);
// Parses, validates and reads a project document.
std::unique_ptr<Project> readProjectText(Core& core, const QByteArray& text);

// Reads one graph into a project under the given id.
Graph& readGraph(Core& core, Project& project, const StoredGraph& stored, int64_t id);

// Sets the node's input defaults to the stored ones, each read as its input's type.
void applyDefaults(Node& node, const StoredNode& stored);

enum class NodeIds { Fresh, Keep };

// Reads nodes and comment boxes into an existing graph, with new ids (a paste) or with their
// stored ids (an undo bringing items back), then their connection records with node ids
// translated (ids missing from the table are used as they are). Returns the table from
// stored node id to the id in the graph.
std::map<int64_t, int64_t> readNodes(Core& core, Graph& graph, const std::vector<StoredNode>& nodes,
                                     const std::vector<StoredCommentBox>& boxes,
                                     const std::vector<StoredConnection>& connections,
                                     NodeIds ids = NodeIds::Fresh);

} // namespace lattiscope
