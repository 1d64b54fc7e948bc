#pragma once

#include "core/graph/DataTopic.h"
#include "core/runs/RunPolicy.h"
#include "core/schemas/IOBuilder.h"
#include "core/schemas/NodeSchema.h"
#include "core/values/Value.h"

#include <QHash>
#include <QPointF>
#include <any>
#include <functional>
#include <memory>
#include <vector>

namespace lattiscope {

class Graph;
class Project;

struct NodeState {
    QString name;
    QPointF position;
    std::vector<PinPtr> inputs; // in the order createIO made them
    std::vector<PinPtr> outputs;
    PropertyValues properties;
    bool foldPins = false;
    RunPolicy runPolicy; // an event node's
};

// What createNode may be given besides schema and position.
struct NodeOptions {
    QString name; // the schema's name when empty
    PropertyValues properties;
    bool foldPins = false;
    RunPolicy runPolicy;
};

// Owned by its graph; a run in progress holds it too, so a node deleted mid-run stays valid
// (disposed) until the run lets go.
class Node : public std::enable_shared_from_this<Node> {
public:
    Node(Graph& graph, int64_t id, const NodeSchema& schema, QPointF position, NodeOptions options);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    int64_t id() const { return id_; }
    Graph& graph() const { return graph_; }
    Project& project() const;
    const NodeSchema& schema() const { return *schema_; }
    NodeState& state() { return state_; }
    const NodeState& state() const { return state_; }
    const IOBuilder* io() const { return io_.get(); }
    const std::any& ioReturn() const { return *ioReturn_; }
    // Held by runs so a rebuild mid-run cannot pull pins or the custom part from under them.
    std::shared_ptr<const IOBuilder> ioShared() const { return io_; }
    std::shared_ptr<const std::any> ioReturnShared() const { return ioReturn_; }

    // The first pin of that id, or nullptr.
    Pin* input(const QString& id) const;
    Pin* output(const QString& id) const;
    // The "exec" output, along which an exec node's chain goes on after it ran, or nullptr.
    // Found once per build: the engine asks for it on every step.
    ExecOutput* chainOutput() const { return chainOutput_; }

    // Changes views show: each is noted for the next settled signal.
    void setPosition(QPointF position);
    void setName(QString name);
    void setFoldPins(bool fold);
    void setRunPolicy(RunPolicy policy);
    // Tells views the node changed in a way they show (a pin's default value).
    void noteChanged() const;
    // Called before anything its record holds changes (pins, their types and defaults), so
    // the project's journals keep the record as it stood.
    void aboutToChange() const;
    // Stores a property value; the IO is rebuilt if it read that property.
    void setProperty(const QString& id, PropertyValue value);
    // A value property's stored value; a source property's stored id while it is still
    // offered (else absent); a resource property's item value as an Option.
    Value getProperty(const PropertyDecl& property) const;
    Value getProperty(const QString& id) const;

    // The event node at the top of this node's exec chain, or nullptr.
    Node* ancestor() const;

    // Runs when the node is disposed.
    void onDispose(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }
    // The node's event binding: `teardown` ends it; `rebind` is called when what the binding
    // consulted (properties, resources) may have changed.
    void setEventBinding(std::function<void()> teardown, std::function<void()> rebind);
    void endEventBinding();
    void bindingInputsChanged();
    // Runs what makes the binding (its event name, its listener) and remembers the resource
    // types its property reads resolved, so a change of any other resource leaves it alone.
    void readForBinding(const std::function<void()>& read);
    bool bindingReads(const ResourceType& type) const;
    bool isDisposed() const { return disposed_; }
    void dispose();

    // What the data outputs held when the node's last event went on along an exec output;
    // a run by hand starts from these.
    const QHash<QString, Value>& lastEventOutputs() const { return lastEventOutputs_; }
    void setLastEventOutputs(QHash<QString, Value> outputs) {
        lastEventOutputs_ = std::move(outputs);
    }
    // What a node that acts on the world last answered live, by output id.
    const QHash<QString, Value>& lastAnswer() const { return lastAnswer_; }
    void setLastAnswer(QHash<QString, Value> outputs) { lastAnswer_ = std::move(outputs); }

    // Model internals, used by the graph's settle pass.
    void buildIO();
    bool readsProperty(const QString& id) const;
    bool readsConnections() const { return deps_.connections; }
    bool dependsOn(const DataTopic& topic) const;

private:
    friend class IOContext;
    struct Dependencies {
        std::vector<QString> properties;
        bool connections = false;
        std::vector<DataTopic> topics;
    };

    void applyBuild(std::unique_ptr<IOBuilder> builder);
    void onWildcardChanged(Wildcard* wildcard, const Option<TypePtr>& previous);
    PropertyValue initialProperty(const PropertyDecl& property) const;

    Graph& graph_;
    int64_t id_;
    const NodeSchema* schema_;
    NodeState state_;
    std::shared_ptr<IOBuilder> io_;
    std::shared_ptr<std::any> ioReturn_ = std::make_shared<std::any>();
    ExecOutput* chainOutput_ = nullptr;
    std::function<void()> bindingTeardown_, rebind_;
    bool readingForBinding_ = false;
    mutable std::vector<const ResourceType*> bindingResources_;
    Dependencies deps_;
    std::vector<std::function<void()>> cleanups_;
    QHash<QString, Value> lastEventOutputs_;
    QHash<QString, Value> lastAnswer_;
    bool disposed_ = false;
};

// What createIO receives besides the builder: property reads and project data lookups,
// each recorded so that a change to what was read rebuilds the node.
class IOContext {
public:
    IOContext(Node& node, IOBuilder& io) : node_(node), io_(io) {}

    IOBuilder& io() { return io_; }
    Node& node() { return node_; }
    Graph& graph() { return node_.graph(); }
    Project& project() { return node_.project(); }
    const std::vector<PropertyDecl>& properties() const { return node_.schema().properties; }

    Value getProperty(const PropertyDecl& property);
    Value getProperty(const QString& id);
    // Whether a pin of the previous build is connected.
    bool isConnected(const Pin& pin);
    // Rebuild whenever a connection of this node's pins changes, even before any was read
    // (pins that grow with their connections).
    void dependOnConnections();
    // Records a read of project data (variables, custom types, resources).
    void dependOn(DataTopic topic) { node_.deps_.topics.push_back(topic); }

private:
    Node& node_;
    IOBuilder& io_;
};

} // namespace lattiscope
