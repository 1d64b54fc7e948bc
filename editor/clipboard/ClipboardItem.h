#pragma once

#include "core/file/ProjectDocument.h"

#include <QString>
#include <boost/json/object.hpp>
#include <optional>
#include <variant>
#include <vector>

namespace lattiscope::editor {

// Parts of a graph as pasted: positions relative to an origin, connections by the records'
// node ids. A single node or comment box is pasted as a selection of itself.
struct SelectionItem {
    StoredPoint origin;
    std::vector<StoredNode> nodes;
    std::vector<StoredCommentBox> commentBoxes;
    std::vector<StoredConnection> connections;
};
struct GraphItem {
    StoredGraph graph;
};
struct ProjectItem {
    StoredProject project;
};
using ClipboardItem = std::variant<SelectionItem, GraphItem, ProjectItem>;

// The clipboard text of an item: compact JSON, with every character above U+00FF written as
// a \u escape (pairs beyond the Basic Multilingual Plane) so the text stays within the one
// byte per character the format allows, then Base64.
QString encodeClipboardItem(const boost::json::object& item);

// Reads clipboard text back into an item: Base64, one character per byte, JSON, then every
// record's validation. Fails with an Error saying what was wrong.
ClipboardItem decodeClipboardItem(const QString& text);

} // namespace lattiscope::editor
