/*
 * Checks a parsed project document member by member and copies it into Stored* records. On the
 * first bad member it throws an Error whose text begins with that member's path, as in
 * "graphs[0].nodes.7.position: expected [x, y] or {x, y}". parseJson turns the bytes into a JSON
 * value, then validateProject walks graphs, custom events, structs, resources and variables
 * through small readers that each take a value together with its path. A required member throws
 * when it is absent. An optional member treats null the same as absence, and an absent list reads
 * as empty.
 */
#include "core/ProjectDocument.h"

#include "core/Error.h"

#include <boost/json/parse.hpp>
#include <cmath>

namespace lattiscope {

namespace {

namespace json = boost::json;

QString text(const json::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

[[noreturn]] void fail(const QString& path, const QString& problem) {
    throw Error(path + ": " + problem);
}

// A member of the root is named by its key alone ("name"); deeper members are joined with dots
// ("graphs[0].name").
QString at(const QString& path, const char* key) {
    return path.isEmpty() ? QString(key) : path + "." + key;
}
// "graphs" with index 2 gives "graphs[2]".
QString at(const QString& path, size_t index) {
    return path + "[" + QString::number(index) + "]";
}

const json::object& object(const json::value& v, const QString& path) {
    if (!v.is_object()) fail(path, "expected an object");
    return v.get_object();
}

const json::array& array(const json::value& v, const QString& path) {
    if (!v.is_array()) fail(path, "expected a list");
    return v.get_array();
}

const json::value& required(const json::object& o, const char* key, const QString& path) {
    if (const auto* v = o.if_contains(key)) return *v;
    // The missing member is reported under its own path, e.g. "graphs[0].id: missing".
    fail(at(path, key), "missing");
}

// Null counts as absent here, but required() only checks presence: a null required member passes
// it and is then judged by its own reader.
const json::value* optional(const json::object& o, const char* key) {
    const auto* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
}

QString textOf(const json::value& v, const QString& path) {
    if (!v.is_string()) fail(path, "expected a text");
    return text(v.get_string());
}

bool boolOf(const json::value& v, const QString& path) {
    if (!v.is_bool()) fail(path, "expected true or false");
    return v.get_bool();
}

std::optional<int64_t> wholeNumber(double d) {
    // Only finite values with no fraction and a magnitude of at most 2^53 pass, since every whole
    // double in that range is exact; 3.0 gives 3, while 3.5 and 1e300 give none.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return int64_t(d);
}

// An id: a whole number, or a text holding one ("3" reads as 3, "3a" is refused).
int64_t idOf(const json::value& v, const QString& path) {
    // An integer is taken as it is; an unsigned value above INT64_MAX is neither double nor text,
    // so it falls through to the failure.
    if (v.is_int64()) return v.get_int64();
    if (v.is_uint64() && v.get_uint64() <= uint64_t(INT64_MAX)) return int64_t(v.get_uint64());
    std::optional<int64_t> id;
    if (v.is_double()) {
        id = wholeNumber(v.get_double());
    } else if (v.is_string()) {
        bool ok = false;
        // The text is trimmed and read as a number, so " 3 " and "3.0" both give 3, while "3.5" is
        // turned away by wholeNumber.
        double d = text(v.get_string()).trimmed().toDouble(&ok);
        if (ok) id = wholeNumber(d);
    }
    if (!id) fail(path, "expected a whole number");
    return *id;
}

// An absent or null counter reads as 0; a present one must be a whole number.
int64_t counterOf(const json::object& o, const char* key, const QString& path) {
    const auto* v = optional(o, key);
    return v ? idOf(*v, at(path, key)) : 0;
}

// [1, 2] and {"x": 1, "y": 2} give the same point, and other members of the object are ignored; a
// list of any other length, or non-number entries, fails.
StoredPoint pointOf(const json::value& v, const QString& path) {
    if (const auto* list = v.if_array();
        list && list->size() == 2 && (*list)[0].is_number() && (*list)[1].is_number())
        return {(*list)[0].to_number<double>(), (*list)[1].to_number<double>()};
    if (const auto* o = v.if_object()) {
        const auto* x = o->if_contains("x");
        const auto* y = o->if_contains("y");
        if (x && y && x->is_number() && y->is_number())
            return {x->to_number<double>(), y->to_number<double>()};
    }
    fail(path, "expected [x, y] or {x, y}");
}

// An absent or null list gives an empty vector; each item is read under the list's path plus its
// index, e.g. "customEvents[1]".
template <typename T, typename F>
std::vector<T> listOf(const json::object& o, const char* key, const QString& path, F&& item) {
    std::vector<T> out;
    const auto* v = optional(o, key);
    if (!v) return out;
    QString listPath = at(path, key);
    const auto& list = array(*v, listPath);
    out.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        out.push_back(item(list[i], at(listPath, i)));
    return out;
}

StoredVariable variableOf(const json::value& v, const QString& path) {
    const auto& o = object(v, path);
    StoredVariable out;
    out.id = idOf(required(o, "id", path), at(path, "id"));
    out.name = textOf(required(o, "name", path), at(path, "name"));
    // Value and type are kept as raw JSON of any kind, null included, because required() checks
    // only presence.
    out.value = required(o, "value", path);
    out.type = required(o, "type", path);
    return out;
}

StoredCustomEvent customEventOf(const json::value& v, const QString& path) {
    const auto& o = object(v, path);
    StoredCustomEvent out;
    out.id = idOf(required(o, "id", path), at(path, "id"));
    out.name = textOf(required(o, "name", path), at(path, "name"));
    out.fields =
        listOf<StoredEventField>(o, "fields", path, [](const json::value& f, const QString& p) {
            const auto& fo = object(f, p);
            return StoredEventField{idOf(required(fo, "id", p), at(p, "id")),
                                    textOf(required(fo, "name", p), at(p, "name")),
                                    required(fo, "type", p)};
        });
    out.fieldIdCounter = counterOf(o, "fieldIdCounter", path);
    return out;
}

StoredCustomStruct customStructOf(const json::value& v, const QString& path) {
    const auto& o = object(v, path);
    StoredCustomStruct out;
    out.id = idOf(required(o, "id", path), at(path, "id"));
    // A struct's name is optional, unlike an event's; its field ids are texts rather than whole
    // numbers.
    if (const auto* name = optional(o, "name")) out.name = textOf(*name, at(path, "name"));
    out.fields =
        listOf<StoredStructField>(o, "fields", path, [](const json::value& f, const QString& p) {
            const auto& fo = object(f, p);
            StoredStructField field;
            field.id = textOf(required(fo, "id", p), at(p, "id"));
            if (const auto* name = optional(fo, "name")) field.name = textOf(*name, at(p, "name"));
            field.type = required(fo, "type", p);
            return field;
        });
    out.fieldIdCounter = counterOf(o, "fieldIdCounter", path);
    return out;
}

StoredResource resourceOf(const json::value& v, const QString& path) {
    const auto& o = object(v, path);
    StoredResource out;
    QString typePath = at(path, "type");
    const auto& type = object(required(o, "type", path), typePath);
    out.package = textOf(required(type, "pkg", typePath), at(typePath, "pkg"));
    out.name = textOf(required(type, "name", typePath), at(typePath, "name"));
    QString entryPath = at(path, "entry");
    const auto& entry = object(required(o, "entry", path), entryPath);
    // Absent items fail here, but null items pass this check, and listOf then reads them as an
    // empty list.
    required(entry, "items", entryPath);
    out.items = listOf<StoredResourceItem>(
        entry, "items", entryPath, [](const json::value& i, const QString& p) {
            const auto& io = object(i, p);
            StoredResourceItem item;
            item.id = idOf(required(io, "id", p), at(p, "id"));
            item.name = textOf(required(io, "name", p), at(p, "name"));
            // The value is taken with if_contains, so a null value is kept as null, whereas a null
            // sourceId counts as absent.
            if (const auto* value = io.if_contains("value")) item.value = *value;
            if (const auto* source = optional(io, "sourceId"))
                item.sourceId = textOf(*source, at(p, "sourceId"));
            return item;
        });
    if (const auto* def = optional(entry, "default"))
        out.defaultId = idOf(*def, at(entryPath, "default"));
    return out;
}

} // namespace

// The node's id comes from the caller, who takes it from the key in the graph's nodes record; the
// member "id" is only checked to be a whole number and its value is discarded.
StoredNode validateNode(int64_t id, const json::value& v, const QString& path) {
    const auto& o = object(v, path);
    StoredNode out;
    out.id = id;
    idOf(required(o, "id", path), at(path, "id"));
    out.name = textOf(required(o, "name", path), at(path, "name"));
    out.position = pointOf(required(o, "position", path), at(path, "position"));
    QString schemaPath = at(path, "schema");
    const auto& schema = object(required(o, "schema", path), schemaPath);
    out.package = textOf(required(schema, "package", schemaPath), at(schemaPath, "package"));
    out.schema = textOf(required(schema, "id", schemaPath), at(schemaPath, "id"));
    QString defaultsPath = at(path, "defaultValues");
    // Default values and properties are kept as key and raw-value pairs, in the record's order.
    for (const auto& [key, value] : object(required(o, "defaultValues", path), defaultsPath))
        out.defaultValues.emplace_back(text(json::string(key)), value);
    if (const auto* properties = optional(o, "properties"))
        for (const auto& [key, value] : object(*properties, at(path, "properties")))
            out.properties.emplace_back(text(json::string(key)), value);
    // When foldPins is absent or null, the field keeps the default StoredNode gives it.
    if (const auto* fold = optional(o, "foldPins"))
        out.foldPins = boolOf(*fold, at(path, "foldPins"));
    return out;
}

StoredCommentBox validateCommentBox(const json::value& v, const QString& path) {
    const auto& o = object(v, path);
    StoredCommentBox out;
    if (const auto* id = optional(o, "id")) out.id = idOf(*id, at(path, "id"));
    out.position = pointOf(required(o, "position", path), at(path, "position"));
    out.size = pointOf(required(o, "size", path), at(path, "size"));
    out.text = textOf(required(o, "text", path), at(path, "text"));
    if (const auto* tint = optional(o, "tint")) out.tint = textOf(*tint, at(path, "tint"));
    return out;
}

StoredConnection validateConnection(const json::value& v, const QString& path) {
    const auto& o = object(v, path);
    QString fromPath = at(path, "from"), toPath = at(path, "to");
    const auto& from = object(required(o, "from", path), fromPath);
    const auto& to = object(required(o, "to", path), toPath);
    // Builds the record from the "from" node's output and the "to" node's input, each read under
    // its own path such as "connections[0].from.node".
    return {idOf(required(from, "node", fromPath), at(fromPath, "node")),
            textOf(required(from, "output", fromPath), at(fromPath, "output")),
            idOf(required(to, "node", toPath), at(toPath, "node")),
            textOf(required(to, "input", toPath), at(toPath, "input"))};
}

StoredGraph validateGraph(const json::value& v, const QString& path) {
    const auto& o = object(v, path);
    StoredGraph out;
    out.id = idOf(required(o, "id", path), at(path, "id"));
    out.name = textOf(required(o, "name", path), at(path, "name"));
    // Unlike the counters read by counterOf, this one is required.
    out.nodeIdCounter = idOf(required(o, "nodeIdCounter", path), at(path, "nodeIdCounter"));
    QString nodesPath = at(path, "nodes");
    const auto& nodes = object(required(o, "nodes", path), nodesPath);
    out.nodes.reserve(nodes.size());
    // Nodes form a record keyed by id text; the key goes through idOf as a JSON string, so "7"
    // gives id 7 and "a" fails as "graphs[0].nodes.a: expected a whole number".
    for (const auto& [key, node] : nodes) {
        QString keyText = text(json::string(key));
        QString nodePath = nodesPath + "." + keyText;
        out.nodes.push_back(validateNode(idOf(json::value(key), nodePath), node, nodePath));
    }
    out.commentBoxes = listOf<StoredCommentBox>(o, "commentBoxes", path, validateCommentBox);
    out.variables = listOf<StoredVariable>(o, "variables", path, variableOf);
    out.connections = listOf<StoredConnection>(o, "connections", path, validateConnection);
    return out;
}

StoredProject validateProject(const json::value& document) {
    const QString path; // members of the document are named from the top
    // A document that is not an object is reported under the name "document".
    const auto& o = object(document, "document");
    StoredProject out;
    if (const auto* name = optional(o, "name")) out.name = textOf(*name, at(path, "name"));
    // graphIdCounter and graphs are required at the top level; the other lists and counters may be
    // missing.
    out.graphIdCounter = idOf(required(o, "graphIdCounter", path), "graphIdCounter");
    const auto& graphs = array(required(o, "graphs", path), "graphs");
    for (size_t i = 0; i < graphs.size(); ++i)
        out.graphs.push_back(validateGraph(graphs[i], at("graphs", i)));
    out.customEvents = listOf<StoredCustomEvent>(o, "customEvents", path, customEventOf);
    out.customEventIdCounter = counterOf(o, "customEventIdCounter", path);
    out.customTypeIdCounter = counterOf(o, "customTypeIdCounter", path);
    out.customStructs = listOf<StoredCustomStruct>(o, "customStructs", path, customStructOf);
    out.counter = counterOf(o, "counter", path);
    out.resources = listOf<StoredResource>(o, "resources", path, resourceOf);
    out.variables = listOf<StoredVariable>(o, "variables", path, variableOf);
    return out;
}

json::value parseJson(const QByteArray& bytes) {
    json::parse_options options;
    options.max_depth = 256; // deep enough for nested variable values, bounded for safety
    boost::system::error_code error;
    json::value v =
        json::parse(json::string_view(bytes.constData(), size_t(bytes.size())), error, {}, options);
    // The parser's message is added to the text, which covers both malformed input and nesting
    // deeper than max_depth.
    if (error)
        throw Error("The document is not valid JSON: " + QString::fromStdString(error.message()));
    return v;
}

} // namespace lattiscope
