/*
 * Turns stored project records into a live project. readProject builds custom structs, then custom
 * events, id counters, resources and project variables, and reads each graph last through
 * readGraphAt. readNodes brings nodes into a graph that already exists. A graph or a set of nodes
 * is read inside one project change: nodes, then comment boxes, then connection records, and then
 * placeholder nodes are marked dirty. Input defaults go in only after that change has closed.
 * Stored values that do not fit their type fall back to plain data, or are repaired for variables,
 * so the read goes on.
 */
#include "core/file/ProjectReader.h"

#include "core/engine/Core.h"
#include "core/file/ProjectRestore.h"
#include "core/schemas/MissingSchema.h"
#include "core/values/ValueJson.h"

namespace lattiscope {

namespace {

namespace json = boost::json;

// A stored value as its type reads it; one that does not fit (an unresolved wildcard, an
// older form) is kept as plain data rather than lost.
Value storedValue(const json::value& stored, const TypePtr& type) {
    // A stored null always becomes an empty Value, whatever the type.
    if (stored.is_null()) return Value();
    // A typed read is tried only when a type is known. An Error thrown by valueFromJson is
    // swallowed, so the value falls through to plainValueFromJson; other exception types still
    // propagate.
    if (type) try {
            return valueFromJson(stored, type);
        } catch (const Error&) {
        }
    return plainValueFromJson(stored);
}

// A JSON object is the marker writeNode writes for UseDefault ({"default": true}), so any object
// restores as UseDefault. A property the schema does not declare, or declares with a kind other
// than Value, is read with no type, that is, as plain data.
PropertyValues storedProperties(const NodeSchema& schema, const StoredNode& stored) {
    PropertyValues out;
    for (const auto& [id, value] : stored.properties) {
        if (value.is_object()) {
            out.set(id, UseDefault{});
            continue;
        }
        const PropertyDecl* decl = schema.property(id);
        out.set(id, storedValue(value, decl && decl->kind == PropertyDecl::Kind::Value ? decl->type
                                                                                       : nullptr));
    }
    return out;
}

} // namespace

// Each stored default lands only on an input that exists and is a DataInput. Ids with no such
// input are dropped. The value is read as the input's current type, which is why the caller runs
// this after wildcards and connections have settled.
void applyDefaults(Node& node, const StoredNode& stored) {
    if (node.schema().missingPackage) return; // its record keeps them as stored
    for (const auto& [id, value] : stored.defaultValues)
        if (auto* input = pinAs<DataInput>(node.input(id)))
            input->setDefaultValue(storedValue(value, input->type()));
}

namespace {

// A node whose schema is not here is kept as it was stored, on a placeholder.
Node* createNode(Core& core, Graph& graph, int64_t id, const StoredNode& stored) {
    // Null when the core has no schema under this package and name; the node then goes on a
    // placeholder.
    const NodeSchema* schema = core.schema(stored.package, stored.schema);
    NodeOptions options;
    options.name = stored.name;
    options.foldPins = stored.foldPins;
    options.runPolicy = stored.runPolicy;
    const QPointF position(stored.position.x, stored.position.y);
    if (!schema) {
        // The placeholder keeps the stored parts through keptParts, and writeNode writes them back
        // with writeKeptParts because its schema has missingPackage set.
        options.properties = keptParts(stored);
        return graph.insertNode(id, core.missingSchema(stored.package, stored.schema), position,
                                std::move(options));
    }
    options.properties = storedProperties(*schema, stored);
    return graph.insertNode(id, *schema, position, std::move(options));
}

// A kept node's pins are those its connections name: built again once they are all in.
void rebuildKept(const std::vector<std::pair<Node*, const StoredNode*>>& created) {
    // Only the Node half of each pair is used here. Marking placeholder nodes dirty after every
    // connection exists lets their pins be rebuilt from the connections.
    for (const auto& entry : created)
        if (entry.first->schema().missingPackage) entry.first->project().markDirty(*entry.first);
}

CommentBox commentBox(Graph& graph, const StoredCommentBox& stored, std::optional<int64_t> id) {
    CommentBox box;
    // readNodes passes nullopt for fresh ids, so a pasted box gets a new id from the graph rather
    // than its stored one.
    box.id = id ? *id : graph.generateId();
    box.position = {stored.position.x, stored.position.y};
    box.size = {stored.size.x, stored.size.y};
    box.text = stored.text;
    box.tint = stored.tint;
    return box;
}

// A value that does not fit its variable's type never stops the project from loading: it is
// converted or replaced by the type's default, with a log line naming where it was.
void readVariables(const std::vector<StoredVariable>& stored, const DefinitionLookup& lookup,
                   const QString& path,
                   const std::function<void(const StoredVariable&, TypePtr, Value)>& add) {
    // The index i only builds the log path. For example, path "graphs[1].variables" and i = 0 give
    // "graphs[1].variables[0].value".
    for (size_t i = 0; i < stored.size(); ++i) {
        const StoredVariable& v = stored[i];
        TypePtr type = deserializeType(v.type, lookup);
        QString at = path + "[" + QString::number(i) + "].value";
        add(v, type, valueFromJson(v.value, type, Misfit::Repair, at));
    }
}

// Reads one graph; `path` names it in log lines ("graphs[1]").
Graph& readGraphAt(Core& core, Project& project, const StoredGraph& stored, int64_t id,
                   const QString& path) {
    // Declared outside the block because the change scope must end before the defaults are applied
    // below.
    Graph* graph;
    std::vector<std::pair<Node*, const StoredNode*>> created;
    {
        // One batch per graph: the model settles once, with every connection in place.
        auto change = project.change();
        graph = &project.createGraph({id, stored.name});
        // The counter is restored before any node is inserted under its stored id.
        graph->setIdCounter(stored.nodeIdCounter);
        readVariables(stored.variables, project.getType(), path + ".variables",
                      [&](const StoredVariable& v, TypePtr type, Value value) {
                          graph->insertVariable(v.id, v.name, std::move(type), std::move(value));
                      });
        // created holds pointers into stored.nodes, so `stored` must outlive this function's use
        // of them.
        created.reserve(stored.nodes.size());
        for (const auto& node : stored.nodes)
            if (Node* n = createNode(core, *graph, node.id, node)) created.emplace_back(n, &node);
        for (const auto& box : stored.commentBoxes)
            graph->insertCommentBox(commentBox(*graph, box, box.id));
        // Connection records are appended without checking them against the nodes that were
        // created.
        graph->reserveConnections(stored.connections.size());
        for (const auto& c : stored.connections)
            graph->appendConnection({c.fromNode, PinDirection::Output, c.output},
                                    {c.toNode, PinDirection::Input, c.input});
        rebuildKept(created);
    }
    // Defaults go in once the batch has settled, when inputs that only appear with a
    // resolved wildcard or with their connections are there too.
    for (const auto& [node, storedNode] : created)
        applyDefaults(*node, *storedNode);
    return *graph;
}

} // namespace

// Log lines for this graph's variables read as "graph.variables[0].value".
Graph& readGraph(Core& core, Project& project, const StoredGraph& stored, int64_t id) {
    return readGraphAt(core, project, stored, id, "graph");
}

std::map<int64_t, int64_t> readNodes(Core& core, Graph& graph, const std::vector<StoredNode>& nodes,
                                     const std::vector<StoredCommentBox>& boxes,
                                     const std::vector<StoredConnection>& connections,
                                     NodeIds ids) {
    std::map<int64_t, int64_t> newIds;
    std::vector<std::pair<Node*, const StoredNode*>> created;
    // Keep reuses the stored ids for nodes and boxes; Fresh draws new ones from graph.generateId.
    bool keep = ids == NodeIds::Keep;
    {
        auto change = graph.project().change();
        for (const auto& node : nodes) {
            int64_t id = keep ? node.id : graph.generateId();
            // Every stored node id enters the table, including one whose node createNode did not
            // return.
            newIds[node.id] = id;
            if (Node* n = createNode(core, graph, id, node)) created.emplace_back(n, &node);
        }
        for (const auto& box : boxes)
            graph.insertCommentBox(commentBox(graph, box, keep ? box.id : std::nullopt));
        // An id not in the table passes through unchanged. For example, nodes 5 and 7 pasted as 12
        // and 13 turn a record 5→9 into 12→9, so it still points at whatever node 9 is in the
        // graph.
        auto translate = [&](int64_t id) {
            auto it = newIds.find(id);
            return it == newIds.end() ? id : it->second;
        };
        for (const auto& c : connections)
            graph.appendConnection({translate(c.fromNode), PinDirection::Output, c.output},
                                   {translate(c.toNode), PinDirection::Input, c.input});
        rebuildKept(created);
    }
    for (const auto& [node, storedNode] : created)
        applyDefaults(*node, *storedNode);
    return newIds;
}

std::unique_ptr<Project> readProject(Core& core, const StoredProject& doc) {
    // The project is owned by a local unique_ptr, so an exception thrown while reading destroys it
    // and leaves nothing behind.
    auto project = core.newProject();
    Project::Unheard unheard(*project);
    // Saving stays off while the project is being built and is turned back on only after the last
    // graph is read.
    project->disableSave = true;
    project->name = doc.name;
    DefinitionLookup lookup = project->getType();

    ProjectRestore restore(*project);
    // Every custom struct exists before any field type is resolved, so fields may refer to
    // structs listed after them.
    for (const auto& s : doc.customStructs)
        restore.insertCustomStruct(s.id, s.name).restore({}, s.fieldIdCounter);
    for (const auto& s : doc.customStructs) {
        std::vector<StructField> fields;
        for (const auto& f : s.fields)
            fields.push_back({f.id, f.name, deserializeType(f.type, lookup)});
        // Second pass: the fields, now able to name any struct in the document.
        project->customStruct(s.id)->restore(std::move(fields), s.fieldIdCounter);
    }
    // Events come after every struct, so event field types may also refer to custom structs.
    for (const auto& e : doc.customEvents) {
        std::vector<CustomEventField> fields;
        for (const auto& f : e.fields)
            fields.push_back({f.id, f.name, deserializeType(f.type, lookup)});
        restore.insertCustomEvent(e.id, e.name).restore(std::move(fields), e.fieldIdCounter);
    }
    // Counters are set after the explicit-id inserts above.
    restore.restoreCounters(
        {doc.graphIdCounter, doc.customEventIdCounter, doc.customTypeIdCounter, doc.counter});

    for (const auto& r : doc.resources) {
        const Package* package = core.package(r.package);
        // A resource whose package is not loaded is skipped, and so is one whose name matches no
        // resource type of its package. When names repeat, the first match wins because of the
        // break.
        if (!package) continue;
        for (const auto& type : package->resources()) {
            if (type->name != r.name) continue;
            ResourceEntry entry;
            entry.defaultId = r.defaultId;
            for (const auto& item : r.items) {
                std::optional<QString> sourceId = item.sourceId;
                // The package's resource type may rewrite a stored source id when it provides
                // readSourceId.
                if (sourceId && type->readSourceId) sourceId = type->readSourceId(*sourceId);
                entry.items.push_back(
                    {item.id, item.name, std::move(sourceId),
                     item.value ? storedValue(*item.value, type->type) : Value()});
            }
            restore.insertResourceEntry(type, std::move(entry));
            break;
        }
    }
    // Project variables are read after the custom types so their types can resolve.
    readVariables(doc.variables, lookup, "variables",
                  [&](const StoredVariable& v, TypePtr type, Value value) {
                      restore.insertVariable(v.id, v.name, std::move(type), std::move(value));
                  });
    // Each graph is logged under its position in the document ("graphs[0]"), not under its id.
    for (size_t i = 0; i < doc.graphs.size(); ++i)
        readGraphAt(core, *project, doc.graphs[i], doc.graphs[i].id,
                    "graphs[" + QString::number(i) + "]");
    project->disableSave = false;
    return project;
}

std::unique_ptr<Project> readProjectText(Core& core, const QByteArray& text) {
    // Parsing and validation run first, so readProject only ever sees a validated document.
    return readProject(core, validateProject(parseJson(text)));
}

} // namespace lattiscope
