#pragma once

#include "core/engine/Subscription.h"
#include "core/engine/Task.h"
#include "core/schemas/Property.h"
#include "core/values/Error.h"

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace lattiscope {

class Graph;
class IOContext;
class Node;
class NodeContext;
class Package;

enum class SchemaKind { Exec, Pure, Base, Event };

// What a node's run receives.
struct RunArgs {
    NodeContext& ctx;
    const std::any& io; // what createIO returned
    const std::vector<PropertyDecl>& properties;
    Graph& graph;
    const Value& data; // the event's data, for event runs (absent for others)
};

// The custom part createIO returned, as the type the schema built it with: the one checked
// look at it, so a run that expects another shape fails with a message instead of reading
// the wrong thing.
template <typename T> const T& nodeIO(const RunArgs& args) {
    if (const T* io = std::any_cast<T>(&args.io)) return *io;
    throw Error("The node's pins are not of the shape its run expects");
}

// Starts listening for one event node; each emission starts a run with its data. Listening
// ends with the returned subscription.
using EmitFn = std::function<void(Value data)>;
using ListenerFn = std::function<Subscription(Node& node, EmitFn emit)>;
// An event schema's event name, fixed or computed from the node (nothing: not bound).
using EventNameFn = std::function<std::optional<QString>(Node& node)>;

// One node kind a package declares.
class NodeSchema {
public:
    QString name;
    // What the node does and which errors it raises, in the user's words (the editor's help,
    // the node reference).
    QString description;
    // What each data pin carries, by pin id. Schemas of fixed pins fill it from their pin
    // declarations; pins built from properties or wildcards may have none.
    std::map<QString, QString> pinDescriptions;
    // Absent for schemas bound to a package event by name.
    std::optional<SchemaKind> kind;
    std::vector<PropertyDecl> properties;
    // Builds the node's pins; its result (the custom part) is handed to the node's runs.
    std::function<std::any(IOContext&)> createIO;
    // Performs the node. Nodes that never wait give `runNow` instead, which spares a
    // coroutine per step.
    std::function<Task<void>(RunArgs&)> run;
    std::function<void(RunArgs&)> runNow;
    // Kind "event" only.
    ListenerFn createListener;
    // Event schemas only: the event name, fixed or computed.
    std::variant<std::monostate, QString, EventNameFn> event;
    // Event schemas only: the record of the outputs' values by pin id an event's data gives,
    // when the data has another shape (without it, the data is that record).
    std::function<Record(const Value& data)> eventRecord;
    const Package* package = nullptr;
    // Set on the placeholder for a schema no loaded package has: the package its nodes were
    // stored with.
    std::optional<QString> missingPackage;
    // The node reaches outside the program: it sends, switches, presses, plays, writes or
    // costs money. A rehearsal holds it back and says what it would have done.
    bool actsOnWorld = false;

    bool isEventNode() const { return !kind || *kind == SchemaKind::Event; }
    // The pin's description, empty when it has none.
    QString pinDescription(const QString& pinId) const {
        auto found = pinDescriptions.find(pinId);
        return found == pinDescriptions.end() ? QString() : found->second;
    }
    const PropertyDecl* property(const QString& id) const {
        for (const auto& p : properties)
            if (p.id == id) return &p;
        return nullptr;
    }
};

// The schema with its description; for schemas made by a helper in one expression.
inline NodeSchema described(NodeSchema schema, QString description) {
    schema.description = std::move(description);
    return schema;
}

} // namespace lattiscope
