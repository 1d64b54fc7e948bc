#pragma once

#include "core/engine/Signal.h"
#include "core/graph/ChangeSet.h"
#include "core/graph/CustomEvent.h"
#include "core/graph/CustomStruct.h"
#include "core/graph/DataTopic.h"
#include "core/graph/Graph.h"
#include "core/graph/Resource.h"
#include "core/graph/Variable.h"
#include "core/schemas/Property.h"

#include <map>
#include <memory>
#include <vector>

namespace lattiscope {

class NodeExecutionBus;
class ProjectJournal;
class Rehearsal;

// What a project needs from the application around it: the struct and enum definitions
// the registered packages offer, the binding of event nodes as they appear, and the bus its
// runs announce on.
class ProjectHost {
public:
    virtual Option<StructPtr> packageStruct(const QString& package, const QString& name) const = 0;
    virtual Option<EnumPtr> packageEnum(const QString& package, const QString& name) const = 0;
    virtual void nodeCreated(Node& node) = 0;
    // Where the project's runs announce the nodes they start.
    virtual NodeExecutionBus& executionBus() = 0;
    // The rehearsal runs of the project start in, if the host has one.
    virtual Rehearsal* rehearsal() { return nullptr; }

protected:
    ~ProjectHost() = default;
};

struct GraphOptions {
    std::optional<int64_t> id;
    QString name;
};

// Everything a user saves. Every model change runs inside a Change; when the outermost
// change ends, the project settles: pin views, type links and node IO are brought up to
// date, so the model is consistent before the next user action or run.
class Project {
public:
    explicit Project(ProjectHost* host = nullptr);
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    QString name = "New Project";

    const std::map<int64_t, std::unique_ptr<Graph>>& graphs() const { return graphs_; }
    Graph* graph(int64_t id) const;
    const std::map<int64_t, std::unique_ptr<CustomEvent>>& customEvents() const {
        return customEvents_;
    }
    CustomEvent* customEvent(int64_t id) const;
    const std::map<int64_t, CustomStructPtr>& customStructs() const { return customStructs_; }
    CustomStructPtr customStruct(int64_t id) const;
    const std::vector<std::unique_ptr<Variable>>& variables() const { return variables_; }
    Variable* variable(int64_t id) const;

    // Something the user saves changed (a value typed into a pin, a variable set, a node
    // deleted): the editor saves.
    Signal<>& modified() { return modified_; }
    void markModified() {
        if (!unheard_) modified_.emit();
    }
    bool disableSave = false;
    // Sent when the outermost change has settled, with what it touched: views bring those
    // items up to date.
    Signal<const ChangeSet&>& settled() { return settled_; }
    // Model code notes what it changes; the notes travel with the next settled signal.
    void noteNode(int64_t graphId, int64_t nodeId) {
        if (!unheard_) pending_.nodes.insert({graphId, nodeId});
    }
    void noteCommentBox(int64_t graphId, int64_t boxId) {
        if (!unheard_) pending_.boxes.insert({graphId, boxId});
    }
    void noteConnections(int64_t graphId, int64_t nodeId) {
        if (!unheard_) pending_.connections.insert({graphId, nodeId});
    }
    void noteTopic(const DataTopic& topic) {
        if (!unheard_) pending_.noteTopic(topic);
    }
    void noteGraphs() {
        if (!unheard_) pending_.graphs = true;
    }
    // While a project is being read it is no one's yet, so no view or listener can hear of
    // its changes: the reader holds one of these and the notes and events are skipped.
    class Unheard {
    public:
        explicit Unheard(Project& project) : project_(project) { project_.unheard_ = true; }
        ~Unheard() { project_.unheard_ = false; }
        Unheard(const Unheard&) = delete;
        Unheard& operator=(const Unheard&) = delete;

    private:
        Project& project_;
    };

    int64_t generateGraphId() { return graphIdCounter_++; }
    int64_t generateCustomEventId() { return customEventIdCounter_++; }
    int64_t generateCustomTypeId() { return customTypeIdCounter_++; }
    int64_t generateId() { return idCounter_++; }

    Graph& createGraph(GraphOptions options = {});
    void deleteGraph(int64_t id);
    CustomEvent& createCustomEvent();
    void deleteCustomEvent(int64_t id);
    CustomStruct& createCustomStruct();
    void deleteCustomStruct(int64_t id);

    int64_t createVariable(QString name, TypePtr type, Value value);
    void setVariableValue(int64_t id, Value value);
    void removeVariable(int64_t id);

