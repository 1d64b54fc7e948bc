/*
 * Turns the bytes of a saved project into checked, normalised records. parseJson builds a
 * boost::json value in one arena and rereads fractional numbers with from_chars. validateProject
 * then walks that value through graphAt, nodeAt, connectionAt and the other readers, each made of
 * small checks such as object, required, optional and idOf. A failed check throws an Error that
 * names the member by its path, built from a chain of MemberPath values on the stack of the nested
 * calls and turned into text only then. Ids may be numbers or texts, and they are checked for
 * repeats where records are keyed by them.
 */
#include "core/file/ProjectDocument.h"

#include "core/values/Error.h"
#include "core/values/JsonText.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lattiscope {

namespace {

namespace json = boost::json;

// A member's place in the document, spelled out only when an error names it: a load
// checks every member, and building each path as text would cost more than the checks.
class MemberPath {
public:
    // Only the address is kept, so the root text, like every parent, must outlive this path; that
    // holds while paths live in the calls that build them.
    MemberPath(const QString& root) : root_(&root) {}
    // A root given as plain text is held as a key with no parent, so it prints with no leading
    // dot.
    MemberPath(const char* root) : key_(root) {}
    // The key is a view, so its characters, usually in the document, must outlive the path.
    MemberPath(const MemberPath& parent, std::string_view key) : parent_(&parent), key_(key) {}
    MemberPath(const MemberPath& parent, size_t index)
        : parent_(&parent), index_(index), isIndex_(true) {}

