/*
 * Core owns the current project, the registered packages, run history and lanes, and ties event
 * nodes to package events. nodeCreated binds a node in one of two ways: by event name, into a
 * package-to-name table that emitEvent walks in binding order, or through a listener whose emit
 * callback submits runs itself. Each binding gives the node an end action and a rebind callback.
 * Loading a project clears lanes and history and restarts rehearsal before the swap.
 */
#include "core/engine/Core.h"

#include "core/engine/ExecutionContext.h"
#include "core/runs/RunHistory.h"
#include "core/schemas/MissingSchema.h"
#include "core/services/Log.h"
#include "core/values/NumberFormat.h"

#include <QCollator>
#include <algorithm>

namespace lattiscope {

Core::Core() : project_(newProject()) {}

Core::~Core() {
    // Projects go before packages: their nodes' bindings point into both.
    project_.reset();
}

void Core::load(std::unique_ptr<Project> project) {
    // Saving stays disabled from here until the new project is current, across the reset of lanes,
    // history and the old project.
    project->disableSave = true;
    // Runs, lanes and their history belong to the project they ran in: the ids they keep
    // would name other nodes in the next.
    lanes_->reset();
    runs_->clear(RunHistory::Clear::Everything);
    if (rehearsal_.on()) { // the copies it kept were the replaced project's
        rehearsal_.setOn(false);
        rehearsal_.setOn(true);
    }
    // The old project is destroyed only once project_ already names the new one, so whatever its
    // disposal sets off, such as ending its bindings, sees the new project as current.
    auto previous = std::exchange(project_, std::move(project));
    previous.reset();
    project_->disableSave = false;
    projectChanged_.emit();
}

// Only exceptions derived from std::exception are caught; then the current project stays
// untouched, while any other exception passes to the caller.
bool Core::load(const std::function<std::unique_ptr<Project>(Core&)>& build) {
    std::unique_ptr<Project> built;
    try {
        built = build(*this);
    } catch (const std::exception& e) {
        qCWarning(lcModel).noquote() << "Could not load the project:" << e.what();
        return false;
    }
    load(std::move(built));
    return true;
}

Package& Core::registerPackage(const PackageFactory& factory) {
    auto package = factory(*this);
    package->core_ = this;
    // Each resource type's changes go to whichever project is current when the signal fires, not
    // the one current at registration.
    for (const auto& type : package->resources())
        resourceChanges_.push_back(type->changed().connect([this, announced = type.get()] {
            // project_ is null once the destructor has reset it, while these connections live on
            // until the members are destroyed.
            if (project_) project_->resourceChanged(*announced);
        }));
    packages_.push_back(std::move(package));
    return *packages_.back();
}

Package* Core::package(const QString& name) const {
    for (const auto& p : packages_)
        if (p->name() == name) return p.get();
    return nullptr;
}

const NodeSchema* Core::schema(const QString& packageName, const QString& name) const {
    const Package* p = package(packageName);
    return p ? p->schema(name) : nullptr;
}

const NodeSchema& Core::missingSchema(const QString& packageName, const QString& name) {
    // operator[] makes an empty slot on first use; the schema is built once per package and name
    // pair, and the same object is returned after that.
    auto& schema = missingSchemas_[{packageName, name}];
    if (!schema) schema = makeMissingSchema(packageName, name);
    return *schema;
}

Option<StructPtr> Core::packageStruct(const QString& packageName, const QString& name) const {
    const Package* p = package(packageName);
    return p ? p->findStruct(name) : None;
}

Option<EnumPtr> Core::packageEnum(const QString& packageName, const QString& name) const {
    const Package* p = package(packageName);
    return p ? p->findEnum(name) : None;
}

namespace {

// A run of an event node with its event's data, started when its run policy lets it.
RunStarter runOf(Value data) {
    return [data = std::move(data)](ExecutionContext& run) { run.start(data); };
}

// The value of the policy's key output for an event's data, as text (empty: no key).
QString keyIn(const Node& node, const Value& data) {
    const QString& key = node.state().runPolicy.key;
    if (key.isEmpty()) return {};
    const NodeSchema& schema = node.schema();
    Record made;
    // With an eventRecord function the data is converted first and kept in made; otherwise the
    // data must itself be a record. For key user and data {user: 42}, the lookup finds 42 and
    // keyText gives "42".
    const Record* record =
        schema.eventRecord ? &(made = schema.eventRecord(data)) : data.ifRecord();
    const Value* value = record ? record->find(key) : nullptr;
    return value ? keyText(*value) : QString();
}

} // namespace

QString keyText(const Value& value) {
    // Int 7 gives "7", Bool false gives "false", and an Enum gives its variant name, so equal
    // values give equal keys.
    switch (value.kind()) {
    case ValueKind::String:
        return value.toStringValue();
    case ValueKind::Int:
        return QString::number(value.toInt());
    case ValueKind::Float:
        return QString::fromStdString(formatNumber(value.toFloat()));
    case ValueKind::Bool:
        return value.toBool() ? "true" : "false";
    case ValueKind::Enum:
        return value.toEnum().variant;
    default: // a list, a map or a record keys nothing apart
        return {};
    }
}

void Core::setRehearsing(bool on) {
    lanes_->setRehearsing(on);
    rehearsal_.setOn(on);
}

void Core::emitEvent(const Package& package, const QString& name, Value data) {
    // QHash::value returns a copy of the node list, so bindings that change while runs are
    // submitted do not disturb this loop; eventEmitted is sent even when no node is bound.
    auto byPackage = eventNodeMappings_.find(&package);
    if (byPackage != eventNodeMappings_.end())
        for (Node* node : byPackage->second.value(name))
            lanes_->submit(*node, runOf(data), keyIn(*node, data));
    eventEmitted_.emit(package, name);
}

void Core::runEventNode(Node& node, QHash<QString, Value> eventOutputs) {
    // Only an event node starts a run: a replay's ids may name another node by now.
    if (!node.schema().isEventNode() || node.isDisposed()) return;
    QString key = keyText(eventOutputs.value(node.state().runPolicy.key));
    lanes_->submit(
        node,
        [outputs = std::move(eventOutputs)](ExecutionContext& run) { run.startWith(outputs); },
        std::move(key));
}

void Core::nodeCreated(Node& node) {
    const NodeSchema& schema = node.schema();
    // A schema with no kind is bound by event name, and an Event schema with a listener factory
    // gets a listener; every other node is left unbound.
    if (!schema.kind)
        bindEventSchemaNode(node);
    else if (*schema.kind == SchemaKind::Event && schema.createListener)
        bindListenerNode(node);
}

void Core::bindEventSchemaNode(Node& node) {
    const NodeSchema& schema = node.schema();
    std::optional<QString> name;
    if (const auto* fixed = std::get_if<QString>(&schema.event))
        name = *fixed;
    else if (const auto* computed = std::get_if<EventNameFn>(&schema.event))
        try {
            node.readForBinding([&] { name = (*computed)(node); });
        } catch (const std::exception& e) {
            qCDebug(lcModel).noquote() << "No event for" << node.state().name << ":" << e.what();
        }
    const Package* package = schema.package;
    // Still bound to the same event: it keeps its place, so the order of runs stays.
    if (name && isBound(package, *name, node)) return;
    // The old binding ends before the new one is added: a node bound to tick whose name now
    // computes to tock leaves tick and is appended at the end of tock.
    node.endEventBinding();
    auto rebind = [this, &node] { bindEventSchemaNode(node); };
    if (!name) {
        node.setEventBinding(nullptr, rebind);
        return;
    }
    eventNodeMappings_[package][*name].push_back(&node);
    node.setEventBinding([this, package, n = *name, &node] { unbind(package, n, &node); }, rebind);
}

bool Core::isBound(const Package* package, const QString& name, const Node& node) const {
    auto byPackage = eventNodeMappings_.find(package);
    if (byPackage == eventNodeMappings_.end()) return false;
    auto it = byPackage->second.constFind(name);
    return it != byPackage->second.constEnd() &&
           std::find(it->begin(), it->end(), &node) != it->end();
}

void Core::unbind(const Package* package, const QString& name, Node* node) {
    auto byPackage = eventNodeMappings_.find(package);
    if (byPackage == eventNodeMappings_.end()) return;
    auto it = byPackage->second.find(name);
    if (it == byPackage->second.end()) return;
    std::erase(*it, node);
    // An emptied name entry is removed, but the package entry stays even when it holds no names.
    if (it->empty()) byPackage->second.erase(it);
}

void Core::bindListenerNode(Node& node) {
    node.endEventBinding();
    std::weak_ptr<Node> weak = node.weak_from_this();
    // The callback holds only weak pointers, so a listener that outlives the node or the lanes
    // drops its events instead of submitting them.
    EmitFn emit = [weak, lanes = std::weak_ptr<RunLanes>(lanes_)](Value data) {
        auto target = weak.lock();
        auto lanesNow = lanes.lock();
        if (!target || target->isDisposed() || !lanesNow) return;
        QString key = keyIn(*target, data);
        lanesNow->submit(*target, runOf(std::move(data)), std::move(key));
    };
    // Shared so the end action can reset it; if createListener throws, it stays
    // default-constructed.
    auto listening = std::make_shared<Subscription>();
    try {
        node.readForBinding([&] { *listening = node.schema().createListener(node, emit); });
    } catch (const std::exception& e) {
        // The node simply has no listener (its resource is not available, say).
        qCDebug(lcModel).noquote() << "No listener for" << node.state().name << ":" << e.what();
    }
    node.setEventBinding([listening] { listening->reset(); },
                         [this, &node] { bindListenerNode(node); });
}

void Core::sortPackagesByName() {
    QCollator collator;
    // The sort is stable, so packages whose names collate equal keep their registration order.
    std::stable_sort(packages_.begin(), packages_.end(), [&](const auto& a, const auto& b) {
        return collator.compare(a->name(), b->name()) < 0;
    });
}

} // namespace lattiscope
