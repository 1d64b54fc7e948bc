/*
 * Keeps nodes whose schema no loaded package provides. makeMissingSchema builds a Base placeholder
 * that records the package name, builds pins only from the graph's stored connections, and throws
 * the not-loaded message if run. keptParts turns a stored node's defaults and properties into two
 * JSON texts, held as string properties. writeKeptParts parses those texts back into the saved
 * record, next to the package and schema id, so the record is written out as it was read.
 * missingSchemas gathers the distinct "Package › Schema" labels across all graphs.
 */
#include "core/schemas/MissingSchema.h"

#include "core/file/ProjectDocument.h"
#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"
#include "core/values/JsonText.h"
#include "core/values/JsonValueType.h"
#include "core/values/JsonWriter.h"

#include <QSet>

namespace lattiscope {

namespace bj = boost::json;

namespace {

// Property ids that keptParts writes and storedPart reads; the two must use the same ids, or the
// kept parts are lost on save.
const QString kDefaults = QStringLiteral("defaultValues");
const QString kProperties = QStringLiteral("properties");

// A ref that resolves to no pin counts as data, not exec.
bool isExec(const Graph& graph, const PinRef& ref) {
    const Pin* pin = graph.resolve(ref);
    return pin && (pin->kind() == PinKind::ExecInput || pin->kind() == PinKind::ExecOutput);
}

// The pins the node's stored connections name, exec or data as their other ends are.
void pinsFromConnections(IOContext& ctx) {
    ctx.dependOnConnections();
    const Graph& graph = ctx.graph();
    const int64_t id = ctx.node().id();
    // The sets give each pin id one pin even when several entries name it. An output is exec if
    // any of its connected inputs is an exec pin; an input is exec if its entry's output is.
    QSet<QString> inputs, outputs;
    for (const auto& entry : graph.connections().entries()) {
        if (entry.output.nodeId == id && !outputs.contains(entry.output.pinId)) {
            outputs.insert(entry.output.pinId);
            bool exec = std::any_of(entry.inputs.begin(), entry.inputs.end(),
                                    [&](const PinRef& input) { return isExec(graph, input); });
            exec ? (void)ctx.io().execOutput(entry.output.pinId)
                 : (void)ctx.io().dataOutput(entry.output.pinId, json::jsonType());
        }
        for (const PinRef& input : entry.inputs) {
            if (input.nodeId != id || inputs.contains(input.pinId)) continue;
            inputs.insert(input.pinId);
            isExec(graph, entry.output) ? (void)ctx.io().execInput(input.pinId)
                                        : (void)ctx.io().dataInput(input.pinId, json::jsonType());
        }
    }
}

// Each key goes through toJsonText; if a key appears twice, the later value overwrites the earlier
// one.
QString asText(const std::vector<std::pair<QString, bj::value>>& members) {
    bj::object object;
    for (const auto& [key, value] : members)
        object[toJsonText(key)] = value;
    return QString::fromStdString(writeJson(object));
}

// Gives an empty object when the property is absent, holds UseDefault, is not a string, fails to
// parse or parses to a non-object, so the record always gets an object.
bj::value storedPart(const Node& node, const QString& part) {
    const PropertyValue* kept = node.state().properties.find(part);
    const Value* value = kept ? std::get_if<Value>(kept) : nullptr;
    if (!value || value->kind() != ValueKind::String) return bj::object();
    // Read as project files are, so a kept number is written back exactly as it was read.
    try {
        bj::value parsed = parseJson(value->toStringValue().toUtf8());
        return parsed.is_object() ? parsed : bj::object();
    } catch (const Error&) {
        return bj::object();
    }
}

QString notLoadedText(const QString& package, const QString& name) {
    return package + " › " + name + " is not loaded here, so this node cannot run";
}

} // namespace

std::unique_ptr<NodeSchema> makeMissingSchema(const QString& package, const QString& name) {
    auto schema = std::make_unique<NodeSchema>();
    schema->name = name;
    schema->kind = SchemaKind::Base;
    schema->missingPackage = package;
    schema->createIO = [](IOContext& ctx) -> std::any {
        pinsFromConnections(ctx);
        return {};
    };
    // Only runNow is set, and every attempt to run throws, carrying the same text that
    // notLoadedHere reports.
    schema->runNow = [package, name](RunArgs&) { throw Error(notLoadedText(package, name)); };
    return schema;
}

std::optional<QString> notLoadedHere(const NodeSchema& schema) {
    if (!schema.missingPackage) return std::nullopt;
    return notLoadedText(*schema.missingPackage, schema.name);
}

PropertyValues keptParts(const StoredNode& stored) {
    PropertyValues parts;
    // Both parts are kept as JSON text in string Values, so they survive as ordinary properties
    // until writeKeptParts reads them.
    parts.set(kDefaults, Value(asText(stored.defaultValues)));
    parts.set(kProperties, Value(asText(stored.properties)));
    return parts;
}

// Precondition: the node's schema has missingPackage set; it is dereferenced without a check.
void writeKeptParts(const Node& node, bj::object& record) {
    const NodeSchema& schema = node.schema();
    record["schema"] = bj::object{{"package", toJsonText(*schema.missingPackage)},
                                  {"id", toJsonText(schema.name)}};
    record["defaultValues"] = storedPart(node, kDefaults);
    record["properties"] = storedPart(node, kProperties);
}

QStringList missingSchemas(const Project& project) {
    QStringList names;
    for (const auto& [graphId, graph] : project.graphs())
        for (const auto& [nodeId, node] : graph->nodes())
            if (const auto& package = node->schema().missingPackage) {
                QString name = *package + " › " + node->schema().name;
                // The linear contains check removes duplicates and keeps the order in which labels
                // are first met.
                if (!names.contains(name)) names << name;
            }
    return names;
}

} // namespace lattiscope