    // Built from the root outward; for example "graphs", then index 0, key "nodes", key "7" and
    // key "position" give "graphs[0].nodes.7.position".
    QString text() const {
        QString out = parent_ ? parent_->text() : root_ ? *root_ : QString();
        if (isIndex_) return out + "[" + QString::number(index_) + "]";
        // A path with an empty key prints as its parent does; with the empty root of
        // validateProject, a member "name" then prints as "name" and not ".name".
        if (key_.empty()) return out;
        QString key = QString::fromUtf8(key_.data(), qsizetype(key_.size()));
        return out.isEmpty() ? key : out + "." + key;
    }

private:
    const MemberPath* parent_ = nullptr;
    const QString* root_ = nullptr;
    std::string_view key_;
    size_t index_ = 0;
    bool isIndex_ = false;
};

[[noreturn]] void fail(const MemberPath& path, const QString& problem) {
    throw Error(path.text() + ": " + problem);
}

// The result points at its argument, so nested calls like at(at(path, key), i) may be used only
// within one full expression, while the temporaries still live.
MemberPath at(const MemberPath& path, std::string_view key) {
    return {path, key};
}
MemberPath at(const MemberPath& path, size_t index) {
    return {path, index};
}

const json::object& object(const json::value& v, const MemberPath& path) {
    if (!v.is_object()) fail(path, "expected an object");
    return v.get_object();
}

const json::array& array(const json::value& v, const MemberPath& path) {
    if (!v.is_array()) fail(path, "expected a list");
    return v.get_array();
}

// A member that is present but null is returned here, unlike optional; whether null is accepted is
// left to the caller's next check.
const json::value& required(const json::object& o, const char* key, const MemberPath& path) {
    if (const auto* v = o.if_contains(key)) return *v;
    fail(at(path, key), "missing");
}

// Absent and null mean the same here: both give nullptr, and so both take the default.
const json::value* optional(const json::object& o, const char* key) {
    const auto* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
}

const json::string& stringOf(const json::value& v, const MemberPath& path) {
    if (!v.is_string()) fail(path, "expected a text");
    return v.get_string();
}

QString textOf(const json::value& v, const MemberPath& path) {
    return fromJsonText(stringOf(v, path));
}

// Names that recur across a graph's records (packages, schemas, pin ids) are converted once
// and shared by every record naming them.
class SharedTexts {
public:
    // Each text is converted once per SharedTexts and kept in a node-based map, so the reference
    // returned stays valid while the map lives, even as more texts are added.
    const QString& operator()(std::string_view utf8) {
        auto it = texts_.find(utf8);
        if (it == texts_.end())
            it = texts_.emplace(utf8, QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).first;
        return it->second;
    }
    const QString& operator()(const json::value& v, const MemberPath& path) {
        const json::string& s = stringOf(v, path);
        return (*this)(std::string_view(s.data(), s.size()));
    }

private:
    // Keys view the document, which outlives the validation.
    std::unordered_map<std::string_view, QString> texts_;
};

bool boolOf(const json::value& v, const MemberPath& path) {
    if (!v.is_bool()) fail(path, "expected true or false");
    return v.get_bool();
}

// Refuses NaN, infinity, fractions and magnitudes past 2^53, so the cast below is always defined;
// 3.0 gives 3, while 3.5 and 1e300 give nothing.
std::optional<int64_t> wholeNumber(double d) {
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return int64_t(d);
}

// An id held in a text: digits as written ("3"), else any number spelling that is whole
// ("3.0", " 3 "); "3a" is refused.
std::optional<int64_t> idInText(std::string_view text) {
    // Up to 15 digits, well inside the whole numbers a double holds exactly.
    if (!text.empty() && text.size() <= 15) {
        int64_t id = 0;
        // from_chars takes no spaces or plus sign but does take a minus, so "-3" gives -3 here,
        // while " 3" falls through to the slower path below.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (error == std::errc() && end == text.data() + text.size()) return id;
    }
    bool ok = false;
    double d = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toDouble(&ok);
    return ok ? wholeNumber(d) : std::nullopt;
}

// An id: a whole number, or a text holding one.
int64_t idOf(const json::value& v, const MemberPath& path) {
    // boost::json holds a non-negative integer as int64 when it fits, so uint64 appears only for
    // larger values, which fall through and fail.
    if (v.is_int64()) return v.get_int64();
    if (v.is_uint64() && v.get_uint64() <= uint64_t(INT64_MAX)) return int64_t(v.get_uint64());
    std::optional<int64_t> id;
    if (v.is_double())
        id = wholeNumber(v.get_double());
    else if (v.is_string())
        id = idInText(std::string_view(v.get_string().data(), v.get_string().size()));
    if (!id) fail(path, "expected a whole number");
    return *id;
}

// A counter that is missing or null starts at 0; one that is present must be an id, with the same
// spellings idOf takes.
int64_t counterOf(const json::object& o, const char* key, const MemberPath& path) {
    const auto* v = optional(o, key);
    return v ? idOf(*v, at(path, key)) : 0;
}

// Either numeric form works, integer or double, because to_number converts both; a list with other
// than two entries, or non-numbers, falls through to the object form and then fails.
StoredPoint pointOf(const json::value& v, const MemberPath& path) {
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

// Records keyed by id: a second record of the same id would replace the first while the
// project is built, under the feet of whatever already refers to it.
void claimId(std::set<int64_t>& seen, int64_t id, const MemberPath& path) {
    // The path names the second record to use the id; the first is kept.
    if (!seen.insert(id).second) fail(path, "already used");
}

template <typename T>
void requireUniqueIds(const std::vector<T>& records, const char* key, const MemberPath& path) {
    // Runs after every record has been read, so a malformed record anywhere in the list is
    // reported before a repeated id; the error then reads like "graphs[1].id: already used".
    std::set<int64_t> seen;
    for (size_t i = 0; i < records.size(); ++i)
        claimId(seen, records[i].id, at(at(at(path, key), i), "id"));
}

template <typename T, typename F>
std::vector<T> listOf(const json::object& o, const char* key, const MemberPath& path, F&& item) {
    // A list that is missing or null reads as empty; any other value that is not a list fails, and
    // each item is read with its own indexed path.
    std::vector<T> out;
    const auto* v = optional(o, key);
    if (!v) return out;
    MemberPath listPath = at(path, key);
    const auto& list = array(*v, listPath);
    out.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        out.push_back(item(list[i], at(listPath, i)));
    return out;
}

StoredVariable variableOf(const json::value& v, const MemberPath& path) {
    const auto& o = object(v, path);
    StoredVariable out;
    out.id = idOf(required(o, "id", path), at(path, "id"));
    out.name = textOf(required(o, "name", path), at(path, "name"));
    // Value and type are kept as JSON, and required accepts null, so a null value passes here.
    out.value = required(o, "value", path);
    out.type = required(o, "type", path);
    return out;
}

StoredCustomEvent customEventOf(const json::value& v, const MemberPath& path) {
    const auto& o = object(v, path);
    StoredCustomEvent out;
    out.id = idOf(required(o, "id", path), at(path, "id"));
    out.name = textOf(required(o, "name", path), at(path, "name"));
    out.fields =
        listOf<StoredEventField>(o, "fields", path, [](const json::value& f, const MemberPath& p) {
            const auto& fo = object(f, p);
            return StoredEventField{idOf(required(fo, "id", p), at(p, "id")),
                                    textOf(required(fo, "name", p), at(p, "name")),
                                    required(fo, "type", p)};
        });
    out.fieldIdCounter = counterOf(o, "fieldIdCounter", path);
    return out;
}

StoredCustomStruct customStructOf(const json::value& v, const MemberPath& path) {
    const auto& o = object(v, path);
    StoredCustomStruct out;
    out.id = idOf(required(o, "id", path), at(path, "id"));
    if (const auto* name = optional(o, "name")) out.name = textOf(*name, at(path, "name"));
    out.fields =
        listOf<StoredStructField>(o, "fields", path, [](const json::value& f, const MemberPath& p) {
            const auto& fo = object(f, p);
            StoredStructField field;
            // Unlike the other ids in the document, a struct field's id is text and is not
            // converted to a number.
            field.id = textOf(required(fo, "id", p), at(p, "id"));
            if (const auto* name = optional(fo, "name")) field.name = textOf(*name, at(p, "name"));
            field.type = required(fo, "type", p);
            return field;
        });
    out.fieldIdCounter = counterOf(o, "fieldIdCounter", path);
    return out;
}

StoredResource resourceOf(const json::value& v, const MemberPath& path) {
    const auto& o = object(v, path);
    StoredResource out;
    MemberPath typePath = at(path, "type");
    const auto& type = object(required(o, "type", path), typePath);
    out.package = textOf(required(type, "pkg", typePath), at(typePath, "pkg"));
    out.name = textOf(required(type, "name", typePath), at(typePath, "name"));
    MemberPath entryPath = at(path, "entry");
    const auto& entry = object(required(o, "entry", path), entryPath);
    // Makes "items" required, which listOf alone would not; a null "items" still passes this check
    // and then reads as an empty list.
    required(entry, "items", entryPath);
    out.items = listOf<StoredResourceItem>(
        entry, "items", entryPath, [](const json::value& i, const MemberPath& p) {
            const auto& io = object(i, p);
            StoredResourceItem item;
            item.id = idOf(required(io, "id", p), at(p, "id"));
            item.name = textOf(required(io, "name", p), at(p, "name"));
            // if_contains is used rather than optional, so an explicit null value is kept as a
            // value, apart from a missing one.
            if (const auto* value = io.if_contains("value")) item.value = *value;
            if (const auto* source = optional(io, "sourceId"))
                item.sourceId = textOf(*source, at(p, "sourceId"));
            return item;
        });
    if (const auto* def = optional(entry, "default"))
        out.defaultId = idOf(*def, at(entryPath, "default"));
    return out;
}

// A whole number from lo to hi; `unit` names what it counts in the error.
int64_t wholeIn(const json::value& v, const MemberPath& path, int64_t lo, int64_t hi,
                const QString& unit) {
    // Text is refused here, unlike in idOf: 1500 and 1500.0 give 1500, while "1500" fails.
    std::optional<int64_t> n;
    if (v.is_int64())
        n = v.get_int64();
    else if (v.is_double())
        n = wholeNumber(v.get_double());
    if (!n || *n < lo || *n > hi)
        fail(path, "expected whole " + unit + " from " + QString::number(lo) + " to " +
                       QString::number(hi));
    return *n;
}

RunPolicy runPolicyAt(const json::value& v, const MemberPath& path) {
    const auto& o = object(v, path);
    RunPolicy out;
    MemberPath modePath = at(path, "mode");
    // The mode is required; a text that runModeNamed does not recognise fails with the list of
    // accepted names.
    auto mode = runModeNamed(textOf(required(o, "mode", path), modePath));
    if (!mode) fail(modePath, R"(expected "parallel", "queue", "drop" or "restart")");
    out.mode = *mode;
    if (const auto* lane = optional(o, "lane")) out.lane = textOf(*lane, at(path, "lane"));
    if (const auto* ms = optional(o, "cooldownMs"))
        out.cooldownMs = wholeIn(*ms, at(path, "cooldownMs"), 0, kMaxPolicyMs, "milliseconds");
    if (const auto* ms = optional(o, "debounceMs"))
        out.debounceMs = wholeIn(*ms, at(path, "debounceMs"), 0, kMaxPolicyMs, "milliseconds");
    if (const auto* most = optional(o, "maxWaiting"))
        out.maxWaiting = wholeIn(*most, at(path, "maxWaiting"), 1, kMostMaxWaiting, "events");
    if (const auto* key = optional(o, "key")) out.key = textOf(*key, at(path, "key"));
    return out;
}

StoredNode nodeAt(int64_t id, const json::value& v, const MemberPath& path, SharedTexts& texts) {
    const auto& o = object(v, path);
    StoredNode out;
    out.id = id;
    // The stored "id" must be present and read as an id, but its value is discarded: the key under
    // "nodes" gives the node's id even when the two differ.
    idOf(required(o, "id", path), at(path, "id"));
    out.name = textOf(required(o, "name", path), at(path, "name"));
    out.position = pointOf(required(o, "position", path), at(path, "position"));
    MemberPath schemaPath = at(path, "schema");
    const auto& schema = object(required(o, "schema", path), schemaPath);
    out.package = texts(required(schema, "package", schemaPath), at(schemaPath, "package"));
    out.schema = texts(required(schema, "id", schemaPath), at(schemaPath, "id"));
    MemberPath defaultsPath = at(path, "defaultValues");
    const auto& defaults = object(required(o, "defaultValues", path), defaultsPath);
    out.defaultValues.reserve(defaults.size());
    // Pairs are kept in the object's order, and their keys go through the graph's shared texts
    // like package and schema names do.
    for (const auto& [key, value] : defaults)
        out.defaultValues.emplace_back(texts(key), value);
    if (const auto* properties = optional(o, "properties")) {
        const auto& stored = object(*properties, at(path, "properties"));
        out.properties.reserve(stored.size());
        for (const auto& [key, value] : stored)
            out.properties.emplace_back(texts(key), value);
    }
    if (const auto* fold = optional(o, "foldPins"))
        out.foldPins = boolOf(*fold, at(path, "foldPins"));
    if (const auto* policy = optional(o, "runPolicy"))
        out.runPolicy = runPolicyAt(*policy, at(path, "runPolicy"));
    return out;
}

StoredCommentBox commentBoxAt(const json::value& v, const MemberPath& path) {
    const auto& o = object(v, path);
    StoredCommentBox out;
    // A box may come without an id; graphAt checks only the ids that are present for repeats.
    if (const auto* id = optional(o, "id")) out.id = idOf(*id, at(path, "id"));
    out.position = pointOf(required(o, "position", path), at(path, "position"));
    out.size = pointOf(required(o, "size", path), at(path, "size"));
    out.text = textOf(required(o, "text", path), at(path, "text"));
    // A missing or null tint keeps the default that StoredCommentBox already holds.
    if (const auto* tint = optional(o, "tint")) out.tint = textOf(*tint, at(path, "tint"));
    return out;
}

StoredConnection connectionAt(const json::value& v, const MemberPath& path, SharedTexts& texts) {
    const auto& o = object(v, path);
    MemberPath fromPath = at(path, "from"), toPath = at(path, "to");
    const auto& from = object(required(o, "from", path), fromPath);
    const auto& to = object(required(o, "to", path), toPath);
    // Only the shape of each end is checked here; the node ids are not matched against the graph's
    // nodes.
    return {idOf(required(from, "node", fromPath), at(fromPath, "node")),
            texts(required(from, "output", fromPath), at(fromPath, "output")),
            idOf(required(to, "node", toPath), at(toPath, "node")),
            texts(required(to, "input", toPath), at(toPath, "input"))};
}

StoredGraph graphAt(const json::value& v, const MemberPath& path) {
    const auto& o = object(v, path);
    StoredGraph out;
    out.id = idOf(required(o, "id", path), at(path, "id"));
    out.name = textOf(required(o, "name", path), at(path, "name"));
    // Unlike the counters read by counterOf, this one is required and has no default of 0.
    out.nodeIdCounter = idOf(required(o, "nodeIdCounter", path), at(path, "nodeIdCounter"));
    MemberPath nodesPath = at(path, "nodes");
    const auto& nodes = object(required(o, "nodes", path), nodesPath);
    out.nodes.reserve(nodes.size());
    // A single table serves every node and connection of this graph, so a package or pin name
    // repeated across them is converted once.
    SharedTexts texts;
    std::set<int64_t> nodeIds; // "5" and "5.0" are different keys for the same node
    for (const auto& [key, node] : nodes) {
        std::string_view keyText(key.data(), key.size());
        MemberPath nodePath = at(nodesPath, keyText);
        // Keys are read with idInText, so "7", "7.0" and " 7 " all name node 7, and claimId
        // refuses any key after the first of them.
        std::optional<int64_t> id = idInText(keyText);
        if (!id) fail(nodePath, "expected a whole number");
        claimId(nodeIds, *id, nodePath);
        out.nodes.push_back(nodeAt(*id, node, nodePath, texts));
    }
    out.commentBoxes = listOf<StoredCommentBox>(o, "commentBoxes", path, commentBoxAt);
    std::set<int64_t> boxIds; // boxes stored without an id get a new one when read
    for (size_t i = 0; i < out.commentBoxes.size(); ++i)
        if (const auto& id = out.commentBoxes[i].id)
            claimId(boxIds, *id, at(at(at(path, "commentBoxes"), i), "id"));
    out.variables = listOf<StoredVariable>(o, "variables", path, variableOf);
    out.connections = listOf<StoredConnection>(
        o, "connections", path,
        [&](const json::value& c, const MemberPath& p) { return connectionAt(c, p, texts); });
    return out;
}

} // namespace

StoredNode validateNode(int64_t id, const json::value& node, const QString& path) {
    // A fresh table per call: a single node has nothing to share with.
    SharedTexts texts;
    return nodeAt(id, node, path, texts);
}

StoredCommentBox validateCommentBox(const json::value& box, const QString& path) {
    return commentBoxAt(box, path);
}

StoredConnection validateConnection(const json::value& connection, const QString& path) {
    SharedTexts texts;
    return connectionAt(connection, path, texts);
}

StoredGraph validateGraph(const json::value& graph, const QString& path) {
    return graphAt(graph, path);
}

StoredProject validateProject(const json::value& document) {
    const MemberPath path(""); // members of the document are named from the top
    // The plain text "document" becomes a root path, so a top level that is not an object fails as
    // "document: expected an object".
    const auto& o = object(document, "document");
    StoredProject out;
    if (const auto* name = optional(o, "name")) out.name = textOf(*name, at(path, "name"));
    // A plain name gives the same text as at(path, ...) would, since the root path is empty.
    out.graphIdCounter = idOf(required(o, "graphIdCounter", path), "graphIdCounter");
    const auto& graphs = array(required(o, "graphs", path), "graphs");
    for (size_t i = 0; i < graphs.size(); ++i)
        out.graphs.push_back(graphAt(graphs[i], at(MemberPath("graphs"), i)));
    requireUniqueIds(out.graphs, "graphs", path);
    out.customEvents = listOf<StoredCustomEvent>(o, "customEvents", path, customEventOf);
    requireUniqueIds(out.customEvents, "customEvents", path);
    // Both counters default to 0 when missing or null.
    out.customEventIdCounter = counterOf(o, "customEventIdCounter", path);
    out.customTypeIdCounter = counterOf(o, "customTypeIdCounter", path);
    out.customStructs = listOf<StoredCustomStruct>(o, "customStructs", path, customStructOf);
    requireUniqueIds(out.customStructs, "customStructs", path);
    out.counter = counterOf(o, "counter", path);
    out.resources = listOf<StoredResource>(o, "resources", path, resourceOf);
    out.variables = listOf<StoredVariable>(o, "variables", path, variableOf);
    return out;
}

namespace {

// Builds the document as boost::json::parse does, except that numbers with a fraction or an
// exponent are read again with from_chars: Boost 1.81 sometimes rounds them to a neighbour
// of the nearest double, so a saved number would drift a little on every load.
struct DocumentBuilder {
    using error_code = boost::system::error_code;
    // These limits are part of what basic_parser expects from its handler; the largest sizes the
    // containers allow are passed on, so no extra limit is imposed here.
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    json::storage_ptr storage; // where the document's values live
    // value_stack builds the document bottom-up: scalars are pushed as they come, and objects and
    // arrays are formed from the top n entries when they end.
    json::value_stack stack;
    std::string number; // the start of a number split across parts

