/*
 * Builds the JSON records ProjectReader reads back. Each function reads the model and returns a
 * boost::json value without changing anything. writeProject nests writeGraph for each graph;
 * writeGraph writes nodes through writeNode, comment boxes, graph variables and connection
 * records. Custom events, custom structs, resources, project variables and the id counters follow.
 * Values go through valueToJson with their type, and types are serialized beside them so the
 * reader can resolve the type first.
 */
#include "core/file/ProjectWriter.h"

#include "core/graph/Project.h"
#include "core/schemas/MissingSchema.h"
#include "core/schemas/Package.h"
#include "core/values/JsonText.h"
#include "core/values/ValueJson.h"

#include <boost/json/array.hpp>

namespace lattiscope {

namespace {

namespace json = boost::json;

json::array point(QPointF p) {
    // Positions are written as two-element arrays [x, y].
    return {p.x(), p.y()};
}

json::object variable(const Variable& v) {
    json::object out;
    out["id"] = v.id();
    out["name"] = toJsonText(v.name());
    // The type is written as its own member, so the reader can deserialize it before reading the
    // value.
    out["value"] = valueToJson(v.value(), v.type());
    out["type"] = v.type()->serialize();
    return out;
}

json::array variables(const std::vector<std::unique_ptr<Variable>>& list) {
    json::array out;
    for (const auto& v : list)
        out.push_back(variable(*v));
    return out;
}

json::object customEvent(const CustomEvent& e) {
    json::object out;
    out["id"] = e.id();
    out["name"] = toJsonText(e.name());
    json::array fields;
    for (const auto& f : e.fields())
        fields.push_back(json::object{
            {"id", f.id}, {"name", toJsonText(f.name)}, {"type", f.type->serialize()}});
    out["fields"] = std::move(fields);
    out["fieldIdCounter"] = e.fieldIdCounter();
    return out;
}

json::object customStruct(const CustomStruct& s) {
    json::object out;
    out["id"] = s.id();
    out["name"] = toJsonText(s.name());
    json::array fields;
    for (const auto& f : s.fields())
        fields.push_back(json::object{
            {"name", toJsonText(f.name)}, {"id", toJsonText(f.id)}, {"type", f.type->serialize()}});
    out["fields"] = std::move(fields);
    out["fieldIdCounter"] = s.fieldIdCounter();
    return out;
}

json::object resource(const ResourceType& type, const ResourceEntry& entry) {
    json::array items;
    for (const auto& item : entry.items) {
        json::object i{{"id", item.id}, {"name", toJsonText(item.name)}};
        // A resource type with sources writes each item's source id (null when unset) and no
        // value; one without sources writes the value instead.
        if (type.sources)
            i["sourceId"] =
                item.sourceId ? json::value(toJsonText(*item.sourceId)) : json::value(nullptr);
        else
            i["value"] = valueToJson(item.value, type.type);
        items.push_back(std::move(i));
    }
    json::object entryRecord{{"items", std::move(items)}};
    // The entry's default is written as null when no default id is set.
    entryRecord["default"] = entry.defaultId ? json::value(*entry.defaultId) : json::value(nullptr);
    return json::object{
        {"type", json::object{{"pkg", toJsonText(type.package)}, {"name", toJsonText(type.name)}}},
        {"entry", std::move(entryRecord)}};
}

// Members at their defaults are left out.
json::object writeRunPolicy(const RunPolicy& policy) {
    json::object out;
    // The mode is always written. A lane or key is written when non-empty, cooldownMs and
    // debounceMs when nonzero, and maxWaiting when it differs from kDefaultMaxWaiting; a cooldown
    // of 0, for example, is left out.
    out["mode"] = toJsonText(runModeName(policy.mode));
    if (!policy.lane.isEmpty()) out["lane"] = toJsonText(policy.lane);
    if (policy.cooldownMs) out["cooldownMs"] = policy.cooldownMs;
    if (policy.debounceMs) out["debounceMs"] = policy.debounceMs;
    if (policy.maxWaiting != kDefaultMaxWaiting) out["maxWaiting"] = policy.maxWaiting;
    if (!policy.key.isEmpty()) out["key"] = toJsonText(policy.key);
    return out;
}

} // namespace

json::object writeNode(const Node& node) {
    const NodeState& state = node.state();
    json::object out;
    out["id"] = node.id();
    out["name"] = toJsonText(state.name);
    out["position"] = point(state.position);
    const NodeSchema& schema = node.schema();
    out["schema"] =
        json::object{{"package", toJsonText(schema.package ? schema.package->name() : QString())},
                     {"id", toJsonText(schema.name)}};
    json::object defaults;
    // Every DataInput gets an entry. An absent default is written as null, which storedValue reads
    // back as an empty Value.
    for (const auto& pin : state.inputs)
        if (auto* input = pinAs<DataInput>(pin.get()))
            defaults[toJsonText(input->id())] =
                input->defaultValue().isAbsent()
                    ? json::value(nullptr)
                    : valueToJson(input->defaultValue(), input->type());
    out["defaultValues"] = std::move(defaults);
    json::object properties;
    for (const auto& [id, stored] : state.properties.entries()) {
        // UseDefault becomes an object, the shape storedProperties takes as the UseDefault marker.
        if (std::holds_alternative<UseDefault>(stored)) {
            properties[toJsonText(id)] = json::object{{"default", true}};
            continue;
        }
        const Value& value = std::get<Value>(stored);
        // Absent values are left out, so the reader finds no entry for that property.
        if (value.isAbsent()) continue;
        const PropertyDecl* decl = schema.property(id);
        // A property the schema does not declare is written without a type.
        properties[toJsonText(id)] = valueToJson(value, decl ? decl->type : nullptr);
    }
    out["properties"] = std::move(properties);
    out["foldPins"] = state.foldPins;
    // Only when set: files of nodes that never had one stay as older versions wrote them.
    if (!state.runPolicy.isDefault()) out["runPolicy"] = writeRunPolicy(state.runPolicy);
    // Placeholder nodes also carry the parts they were read with.
    if (schema.missingPackage) writeKeptParts(node, out);
    return out;
}

json::object writeCommentBox(const CommentBox& box) {
    json::object out;
    out["id"] = box.id;
    out["position"] = point(box.position);
    // Size is written as an object {x, y}, while position is an array.
    out["size"] = json::object{{"x", box.size.width()}, {"y", box.size.height()}};
    out["text"] = toJsonText(box.text);
    out["tint"] = toJsonText(box.tint);
    return out;
}

json::object writeConnection(const PinRef& output, const PinRef& input) {
    return json::object{
        {"from", json::object{{"node", output.nodeId}, {"output", toJsonText(output.pinId)}}},
        {"to", json::object{{"node", input.nodeId}, {"input", toJsonText(input.pinId)}}}};
}

// One record per output-input pair: an output connected to three inputs gives three records, in
// table order.
json::array writeConnections(const Graph& graph) {
    json::array out;
    for (const auto& entry : graph.connections().entries())
        for (const auto& input : entry.inputs)
            out.push_back(writeConnection(entry.output, input));
    return out;
}

json::object writeGraph(const Graph& graph) {
    json::object out;
    out["id"] = graph.id();
    out["name"] = toJsonText(graph.name());
    out["nodeIdCounter"] = graph.idCounter();
    json::object nodes;
    nodes.reserve(graph.nodes().size());
    for (const auto& [id, node] : graph.nodes())
        nodes[std::to_string(id)] = writeNode(*node);
    out["nodes"] = std::move(nodes);
    json::array boxes;
    for (const auto& [id, box] : graph.commentBoxes())
        boxes.push_back(writeCommentBox(box));
    out["commentBoxes"] = std::move(boxes);
    out["variables"] = variables(graph.variables());
    out["connections"] = writeConnections(graph);
    return out;
}

json::object writeProject(const Project& project) {
    auto counters = project.counters();
    json::object out;
    out["name"] = toJsonText(project.name);
    out["graphIdCounter"] = counters.graph;
    json::array graphs;
    for (const auto& [id, graph] : project.graphs())
        graphs.push_back(writeGraph(*graph));
    out["graphs"] = std::move(graphs);
    out["customEventIdCounter"] = counters.customEvent;
    json::array events;
    for (const auto& [id, e] : project.customEvents())
        events.push_back(customEvent(*e));
    out["customEvents"] = std::move(events);
    out["customTypeIdCounter"] = counters.customType;
    json::array structs;
    for (const auto& [id, s] : project.customStructs())
        structs.push_back(customStruct(*s));
    out["customStructs"] = std::move(structs);
    out["counter"] = counters.id;
    json::array resources;
    for (const auto& [type, entry] : project.resources())
        resources.push_back(resource(*type, entry));
    out["resources"] = std::move(resources);
    out["variables"] = variables(project.variables());
    return out;
}

QString projectNameFromPath(const QString& path) {
    // With no '/' in the path, lastIndexOf gives -1 and mid(0) keeps the whole path. A file name
    // starting with '.' gives an empty name.
    QString file = path.mid(path.lastIndexOf('/') + 1);
    return file.left(file.indexOf('.'));
}

} // namespace lattiscope
