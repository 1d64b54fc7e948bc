#pragma once

#include <QString>
#include <boost/json/object.hpp>

namespace lattiscope {

class Graph;
class Node;
class Project;
struct PinRef;
struct CommentBox;

// The project document and its records, members in their fixed order. Write the result with
// writeJson: compact for the autosave, indented for files.
boost::json::object writeProject(const Project& project);
boost::json::object writeGraph(const Graph& graph);
boost::json::object writeNode(const Node& node);
boost::json::object writeCommentBox(const CommentBox& box);
boost::json::object writeConnection(const PinRef& output, const PinRef& input);
// One record per input of every entry of the graph's table, in table order.
boost::json::array writeConnections(const Graph& graph);

// The project name a saved file gives: the file name up to its first "."
// ("/home/user/stream.backup.json" gives "stream"); empty when there is none.
QString projectNameFromPath(const QString& path);

} // namespace lattiscope