    bool on_document_begin(error_code&) {
        // Must happen before any push, so that every value built afterwards is allocated in the
        // arena.
        stack.reset(storage);
        return true;
    }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    // n counts key and value pairs, which value_stack gathers into one object; nothing is done at
    // the start, because the entries are already on the stack by the end.
    bool on_object_end(std::size_t n, error_code&) {
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t n, error_code&) {
        stack.push_array(n);
        return true;
    }
    // A key that arrives in parts is gathered by push_chars, and on_key adds the last part and
    // completes it.
    bool on_key_part(json::string_view s, std::size_t, error_code&) {
        stack.push_chars(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, error_code&) {
        stack.push_key(s);
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, error_code&) {
        stack.push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, error_code&) {
        stack.push_string(s);
        return true;
    }
    bool on_number_part(json::string_view s, error_code&) {
        number.append(s.data(), s.size());
        return true;
    }
    bool on_int64(int64_t i, json::string_view, error_code&) {
        // Integers are kept as Boost read them, so any buffered start of the number is just
        // dropped.
        number.clear();
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(uint64_t u, json::string_view, error_code&) {
        number.clear();
        stack.push_uint64(u);
        return true;
    }
    bool on_double(double d, json::string_view s, error_code& ec) {
        // s holds only the last part, so it is added to any buffered start to give the whole
        // spelling, for example "2.5e3", before it is read again.
        number.append(s.data(), s.size());
        double exact;
        const char* end = number.data() + number.size();
        auto result = std::from_chars(number.data(), end, exact);
        number.clear();
        // Out of range: Boost made it 0 or infinity.
        double value = result.ec == std::errc() && result.ptr == end ? exact : d;
        // Infinity would be saved as null, which reads as something else or not at all.
        if (!std::isfinite(value)) {
            // Returning false with ec set stops the parser, and parseJson reports this error as
            // its message.
            ec = json::error::exponent_overflow;
            return false;
        }
        stack.push_double(value);
        return true;
    }
    bool on_bool(bool b, error_code&) {
        stack.push_bool(b);
        return true;
    }
    bool on_null(error_code&) {
        stack.push_null();
        return true;
    }
    // Comments, if any reach the handler, add nothing to the document.
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }
};

} // namespace

json::value parseJson(const QByteArray& bytes) {
    json::parse_options options;
    options.max_depth = 256; // deep enough for nested variable values, bounded for safety
    // The handler is created by the parser, so its storage is filled in below, before the first
    // write.
    json::basic_parser<DocumentBuilder> parser(options);
    // A document is read once and let go whole: its keys, strings, objects and arrays are
    // laid one after another in one growing arena instead of allocated one by one.
    parser.handler().storage = json::make_shared_resource<json::monotonic_resource>();
    boost::system::error_code error;
    size_t size = size_t(bytes.size());
    // more is false, so these bytes are the whole input: a document cut short fails here instead
    // of waiting for more data.
    size_t used = parser.write_some(false, bytes.constData(), size, error);
    // The parser stops after one complete value; anything it leaves unread, such as a second
    // value, is reported as extra data.
    if (!error && used < size) error = json::error::extra_data;
    if (error)
        throw Error("The document is not valid JSON: " + QString::fromStdString(error.message()));
    // Hands over the finished root; it keeps the arena alive through its storage pointer once the
    // parser is gone.
    return parser.handler().stack.release();
}

// The text becomes the root of the path, so an error reads like "point: expected [x, y] or {x,
// y}".
StoredPoint validatePoint(const json::value& point, const QString& path) {
    return pointOf(point, path);
}

} // namespace lattiscope
