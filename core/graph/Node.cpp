/*
 * A node's editable state lives here, along with how its pins get built and how every edit reaches
 * the project. Each setter calls aboutToChange before touching state_, so the journal keeps the
 * record as it stood, and calls noteChanged so views hear of it. buildIO runs the schema's
 * createIO through an IOContext, which records the properties, connections and project data that
 * were read. applyBuild then installs the new pins, disconnects and detaches the dropped ones, and
 * tells the graph to re-derive the node's connections. dispose ends the event binding, runs
 * cleanups and detaches every pin view, and it does its work only once.
 */
#include "core/graph/Node.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "core/graph/Resource.h"
#include "core/services/Log.h"

#include <algorithm>
#include <unordered_set>

namespace lattiscope {

Node::Node(Graph& graph, int64_t id, const NodeSchema& schema, QPointF position,
           NodeOptions options)
    : graph_(graph), id_(id), schema_(&schema) {
    // An empty option name falls back to the schema's name.
    state_.name = options.name.isEmpty() ? schema.name : std::move(options.name);
    state_.position = position;
    state_.foldPins = options.foldPins;
    state_.runPolicy = std::move(options.runPolicy);
    state_.properties = std::move(options.properties);
    // Declared properties the options did not supply get their initial value, so every schema
    // property has a stored entry after construction; supplied values are kept as given, even ones
    // the schema does not declare.
    for (const auto& property : schema.properties)
        if (!state_.properties.find(property.id))
            state_.properties.set(property.id, initialProperty(property));
}

Node::~Node() {
    // dispose returns at once when already disposed, so an earlier explicit dispose is not
    // repeated here.
    dispose();
}

Project& Node::project() const {
    return graph_.project();
}

// Value properties take the declared default, else their type's default, else an empty Value.
// Source properties start with nothing chosen. Resource properties store the UseDefault marker,
// which the project resolves on read.
PropertyValue Node::initialProperty(const PropertyDecl& property) const {
    switch (property.kind) {
    case PropertyDecl::Kind::Value:
        if (property.defaultValue) return *property.defaultValue;
        return property.type ? property.type->defaultValue() : Value();
    case PropertyDecl::Kind::Source:
        return Value();
    case PropertyDecl::Kind::Resource:
        return UseDefault{};
    }
    return Value();
}

namespace {
Pin* findPin(const std::vector<PinPtr>& pins, const QString& id) {
    // Linear scan: the first pin with a matching id wins, so a later duplicate id is never found.
    for (const auto& pin : pins)
        if (pin->id() == id) return pin.get();
    return nullptr;
}
} // namespace

Pin* Node::input(const QString& id) const {
    return findPin(state_.inputs, id);
}
Pin* Node::output(const QString& id) const {
    return findPin(state_.outputs, id);
}

void Node::setPosition(QPointF position) {
    aboutToChange();
    state_.position = position;
    noteChanged();
}

void Node::setName(QString name) {
    aboutToChange();
    state_.name = std::move(name);
    noteChanged();
}

void Node::setFoldPins(bool fold) {
    aboutToChange();
    state_.foldPins = fold;
    noteChanged();
}

void Node::setRunPolicy(RunPolicy policy) {
    aboutToChange();
    state_.runPolicy = std::move(policy);
    noteChanged();
}

void Node::noteChanged() const {
    project().noteNode(graph_.id(), id_);
}

void Node::aboutToChange() const {
    project().journalNode(graph_, id_);
}

void Node::setProperty(const QString& id, PropertyValue value) {
    // The journal and note come before the write. The guard from project().change() lives across
    // the store and markDirty and is released before the binding is asked to rebind. Only a
    // property createIO read marks the node dirty, since only such a property can change its pins.
    aboutToChange();
    noteChanged();
    {
        auto change = project().change();
        state_.properties.set(id, std::move(value));
        if (readsProperty(id)) project().markDirty(*this);
    }
    bindingInputsChanged();
}

void Node::setEventBinding(std::function<void()> teardown, std::function<void()> rebind) {
    // The previous binding is torn down first, so at most one teardown is ever pending.
    endEventBinding();
    bindingTeardown_ = std::move(teardown);
    rebind_ = std::move(rebind);
}

void Node::endEventBinding() {
    // std::exchange empties the slot before calling, so a teardown that re-enters endEventBinding
    // is not run twice.
    if (auto teardown = std::exchange(bindingTeardown_, nullptr)) teardown();
}

void Node::bindingInputsChanged() {
    // Once disposed, a node never rebinds, even if rebind_ were still set.
    if (rebind_ && !disposed_) rebind_();
}

void Node::readForBinding(const std::function<void()>& read) {
    // Each read replaces the previous list, and the flag makes getProperty record the resource
    // types it resolves.
    bindingResources_.clear();
    readingForBinding_ = true;
    // What was read before a failure counts too: a listener that failed for want of its
    // resource must start once the resource is there.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{readingForBinding_};
    read();
}

bool Node::bindingReads(const ResourceType& type) const {
    // Compared by pointer, so a type counts only as the same ResourceType object.
    return std::find(bindingResources_.begin(), bindingResources_.end(), &type) !=
           bindingResources_.end();
}

Value Node::getProperty(const PropertyDecl& property) const {
    // An unset property is read through initialProperty without being stored.
    const PropertyValue* found = state_.properties.find(property.id);
    PropertyValue stored = found ? *found : initialProperty(property);
    switch (property.kind) {
    case PropertyDecl::Kind::Value:
        // A stored value of the wrong alternative reads as an empty Value.
        return std::holds_alternative<Value>(stored) ? std::get<Value>(stored) : Value();
    case PropertyDecl::Kind::Source: {
        const auto* chosen = std::get_if<Value>(&stored);
        if (!chosen || chosen->isAbsent() || !property.source) return Value();
        // The stored choice must match one of the options currently offered. For example, with "b"
        // stored and options a and b, b's id is returned; once b is no longer offered, the result
        // is empty.
        for (const auto& option : property.source(*this))
            if (option.matches(*chosen)) return option.id;
        return Value();
    }
    case PropertyDecl::Kind::Resource:
        if (!property.resource) return Value(Option<Value>(None));
        // Recorded only inside readForBinding, so bindingReads later knows which resource changes
        // matter.
        if (readingForBinding_) bindingResources_.push_back(property.resource.get());
        return Value(project().resolveResource(*property.resource, stored));
    }
    return Value();
}

Value Node::getProperty(const QString& id) const {
    const PropertyDecl* property = schema_->property(id);
    return property ? getProperty(*property) : Value();
}

Node* Node::ancestor() const {
    // Follows first connections upward; a node seen twice (an exec cycle) ends the walk.
    auto upstream = [](const Node* node) -> Node* {
        // Inputs are scanned in order. The first exec input with connections gives its earliest
        // connection's node, and a connected scope input gives its output's node.
        for (const auto& pin : node->state_.inputs) {
            if (auto* exec = pinAs<ExecInput>(pin.get()); exec && !exec->connections().empty())
                return exec->connections().front()->node();
            if (auto* scope = pinAs<ScopeInput>(pin.get()); scope && scope->connection())
                return scope->connection()->node();
        }
        return nullptr;
    };
    // Trace for A←B←C: the walk returns C. For a cycle A↔B: A yields B, then B yields A, which is
    // already seen, so A is returned.
    std::unordered_set<const Node*> seen{this};
    Node* answer = nullptr;
    for (const Node* current = this;;) {
        Node* up = upstream(current);
        if (!up) return answer;
        answer = up;
        if (!seen.insert(up).second) return up;
        current = up;
    }
}

bool Node::readsProperty(const QString& id) const {
    return std::find(deps_.properties.begin(), deps_.properties.end(), id) !=
           deps_.properties.end();
}

bool Node::dependsOn(const DataTopic& topic) const {
    return std::any_of(deps_.topics.begin(), deps_.topics.end(),
                       [&](const DataTopic& t) { return t.matches(topic); });
}

void Node::buildIO() {
    // deps_ is cleared so only reads made during this build count. The builder is handed the
    // previous build's IOBuilder.
    aboutToChange();
    noteChanged();
    auto builder = std::make_unique<IOBuilder>(this, io_.get());
    deps_ = {};
    if (schema_->createIO) {
        IOContext ctx(*this, *builder);
        try {
            std::any made = schema_->createIO(ctx);
            // Runs hold the custom part they started with; one nobody else holds is reused.
            if (ioReturn_.use_count() == 1)
                *ioReturn_ = std::move(made);
            else
                ioReturn_ = std::make_shared<std::any>(std::move(made));
        } catch (const std::exception& e) {
            // Keep the previous custom part and whatever pins were made before the failure.
            qCWarning(lcModel).noquote()
                << "Building the pins of" << schema_->name << "failed:" << e.what();
        }
    }
    // Runs even when createIO threw, or when there is no createIO.
    applyBuild(std::move(builder));
}

void Node::applyBuild(std::unique_ptr<IOBuilder> builder) {
    bool replaced = builder->createdPins();
    // Wildcards of the previous build that the new builder does not carry are disposed.
    if (io_)
        for (const auto& w : io_->wildcards())
            if (std::find(builder->wildcards().begin(), builder->wildcards().end(), w) ==
                builder->wildcards().end())
                w->dispose();

    // A kept node's pin that comes back under its name as another kind (the node at its other
    // end was built meanwhile) keeps its stored connections: they name the pin, not its kind.
    auto renamed = [&](const Pin& pin, const std::vector<PinPtr>& kept) {
        // Only a schema whose package is missing keeps connections of a pin that returns under the
        // same id.
        return schema_->missingPackage &&
               std::any_of(kept.begin(), kept.end(),
                           [&](const PinPtr& other) { return other->id() == pin.id(); });
    };
    auto dropMissing = [&](const std::vector<PinPtr>& old, const std::vector<PinPtr>& kept) {
        for (const auto& pin : old) {
            // Kept pins are matched by pointer identity. Any other old pin counts as replaced: its
            // connections are removed unless it was renamed, and its views are detached.
            if (std::find(kept.begin(), kept.end(), pin) != kept.end()) continue;
            replaced = true;
            if (!renamed(*pin, kept)) graph_.disconnectPin(*pin);
            graph_.detachViews(*pin);
        }
    };
    dropMissing(state_.inputs, builder->inputs());
    dropMissing(state_.outputs, builder->outputs());
    state_.inputs = builder->inputs();
    state_.outputs = builder->outputs();
    // Cached so the engine's per-step lookup is a field read; nullptr when there is no "exec"
    // output.
    chainOutput_ = pinAs<ExecOutput>(output(QStringLiteral("exec")));

    builder->forgetPrevious();
    io_ = std::move(builder);
    for (const auto& w : io_->wildcards()) {
        Wildcard* raw = w.get();
        // A resolution change is routed to onWildcardChanged, and the second callback journals the
        // node before the wildcard changes.
        w->setObserver(
            [this, raw](const Option<TypePtr>& previous) { onWildcardChanged(raw, previous); },
            [this] { aboutToChange(); });
    }
    // Marks the node dirty in the connection table so refreshViews re-derives every connection
    // naming it.
    if (replaced) graph_.pinsReplaced(*this);
}

void Node::onWildcardChanged(Wildcard* wildcard, const Option<TypePtr>& previous) {
    // Only data inputs whose wildcard type refers to this very wildcard are told. The node is
    // marked dirty whether or not any input matched.
    for (const auto& pin : state_.inputs) {
        auto* input = pinAs<DataInput>(pin.get());
        if (input && input->type()->kind() == TypeKind::Wildcard &&
            static_cast<const WildcardType&>(*input->type()).wildcard().get() == wildcard)
            input->onResolutionChanged(previous, wildcard->resolved());
    }
    project().markDirty(*this);
}

void Node::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // Clearing rebind_ here, together with disposed_, keeps a later bindingInputsChanged from
    // doing anything.
    endEventBinding();
    rebind_ = nullptr;
    // Cleanups run in the reverse of their registration order.
    for (auto it = cleanups_.rbegin(); it != cleanups_.rend(); ++it)
        (*it)();
    cleanups_.clear();
    // Observers are removed before the pin views are detached, so the type links dropped below
    // cannot call back into this disposed node.
    if (io_)
        for (const auto& w : io_->wildcards())
            w->setObserver(nullptr);
    for (const auto& pin : state_.inputs)
        graph_.detachViews(*pin);
    for (const auto& pin : state_.outputs)
        graph_.detachViews(*pin);
    if (io_)
        for (const auto& w : io_->wildcards())
            w->dispose();
}

Value IOContext::getProperty(const PropertyDecl& property) {
    // Each property id is recorded once. A resource read also depends on every resource topic, so
    // any resource change rebuilds the node.
    if (!node_.readsProperty(property.id)) node_.deps_.properties.push_back(property.id);
    if (property.kind == PropertyDecl::Kind::Resource)
        dependOn({DataTopic::Kind::Resources, DataTopic::kAny});
    return node_.getProperty(property);
}

Value IOContext::getProperty(const QString& id) {
    const PropertyDecl* property = node_.schema().property(id);
    return property ? getProperty(*property) : Value();
}

bool IOContext::isConnected(const Pin& pin) {
    // The dependency is recorded even when the pin is not connected, so a later connection still
    // triggers a rebuild.
    dependOnConnections();
    return pin.isConnected();
}

void IOContext::dependOnConnections() {
    node_.deps_.connections = true;
}

} // namespace lattiscope
