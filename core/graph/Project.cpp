/*
 * Holds everything a project saves: graphs, custom events, custom structs, variables and resource
 * entries, each listed under an id from one of four counters. Most mutating methods first report
 * the item's prior state to any open journals, then change the lists, then note or touch what
 * changed. Changes nest through Change objects. When the outermost one ends, settle refreshes
 * graph views and rebuilds the nodes that markDirty queued, in rounds, until nothing is left or
 * the round cap is hit. The settled signal then carries the ChangeSet that the note methods
 * gathered, while unheard_ silences notes and modified during reading and teardown.
 */
#include "core/graph/Project.h"

#include "core/graph/ProjectJournal.h"
#include "core/services/Log.h"
#include "core/values/JsonText.h"

#include <algorithm>
#include <set>

namespace lattiscope {

namespace {
// Rebuilds that keep changing each other's pins must not hang the application.
constexpr int kMaxSettleRounds = 100;
} // namespace

// The host may be null: package type lookups then give None, executionBus and rehearsal give null,
// and nodeCreated does nothing.
Project::Project(ProjectHost* host) : host_(host) {}

Project::~Project() {
    // Nodes go first: their teardown may still look at the project, which no longer settles
    // or notes what changes.
    settling_ = true;
    unheard_ = true;
    // Graphs stay listed while they are disposed, so graph(id) still finds them during that
    // teardown; the map is cleared only afterwards.
    for (auto& [id, graph] : graphs_)
        graph->dispose();
    graphs_.clear();
    // A struct whose fields refer to itself would otherwise keep itself alive.
    for (auto& [id, s] : customStructs_)
        s->clearFieldsForDisposal();
}

// find is used instead of operator[] so that asking for an unknown id returns null and never
// inserts an empty slot.
Graph* Project::graph(int64_t id) const {
    auto it = graphs_.find(id);
    return it == graphs_.end() ? nullptr : it->second.get();
}

CustomEvent* Project::customEvent(int64_t id) const {
    auto it = customEvents_.find(id);
    return it == customEvents_.end() ? nullptr : it->second.get();
}

// Returns a copy of the shared pointer, or null for an unknown id.
CustomStructPtr Project::customStruct(int64_t id) const {
    auto it = customStructs_.find(id);
    return it == customStructs_.end() ? nullptr : it->second;
}

// A linear search, because variables sit in a vector in their listed order rather than in a map
// keyed by id.
Variable* Project::variable(int64_t id) const {
    for (const auto& v : variables_)
        if (v->id() == id) return v.get();
    return nullptr;
}

// A supplied id is used as is and does not advance graphIdCounter_, so checkConsistency reports it
// unless it is already below the counter. An existing graph under that id is replaced. With no
// name and id 3, the name becomes "Graph 3". The journals record the graph before the slot is
// filled, and settling runs when change goes out of scope, before the caller receives the
// reference.
Graph& Project::createGraph(GraphOptions options) {
    int64_t id = options.id ? *options.id : generateGraphId();
    QString name = options.name.isEmpty() ? "Graph " + QString::number(id) : options.name;
    auto change = this->change();
    journalGraph(id);
    journalData();
    auto& slot = graphs_[id];
    slot = std::make_unique<Graph>(*this, id, std::move(name));
    noteGraphs();
    return *slot;
}

// An unknown id returns before any journaling or Change, so nothing is recorded or settled.
void Project::deleteGraph(int64_t id) {
    auto it = graphs_.find(id);
    if (it == graphs_.end()) return;
    auto change = this->change();
    journalGraph(id);
    journalData();
    // Unlisted before it goes: what its teardown reports no longer names a graph.
    std::unique_ptr<Graph> doomed = std::move(it->second);
    graphs_.erase(it);
    // The graph is destroyed while the Change is still held, so settling waits until it is fully
    // gone.
    doomed.reset();
    noteGraphs();
}

// The id comes from the custom event counter, and the default name follows it, e.g. id 4 gives
// "Event 4".
CustomEvent& Project::createCustomEvent() {
    int64_t id = generateCustomEventId();
    return addCustomEvent(id, "Event " + QString::number(id));
}

CustomEvent& Project::addCustomEvent(int64_t id, QString name) {
    // Built whole before it is listed: building may settle the project, and whoever looks
    // at the events then must not find an empty entry.
    journalData();
    auto event = std::make_unique<CustomEvent>(id, std::move(name), *this);
    auto& slot = customEvents_[id];
    slot = std::move(event);
    // touch opens its own Change. Unless a caller already holds one, nodes that depend on this
    // event are rebuilt before this returns.
    touch({DataTopic::Kind::CustomEvent, id});
    return *slot;
}

void Project::deleteCustomEvent(int64_t id) {
    // The count check keeps journals untouched for an unknown id, and erase's result gates touch,
    // so nothing is reported unless an event was removed.
    if (customEvents_.count(id)) journalData();
    if (customEvents_.erase(id)) touch({DataTopic::Kind::CustomEvent, id});
}

CustomStruct& Project::createCustomStruct() {
    int64_t id = generateCustomTypeId();
    return addCustomStruct(id, "Struct " + QString::number(id));
}

CustomStruct& Project::addCustomStruct(int64_t id, QString name) {
    journalData();
    // Kept as a shared pointer because getType hands the same struct out as a StructPtr to the
    // types that name it.
    auto structure = std::make_shared<CustomStruct>(id, std::move(name), *this);
    auto& slot = customStructs_[id];
    slot = std::move(structure);
    touch({DataTopic::Kind::CustomStruct, id});
    return *slot;
}

void Project::deleteCustomStruct(int64_t id) {
    if (customStructs_.count(id)) journalData();
    // As with events, an unknown id neither journals nor touches.
    if (customStructs_.erase(id)) touch({DataTopic::Kind::CustomStruct, id});
}

int64_t Project::createVariable(QString name, TypePtr type, Value value) {
    // SIZE_MAX is clamped to the list size in addVariable, so the new variable goes at the end.
    return addVariable(generateId(), std::move(name), std::move(type), std::move(value), SIZE_MAX)
        .id();
}

// at is clamped, e.g. at 5 with three variables inserts at index 3, the end. Any change to the
// list touches the ProjectVariables topic as a whole (kAny).
Variable& Project::addVariable(int64_t id, QString name, TypePtr type, Value value, size_t at) {
    journalData();
    auto it = variables_.insert(variables_.begin() + std::min(at, variables_.size()),
                                std::make_unique<Variable>(id, std::move(name), std::move(type),
                                                           std::move(value), *this, nullptr));
    touch({DataTopic::Kind::ProjectVariables, DataTopic::kAny});
    return **it;
}

void Project::setVariableValue(int64_t id, Value value) {
    // An unknown id is ignored.
    if (auto* v = variable(id)) v->setValue(std::move(value));
}

// An unknown id returns before journaling, so nothing is recorded or touched.
void Project::removeVariable(int64_t id) {
    auto it = std::find_if(variables_.begin(), variables_.end(),
                           [&](const auto& v) { return v->id() == id; });
    if (it == variables_.end()) return;
    journalData();
    variables_.erase(it);
    touch({DataTopic::Kind::ProjectVariables, DataTopic::kAny});
}

// Entries match by the identity of the ResourceType object, not by name; two distinct type objects
// keep separate entries.
const ResourceEntry* Project::resourceEntry(const ResourceType& type) const {
    for (auto& [t, entry] : resources_)
        if (t.get() == &type) return &entry;
    return nullptr;
}

// Journals before handing out a mutable entry, because the caller changes it in place. When no
// entry exists, nothing is journaled and null is returned.
ResourceEntry* Project::resourceEntry(const ResourceType& type) {
    const ResourceEntry* entry = std::as_const(*this).resourceEntry(type);
    if (entry) journalData();
    return const_cast<ResourceEntry*>(entry);
}

// A type with sources points the new item at its first current source (no source if the list is
// empty). A type with a value type gives the item that type's default value. The first item of a
// type creates its entry with that item as the default.
ResourceItem& Project::createResource(const std::shared_ptr<const ResourceType>& type,
                                      QString name) {
    journalData();
    ResourceItem item;
    item.id = generateId();
    item.name = std::move(name);
    if (type->sources) {
        auto sources = type->sources();
        if (!sources.empty()) item.sourceId = sources.front().id;
    } else if (type->type) {
        item.value = type->type->defaultValue();
    }
    ResourceEntry* entry = resourceEntry(*type);
    if (!entry) {
        resources_.emplace_back(type, ResourceEntry{{}, item.id});
        // The pointer is taken after emplace_back, so a reallocation of resources_ cannot leave it
        // dangling.
        entry = &resources_.back().second;
    }
    entry->items.push_back(std::move(item));
    resourceChanged(*type);
    return entry->items.back();
}

// An unknown type does nothing. An unknown item id on a known type still journals and reports the
// type as changed.
void Project::deleteResource(const ResourceType& type, int64_t itemId) {
    auto it = std::find_if(resources_.begin(), resources_.end(),
                           [&](const auto& r) { return r.first.get() == &type; });
    if (it == resources_.end()) return;
    journalData();
    std::erase_if(it->second.items, [&](const ResourceItem& i) { return i.id == itemId; });
    // The default may now name no item; properties using it resolve to nothing.
    if (it->second.items.empty()) resources_.erase(it);
    resourceChanged(type);
}

// The id is not checked against the items; an id naming no item makes resolveResource give None
// for properties that use the default.
void Project::setResourceDefault(const ResourceType& type, std::optional<int64_t> itemId) {
    if (auto* entry = resourceEntry(type)) {
        entry->defaultId = itemId;
        resourceChanged(type);
    }
}

// UseDefault takes the entry's default id, a numeric stored value is taken as an item id, and
// anything else gives None. For example, stored 7 finds item 7. If the type has sources, that
// item's sourceId (say 2) is matched against the sources listed now, and a source 2 that has gone
// gives None.
Option<Value> Project::resolveResource(const ResourceType& type,
                                       const PropertyValue& stored) const {
    const ResourceEntry* entry = resourceEntry(type);
    if (!entry) return None;
    std::optional<int64_t> wanted;
    if (std::holds_alternative<UseDefault>(stored))
        wanted = entry->defaultId;
    else if (const Value& v = std::get<Value>(stored); v.isNumber())
        wanted = v.toInt();
    if (!wanted) return None;
    auto item = std::find_if(entry->items.begin(), entry->items.end(),
                             [&](const ResourceItem& i) { return i.id == *wanted; });
    if (item == entry->items.end()) return None;
    // For types without sources, the item carries its own value.
    if (!type.sources) return Option<Value>::fromNullable(item->value);
    if (!item->sourceId) return None;
    for (auto& source : type.sources())
        if (source.id == *item->sourceId) return Option<Value>::fromNullable(source.value);
    return None;
}

// Struct references marked "custom" resolve by id among the project's custom structs. Other struct
// references go to the host by package and name. Without a host they give None. A custom enum
// reference throws.
DefinitionLookup Project::getType() const {
    auto text = [](const boost::json::object& ref, const char* key) -> QString {
        const auto* v = ref.if_contains(key);
        return v ? stringValueText(*v) : QString();
    };
    auto isCustom = [](const boost::json::object& ref) {
        const auto* v = ref.if_contains("variant");
        return v && *v == "custom";
    };
    return {[this, text, isCustom](const boost::json::object& ref) -> Option<StructPtr> {
                if (isCustom(ref)) {
                    const auto* id = ref.if_contains("id");
                    if (!id || !id->is_number()) return None;
                    // to_number sets the error when the number cannot be held exactly as an
                    // int64_t, e.g. 2.5, so such an id gives None.
                    boost::system::error_code notWhole;
                    auto number = id->to_number<int64_t>(notWhole);
                    if (notWhole) return None;
                    return Option<StructPtr>::fromNullable(StructPtr(customStruct(number)));
                }
                if (!host_) return None;
                return host_->packageStruct(text(ref, "package"), text(ref, "name"));
            },
            [this, text, isCustom](const boost::json::object& ref) -> Option<EnumPtr> {
                if (isCustom(ref)) throw Error("There are no custom enums");
                if (!host_) return None;
                return host_->packageEnum(text(ref, "package"), text(ref, "name"));
            }};
}

void Project::markDirty(const Node& node) {
    // Disposed nodes are skipped. The same node may be queued more than once, because settle drops
    // repeats within a round.
    if (node.isDisposed()) return;
    dirtyNodes_.emplace_back(node.graph().id(), node.id());
}

// The scoped Change ends before the variables conform. Without an outer Change, dependent nodes
// are therefore rebuilt first.
void Project::touch(DataTopic topic) {
    noteTopic(topic);
    {
        auto change = this->change();
        for (const auto& [gid, graph] : graphs_)
            for (const auto& [nid, node] : graph->nodes())
                if (node->dependsOn(topic)) markDirty(*node);
    }
    // Values of a changed struct follow its fields, so they can always be saved.
    if (topic.kind == DataTopic::Kind::CustomStruct) {
        for (const auto& v : variables_)
            v->conform();
        for (const auto& [gid, graph] : graphs_)
            for (const auto& v : graph->variables())
                v->conform();
    }
}

// touch may already settle here, since resourceChanged holds no Change of its own.
void Project::resourceChanged(const ResourceType& type) {
    touch({DataTopic::Kind::Resources, DataTopic::kAny});
    // Other bindings stay as they are, in their place among their event's nodes.
    for (const auto& [gid, graph] : graphs_)
        for (const auto& [nid, node] : graph->nodes())
            if (node->bindingReads(type)) node->bindingInputsChanged();
}

void Project::endChange() {
    // Only the outermost Change settles. While settling, changeDepth_ is held up and settling_ is
    // set, so changes made by rebuilds do not start a nested settle.
    if (--changeDepth_ == 0 && !settling_) settle();
}

// Each round refreshes every graph's views and rebuilds each queued node once. Rebuilds may queue
// more nodes, which the next round handles. The loop stops when a round finds neither refreshed
// views nor queued nodes.
void Project::settle() {
    if (settling_) return;
    settling_ = true;
    ++changeDepth_;
    int round = 0;
    for (; round < kMaxSettleRounds; ++round) {
        bool refreshed = false;
        for (const auto& [id, graph] : graphs_)
            refreshed |= graph->refreshViews();
        // Swapped out so that nodes queued by this round's rebuilds wait for the next round
        // instead of growing the list being walked.
        auto dirty = std::exchange(dirtyNodes_, {});
        if (!refreshed && dirty.empty()) break;
        std::set<std::pair<int64_t, int64_t>> done;
        for (const auto& key : dirty) {
            if (!done.insert(key).second) continue;
            // Looked up again by id: a graph or node may have been deleted since it was queued.
            Graph* g = graph(key.first);
            Node* n = g ? g->node(key.second) : nullptr;
            if (n && !n->isDisposed()) n->buildIO();
        }
    }
    // round reaches the cap only when the loop never broke. Nodes queued in the last round stay in
    // dirtyNodes_, which checkConsistency then reports.
    if (round == kMaxSettleRounds)
        qCWarning(lcModel) << "The graph kept changing its own pins; stopped rebuilding";
    --changeDepth_;
    settling_ = false;
    // Taken first: a listener's own change settles with a set of its own.
    ChangeSet changes = std::exchange(pending_, {});
    // Emitted after every settle, even when no notes were gathered.
    settled_.emit(changes);
}

// The record methods run only through the journal wrappers, which skip the call when no journal is
// open.
void Project::recordNode(const Graph& graph, int64_t nodeId) {
    for (ProjectJournal* journal : journals_)
        journal->recordNode(graph, nodeId);
}

void Project::recordBox(const Graph& graph, int64_t boxId) {
    for (ProjectJournal* journal : journals_)
        journal->recordBox(graph, boxId);
}

void Project::recordGraph(int64_t graphId) {
    for (ProjectJournal* journal : journals_)
        journal->recordGraph(graphId);
}

void Project::recordData() {
    for (ProjectJournal* journal : journals_)
        journal->recordData();
}

// Each failed check adds its message followed by the id. For unsettled nodes, the count of queued
// nodes stands in the id's place.
std::vector<QString> Project::checkConsistency() const {
    std::vector<QString> problems;
    auto check = [&](bool sound, const QString& what, int64_t id) {
        if (!sound) problems.push_back(what + " " + QString::number(id));
    };
    for (const auto& [id, graph] : graphs_) {
        check(graph->id() == id && id < graphIdCounter_,
              "graph listed under another id, or not below the counter:", id);
        for (QString& problem : graph->checkConsistency())
            problems.push_back(std::move(problem));
        // Outside a change everything is settled: no connection waits for its views.
        if (changeDepth_ == 0)
            check(!graph->connections().hasDirty(), "connections left unsettled in graph", id);
    }
    // Checked only outside a change, since nodes are queued legitimately while one is open.
    if (changeDepth_ == 0) check(dirtyNodes_.empty(), "nodes left to rebuild:", dirtyNodes_.size());
    for (const auto& [id, e] : customEvents_) {
        check(e->id() == id && id < customEventIdCounter_,
              "custom event listed under another id, or not below the counter:", id);
        std::set<int64_t> fields;
        for (const auto& f : e->fields())
            check(fields.insert(f.id).second && f.id < e->fieldIdCounter(),
                  "custom event field taken twice or not below the counter:", f.id);
    }
    for (const auto& [id, s] : customStructs_) {
        check(s->id() == id && id < customTypeIdCounter_,
              "custom struct listed under another id, or not below the counter:", id);
        std::set<QString> fields;
        for (const auto& f : s->fields())
            check(fields.insert(f.id).second && f.id.toLongLong() < s->fieldIdCounter(),
                  "custom struct field taken twice or not below the counter in struct", id);
    }
    // Variables and resource items take their ids from the project's one counter.
    std::set<int64_t> ids;
    for (const auto& v : variables_)
        check(ids.insert(v->id()).second && v->id() < idCounter_,
              "project variable id taken twice or not below the counter:", v->id());
    std::set<const ResourceType*> types;
    for (const auto& [type, entry] : resources_) {
        // The entry's type object must not be listed twice, and the entry must hold at least one
        // item.
        if (!types.insert(type.get()).second || entry.items.empty())
            problems.push_back("resource type listed twice or without items: " + type->name);
        for (const auto& item : entry.items)
            check(ids.insert(item.id).second && item.id < idCounter_,
                  "resource item id taken twice or not below the counter:", item.id);
    }
    return problems;
}

} // namespace lattiscope