    // Resources: one entry per resource type the project has items for.
    using ResourceEntries =
        std::vector<std::pair<std::shared_ptr<const ResourceType>, ResourceEntry>>;
    const ResourceEntries& resources() const { return resources_; }
    const ResourceEntry* resourceEntry(const ResourceType& type) const;
    // The entry to change in place (journaled as a change of the project's data).
    ResourceEntry* resourceEntry(const ResourceType& type);
    ResourceItem& createResource(const std::shared_ptr<const ResourceType>& type, QString name);
    void deleteResource(const ResourceType& type, int64_t itemId);
    void setResourceDefault(const ResourceType& type, std::optional<int64_t> itemId);
    // A resource's items, its default or the sources behind it changed: nodes that read
    // resources rebuild, and event bindings that resolved this type bind again.
    void resourceChanged(const ResourceType& type);
    // The value a resource property resolves to.
    Option<Value> resolveResource(const ResourceType& type, const PropertyValue& stored) const;

    // The lookup used to read stored struct and enum types.
    DefinitionLookup getType() const;

    // Batches model changes; the outermost one settles the model when it ends.
    class Change {
    public:
        explicit Change(Project& project) : project_(project) { ++project_.changeDepth_; }
        ~Change() { project_.endChange(); }
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        Project& project_;
    };
    Change change() { return Change(*this); }

    void markDirty(const Node& node);
    void nodeCreated(Node& node) {
        if (host_) host_->nodeCreated(node);
    }
    // None for a project outside a core.
    NodeExecutionBus* executionBus() const { return host_ ? &host_->executionBus() : nullptr; }
    Rehearsal* rehearsal() const { return host_ ? host_->rehearsal() : nullptr; }
    // Project data changed: rebuild every node that read it.
    void touch(DataTopic topic);
    void settle();

    // The next ids, as a file stores them; ProjectRestore puts them back.
    struct Counters {
        int64_t graph = 0, customEvent = 0, customType = 0, id = 0;
        bool operator==(const Counters&) const = default;
    };
    Counters counters() const {
        return {graphIdCounter_, customEventIdCounter_, customTypeIdCounter_, idCounter_};
    }

    // Where the model is not sound (see Graph::checkConsistency; besides: ids of graphs,
    // custom types, fields, variables and resource items taken twice or not below their
    // counters, anything left unsettled outside a change). Empty when sound.
    std::vector<QString> checkConsistency() const;

    // Model code reports each item before it changes it, so every open journal keeps the
    // item as it stood before the change (ProjectJournal).
    void journalNode(const Graph& graph, int64_t nodeId) {
        if (!journals_.empty()) recordNode(graph, nodeId);
    }
    void journalBox(const Graph& graph, int64_t boxId) {
        if (!journals_.empty()) recordBox(graph, boxId);
    }
    void journalGraph(int64_t graphId) {
        if (!journals_.empty()) recordGraph(graphId);
    }
    // Custom types, resources, variables, graph names.
    void journalData() {
        if (!journals_.empty()) recordData();
    }

private:
    friend class ProjectRestore;
    friend class ProjectJournal;
    void recordNode(const Graph& graph, int64_t nodeId);
    void recordBox(const Graph& graph, int64_t boxId);
    void recordGraph(int64_t graphId);
    void recordData();
    void endChange();
    // Adds an item under its id: a new one, or one put back.
    CustomEvent& addCustomEvent(int64_t id, QString name);
    CustomStruct& addCustomStruct(int64_t id, QString name);
    Variable& addVariable(int64_t id, QString name, TypePtr type, Value value, size_t at);

    ProjectHost* host_;
    std::map<int64_t, std::unique_ptr<Graph>> graphs_;
    std::map<int64_t, std::unique_ptr<CustomEvent>> customEvents_;
    std::map<int64_t, CustomStructPtr> customStructs_;
    ResourceEntries resources_;
    std::vector<std::unique_ptr<Variable>> variables_;
    Signal<> modified_;
    Signal<const ChangeSet&> settled_;
    ChangeSet pending_;
    int64_t graphIdCounter_ = 0, customEventIdCounter_ = 0, customTypeIdCounter_ = 0,
            idCounter_ = 0;

    int changeDepth_ = 0;
    bool settling_ = false;
    bool unheard_ = false;
    std::vector<std::pair<int64_t, int64_t>> dirtyNodes_; // graph id, node id
    std::vector<ProjectJournal*> journals_;
};

} // namespace lattiscope
