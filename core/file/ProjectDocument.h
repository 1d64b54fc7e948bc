#pragma once

#include "core/runs/RunPolicy.h"
#include "core/schemas/Property.h"

#include <QString>
#include <boost/json/value.hpp>
#include <optional>
#include <vector>

namespace lattiscope {

// The project document in normalised form: ids converted to numbers, positions as x, y,
// defaults of missing members filled in. Types and values stay JSON until they can be
// resolved against the project being built.

struct StoredPoint {
    double x = 0, y = 0;
};

struct StoredNode {
    int64_t id = 0; // the member key under "nodes"
    QString name;
    StoredPoint position;
    QString package;
    QString schema;
    std::vector<std::pair<QString, boost::json::value>> defaultValues;
    std::vector<std::pair<QString, boost::json::value>> properties; // {"default": true} kept
    bool foldPins = false;
    RunPolicy runPolicy;
};

struct StoredCommentBox {
    std::optional<int64_t> id;
    StoredPoint position;
    StoredPoint size;
    QString text;
    QString tint = "#FFF";
};

struct StoredConnection {
    int64_t fromNode = 0;
    QString output;
    int64_t toNode = 0;
    QString input;
};

struct StoredVariable {
    int64_t id = 0;
    QString name;
    boost::json::value value;
    boost::json::value type;
};

struct StoredGraph {
    int64_t id = 0;
    QString name;
    int64_t nodeIdCounter = 0;
    std::vector<StoredNode> nodes;
    std::vector<StoredCommentBox> commentBoxes;
    std::vector<StoredVariable> variables;
    std::vector<StoredConnection> connections;
};

struct StoredEventField {
    int64_t id = 0;
    QString name;
    boost::json::value type;
};

struct StoredCustomEvent {
    int64_t id = 0;
    QString name;
    std::vector<StoredEventField> fields;
    int64_t fieldIdCounter = 0;
};

struct StoredStructField {
    QString id;
    QString name;
    boost::json::value type;
};

struct StoredCustomStruct {
    int64_t id = 0;
    QString name;
    std::vector<StoredStructField> fields;
    int64_t fieldIdCounter = 0;
};

struct StoredResourceItem {
    int64_t id = 0;
    QString name;
    std::optional<boost::json::value> value; // value-typed resources
    std::optional<QString> sourceId;         // source-backed resources
};

struct StoredResource {
    QString package;
    QString name;
    std::vector<StoredResourceItem> items;
    std::optional<int64_t> defaultId;
};

struct StoredProject {
    QString name = "New Project";
    int64_t graphIdCounter = 0;
    std::vector<StoredGraph> graphs;
    int64_t customEventIdCounter = 0;
    std::vector<StoredCustomEvent> customEvents;
    int64_t customTypeIdCounter = 0;
    std::vector<StoredCustomStruct> customStructs;
    int64_t counter = 0;
    std::vector<StoredResource> resources;
    std::vector<StoredVariable> variables;
};

// Validation: each fails with an Error naming the member path, e.g.
// "graphs[0].nodes.7.position: expected [x, y] or {x, y}".
StoredProject validateProject(const boost::json::value& document);
StoredGraph validateGraph(const boost::json::value& graph, const QString& path = "graph");
StoredNode validateNode(int64_t id, const boost::json::value& node, const QString& path = "node");
StoredCommentBox validateCommentBox(const boost::json::value& box, const QString& path = "box");
StoredConnection validateConnection(const boost::json::value& connection,
                                    const QString& path = "connection");

// A point written as [x, y] or {x, y}.
StoredPoint validatePoint(const boost::json::value& point, const QString& path = "point");

// Parses text into a document; fails with the parser's message. The document's values share
// one arena that lives as long as any of them: convert what is kept rather than hold parts.
boost::json::value parseJson(const QByteArray& text);

} // namespace lattiscope
