/*
 * Turns clipboard items into text and back. Encoding writes the JSON, escapes characters above
 * U+00FF and Base64-encodes the Latin-1 bytes. Decoding reverses those steps, then dispatches on
 * the item's "type" and validates each record, building a SelectionItem for node, comment box and
 * selection items, or else a GraphItem or ProjectItem.
 */
#include "editor/clipboard/ClipboardItem.h"

#include "core/values/Error.h"
#include "core/values/JsonWriter.h"

#include <QByteArray>

namespace lattiscope::editor {

namespace json = boost::json;

namespace {

QString latin1Safe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() <= 0xFF) {
            out += c;
            continue;
        }
        // Such characters only occur inside JSON strings, where an escape means the same.
        out += QString("\\u%1").arg(c.unicode(), 4, 16, QChar('0'));
    }
    return out;
}

// A missing key fails with the key in the message, as in "clipboard item: nodes: missing".
const json::value& member(const json::object& item, const char* key) {
    const json::value* value = item.if_contains(key);
    if (!value) throw Error(QString("clipboard item: ") + key + ": missing");
    return *value;
}

const json::array& listOf(const json::object& item, const char* key) {
    const json::value& value = member(item, key);
    if (!value.is_array()) throw Error(QString("clipboard item: ") + key + ": expected a list");
    return value.get_array();
}

std::vector<StoredNode> nodesOf(const json::array& records, const char* key) {
    std::vector<StoredNode> nodes;
    for (size_t i = 0; i < records.size(); ++i) {
        QString path = QString(key) + "[" + QString::number(i) + "]";
        // Each record must be an object with an integer "id" before validateNode sees it; errors
        // name the record, as in "nodes[2].id".
        const json::object* record = records[i].if_object();
        const json::value* id = record ? record->if_contains("id") : nullptr;
        if (!id || !id->is_int64()) throw Error(path + ".id: expected an integer");
        nodes.push_back(validateNode(id->get_int64(), records[i], path));
    }
    return nodes;
}

std::vector<StoredConnection> connectionsOf(const json::array& records) {
    std::vector<StoredConnection> connections;
    for (size_t i = 0; i < records.size(); ++i)
        connections.push_back(
            validateConnection(records[i], "connections[" + QString::number(i) + "]"));
    return connections;
}

} // namespace

QString encodeClipboardItem(const json::object& item) {
    QString text = latin1Safe(QString::fromStdString(writeJson(item)));
    // After the escapes every character fits one Latin-1 byte, so toLatin1 drops nothing.
    return QString::fromLatin1(text.toLatin1().toBase64());
}

ClipboardItem decodeClipboardItem(const QString& text) {
    // Surrounding whitespace is trimmed off; any other character outside the Base64 alphabet fails
    // the decode.
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw Error("clipboard text is not Base64");
    // One character per byte, as written.
    json::value document = parseJson(QString::fromLatin1(*decoded).toUtf8());
    const json::object* item = document.if_object();
    if (!item) throw Error("clipboard item: expected an object");
    const json::value& type = member(*item, "type");
    if (type == "node") {
        // A single node goes through nodesOf for the same id checks and is its own origin, so it
        // lands at the paste target.
        StoredNode node = nodesOf(json::array{member(*item, "node")}, "node").front();
        return SelectionItem{node.position, {node}, {}, {}};
    }
    if (type == "commentBox") {
        // A comment box is the origin for itself and for the nodes and connections stored with it.
        StoredCommentBox box = validateCommentBox(member(*item, "commentBox"), "commentBox");
        return SelectionItem{box.position,
                             nodesOf(listOf(*item, "nodes"), "nodes"),
                             {box},
                             connectionsOf(listOf(*item, "connections"))};
    }
    if (type == "selection") {
        SelectionItem selection;
        selection.origin = validatePoint(member(*item, "origin"), "origin");
        selection.nodes = nodesOf(listOf(*item, "nodes"), "nodes");
        const json::array& boxes = listOf(*item, "commentBoxes");
        for (size_t i = 0; i < boxes.size(); ++i)
            selection.commentBoxes.push_back(
                validateCommentBox(boxes[i], "commentBoxes[" + QString::number(i) + "]"));
        selection.connections = connectionsOf(listOf(*item, "connections"));
        return selection;
    }
    if (type == "graph") return GraphItem{validateGraph(member(*item, "graph"), "graph")};
    if (type == "project") return ProjectItem{validateProject(member(*item, "project"))};
    // Any other "type" value, including one that is not a string, fails here.
    throw Error("clipboard item: unknown type");
}

} // namespace lattiscope::editor
