#pragma once

#include "core/engine/NodeExecutionBus.h"
#include "core/engine/Signal.h"
#include "core/graph/Project.h"
#include "core/runs/Rehearsal.h"
#include "core/runs/RunHistory.h"
#include "core/runs/RunLanes.h"
#include "core/schemas/Package.h"
#include "core/services/Fetch.h"

#include <QHash>
#include <map>
#include <memory>
#include <vector>

namespace lattiscope {

// A value of a run policy's key output as the lanes tell keys apart (empty: no key).
QString keyText(const Value& value);

// The root of the running application: the current project, the registered packages, and
// the binding of event nodes to package events.
class Core : public ProjectHost {
public:
    Core();
    virtual ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    Project& project() { return *project_; }
    // A new empty project that knows this core's packages, for loading into.
    std::unique_ptr<Project> newProject() { return std::make_unique<Project>(this); }
    // Makes the project current; the previous one is disposed, which ends its bindings.
    void load(std::unique_ptr<Project> project);
    // Builds a project and makes it current. A failure leaves the current project, its
    // bindings and listeners as they were, goes to the diagnostic log, and returns false.
    bool load(const std::function<std::unique_ptr<Project>(Core&)>& build);
    Signal<>& projectChanged() { return projectChanged_; }

    Package& registerPackage(const PackageFactory& factory);
    const std::vector<std::unique_ptr<Package>>& packages() const { return packages_; }
    // Puts the packages in name order (locale collation); every package list of the
    // interface follows this order from then on.
    void sortPackagesByName();
    Package* package(const QString& name) const;
    const NodeSchema* schema(const QString& package, const QString& name) const;
    // The placeholder that keeps nodes of a schema no loaded package has; one per schema.
    const NodeSchema& missingSchema(const QString& package, const QString& name);

    // Runs every node bound to the package's event of that name, in binding order, each in
    // its own execution context; does not wait for the runs.
    void emitEvent(const Package& package, const QString& name, Value data);
    // Runs the event node as if its event had fired with the given data outputs, by pin id
    // (its last event's, or a recorded run's to replay it); does not wait for the run.
    void runEventNode(Node& node, QHash<QString, Value> eventOutputs);
    // Sent after a package event has started its runs (the runner waits for start-up's).
    Signal<const Package&, const QString&>& eventEmitted() { return eventEmitted_; }

    // Every run an event starts is recorded here.
    RunHistory& runs() { return *runs_; }
    const std::shared_ptr<RunHistory>& runHistory() const { return runs_; }
    // Where event nodes with a run policy queue, drop, delay or cancel their runs.
    RunLanes& lanes() { return *lanes_; }

    // The HTTP function packages use; the programs give it the host's HTTP bridge.
    FetchFn fetch;

    void print(const QString& text) { printed_.emit(text); }
    Subscription printSubscribe(std::function<void(const QString&)> listener) {
        return printed_.connect(std::move(listener));
    }

    Option<StructPtr> packageStruct(const QString& package, const QString& name) const override;
    Option<EnumPtr> packageEnum(const QString& package, const QString& name) const override;
    void nodeCreated(Node& node) override;
    NodeExecutionBus& executionBus() override { return executionBus_; }
    Rehearsal* rehearsal() override { return &rehearsal_; }
    // Runs started from now on are rehearsals, or live again; each rehearsal starts afresh.
    void setRehearsing(bool on);

private:
    void bindEventSchemaNode(Node& node);
    void bindListenerNode(Node& node);
    void unbind(const Package* package, const QString& name, Node* node);
    bool isBound(const Package* package, const QString& name, const Node& node) const;

    NodeExecutionBus executionBus_;
    Rehearsal rehearsal_;
    std::shared_ptr<RunHistory> runs_ = std::make_shared<RunHistory>();
    std::shared_ptr<RunLanes> lanes_ = std::make_shared<RunLanes>(runs_);
    std::vector<std::unique_ptr<Package>> packages_;
    std::map<std::pair<QString, QString>, std::unique_ptr<NodeSchema>> missingSchemas_;
    std::unique_ptr<Project> project_;
    std::map<const Package*, QHash<QString, std::vector<Node*>>> eventNodeMappings_;
    Signal<const QString&> printed_;
    Signal<> projectChanged_;
    Signal<const Package&, const QString&> eventEmitted_;
    std::vector<Subscription> resourceChanges_; // ends before the packages that announce
};

} // namespace lattiscope
