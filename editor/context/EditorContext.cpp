/*
 * Holds the state one editor shares and keeps its persisted parts in the store. The project is
 * written through the autosave throttle: the history, any project modification and the retry timer
 * all call `save`, and `writeProject` records whether the write failed. Sidebars are written
 * through the interface state as they change, while tab changes arm a 300 ms one-shot timer so
 * that a burst of them ends in one `writeTabs`. Tab changes go through `applyTabRules`, which
 * drops tabs of deleted graphs and keeps the index in range. The destructor writes whatever is
 * still waiting.
 */
#include "editor/context/EditorContext.h"

#include "core/engine/Core.h"
#include "core/file/ProjectWriter.h"
#include "core/services/KeyValueStore.h"
#include "core/services/Log.h"
#include "core/values/JsonWriter.h"

#include <algorithm>

namespace lattiscope::editor {

namespace {
constexpr std::chrono::milliseconds kAutosaveWindow{500};
constexpr std::chrono::milliseconds kTabsWriteDelay{300};
constexpr std::chrono::milliseconds kAutosaveRetry{3000};
} // namespace

EditorContext::EditorContext(Core& core, KeyValueStore* store, Environment environment,
                             AutosaveThrottle::Clock clock)
    : core_(core), store_(store), environment_(environment), interface_(store),
      autosave_([this] { writeProject(); }, kAutosaveWindow, std::move(clock)),
      history_(core, [this] { save(); }), failures_(core.runs()) {
    left_ = interface_.sidebar("left-sidebar");
    right_ = interface_.sidebar("right-sidebar");
    graphStates_ = interface_.graphStates();
    currentGraphIndex_ = interface_.currentGraphIndex();
    tabsWrite_.setSingleShot(true);
    tabsWrite_.setInterval(kTabsWriteDelay);
    QObject::connect(&tabsWrite_, &QTimer::timeout, [this] { writeTabs(); });
    autosaveRetry_.setSingleShot(true);
    autosaveRetry_.setInterval(kAutosaveRetry);
    QObject::connect(&autosaveRetry_, &QTimer::timeout, [this] { save(); });
    // Any modification of the project, not only the edits of this editor's history, ends in the
    // same throttled save.
    modified_ = project().modified().connect([this] { save(); });
    leaveRunOnEdit_ = project().settled().connect([this](const ChangeSet& changes) {
        // Variables and other project data change as graphs run; only graph edits leave.
        if (!changes.nodes.empty() || !changes.boxes.empty() || !changes.connections.empty() ||
            changes.graphs)
            leaveRunView();
    });
    // With no stored tabs, the first entry of the project's graphs is opened at scale 1 and left
    // unpersisted until a tab change or `applyTabRules` finds something to change.
    if (graphStates_.empty() && !project().graphs().empty())
        graphStates_.push_back(GraphViewState{project().graphs().begin()->first, {}, 1, {}});
    // Stored tabs may name graphs deleted since they were written; they are dropped here before
    // any view reads them.
    applyTabRules();
}

EditorContext::~EditorContext() {
    // Both writes are waiting on timers that die with this object, so they are done now or lost.
    autosave_.flush();
    if (tabsWrite_.isActive()) writeTabs();
}

void EditorContext::viewRun(std::shared_ptr<const RunRecord> run) {
    if (run && !project().graph(run->graph)) run = nullptr; // its graph was deleted since
    viewedRun_ = std::move(run);
    if (viewedRun_) {
        // Dismisses this run's failure mark, since the canvas now shows it, and then opens or
        // switches to its graph's tab.
        failures_.seen(*viewedRun_);
        openGraph(viewedRun_->graph);
    }
    runViewChanged_.emit();
}

void EditorContext::leaveRunView() {
    if (!viewedRun_) return;
    viewedRun_ = nullptr;
    runViewChanged_.emit();
}

Project& EditorContext::project() {
    return core_.project();
}

void EditorContext::writeProject() {
    // With saving disabled or no store, nothing is written and `autosaveFailure_` keeps its last
    // value.
    if (project().disableSave || !store_) return;
    QString failure;
    try {
        store_->set("project",
                    QString::fromStdString(writeJson(lattiscope::writeProject(project()))));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        // A repeated identical failure logs once, but the retry timer restarts every time, so
        // `save` runs again every 3 s until a write succeeds.
        if (failure != autosaveFailure_)
            qCWarning(lcModel).noquote() << "Autosave failed:" << failure;
        autosaveRetry_.start();
    }
    // A second "disk full" returns here without a signal; a success after it changes the failure
    // to empty, logs, and emits; a success after a success returns here as well.
    if (failure == autosaveFailure_) return;
    if (failure.isEmpty()) qCInfo(lcModel) << "Autosave works again";
    autosaveFailure_ = failure;
    autosaveChanged_.emit();
}

void EditorContext::setState(InteractionState state) {
    if (state == state_) return;
    state_ = std::move(state);
    stateChanged_.emit();
}

void EditorContext::setHoveringPin(std::optional<GraphPin> pin) {
    if (pin == hoveringPin_) return;
    hoveringPin_ = std::move(pin);
    stateChanged_.emit();
}

std::optional<QSizeF> EditorContext::nodeSize(int64_t graphId, int64_t nodeId) const {
    // Sizes are keyed by the (graph id, node id) pair, so nodes of different graphs with the same
    // id do not collide.
    auto it = nodeSizes_.constFind({graphId, nodeId});
    return it == nodeSizes_.constEnd() ? std::nullopt : std::optional<QSizeF>(*it);
}

void EditorContext::setNodeSize(int64_t graphId, int64_t nodeId, QSizeF size) {
    nodeSizes_[{graphId, nodeId}] = size;
}

void EditorContext::removeNodeSize(int64_t graphId, int64_t nodeId) {
    nodeSizes_.remove({graphId, nodeId});
}

MeasureFn EditorContext::measure() {
    return [this](const Node& node) { return nodeSize(node.graph().id(), node.id()); };
}

std::optional<QPointF> EditorContext::pinPosition(const GraphPin& pin) const {
    auto it = pinPositions_.constFind(pin);
    return it == pinPositions_.constEnd() ? std::nullopt : std::optional<QPointF>(*it);
}

void EditorContext::setPinPosition(const GraphPin& pin, QPointF position) {
    auto it = pinPositions_.find(pin);
    // Layout may report the same centre repeatedly; only a real move or a new pin emits.
    if (it != pinPositions_.end() && *it == position) return;
    pinPositions_[pin] = position;
    pinPositionsChanged_.emit(pin);
}

void EditorContext::removePinPosition(const GraphPin& pin) {
    // `QHash::remove` returns how many entries it erased, so removing an unknown pin emits
    // nothing.
    if (pinPositions_.remove(pin)) pinPositionsChanged_.emit(pin);
}

void EditorContext::setLeftSidebar(SidebarState state) {
    if (state == left_) return;
    left_ = state;
    // Sidebar changes are rare, so they go to the interface state at once rather than through the
    // tab timer.
    interface_.setSidebar("left-sidebar", state);
    sidebarsChanged_.emit();
}

void EditorContext::setRightSidebar(SidebarState state) {
    if (state == right_) return;
    right_ = state;
    interface_.setSidebar("right-sidebar", state);
    sidebarsChanged_.emit();
}

GraphViewState* EditorContext::currentGraphState() {
    // Returns null when there are no tabs, for example index 0 with an empty list.
    if (currentGraphIndex_ < 0 || currentGraphIndex_ >= int(graphStates_.size())) return nullptr;
    return &graphStates_[size_t(currentGraphIndex_)];
}

Graph* EditorContext::currentGraph() {
    GraphViewState* view = currentGraphState();
    return view ? project().graph(view->id) : nullptr;
}

void EditorContext::setCurrentGraphIndex(int index) {
    // The index is not checked here; `applyTabRules` lowers one past the end to the last tab.
    if (index == currentGraphIndex_) return;
    currentGraphIndex_ = index;
    applyTabRules();
    persistTabs();
    tabsChanged_.emit();
}

void EditorContext::openGraph(int64_t graphId) {
    auto it = std::find_if(graphStates_.begin(), graphStates_.end(),
                           [&](const GraphViewState& s) { return s.id == graphId; });
    if (it != graphStates_.end()) {
        currentGraphIndex_ = int(it - graphStates_.begin());
    } else {
        // A graph without a tab gets a new one at the end, at scale 1, and it becomes current.
        graphStates_.push_back(GraphViewState{graphId, {}, 1, {}});
        currentGraphIndex_ = int(graphStates_.size()) - 1;
    }
    persistTabs();
    tabsChanged_.emit();
}

void EditorContext::closeTab(int index) {
    if (index < 0 || index >= int(graphStates_.size())) return;
    // With three tabs and the current one at 2, closing tab 2 leaves index 2 past the end, and
    // `applyTabRules` lowers it to 1.
    graphStates_.erase(graphStates_.begin() + index);
    applyTabRules();
    persistTabs();
    tabsChanged_.emit();
}

void EditorContext::updateGraphState(int64_t graphId,
                                     const std::function<void(GraphViewState&)>& change) {
    for (auto& state : graphStates_) {
        if (state.id != graphId) continue;
        // Compares a copy taken before the change, so a change that alters nothing neither arms
        // the write timer nor emits; only the first tab of the graph is changed.
        GraphViewState before = state;
        change(state);
        if (state == before) return;
        persistTabs();
        tabsChanged_.emit();
        return;
    }
}

void EditorContext::applyTabRules() {
    auto before = graphStates_;
    int beforeIndex = currentGraphIndex_;
    Project& p = project();
    std::erase_if(graphStates_, [&](const GraphViewState& s) { return !p.graph(s.id); });
    // The index stops at 0, so with no tabs left it stays 0 and `currentGraphState` returns null.
    while (currentGraphIndex_ > 0 && currentGraphIndex_ >= int(graphStates_.size()))
        --currentGraphIndex_;
    // Persists and emits only on a real difference, so a call that finds every graph present costs
    // nothing.
    if (graphStates_ != before || currentGraphIndex_ != beforeIndex) {
        persistTabs();
        tabsChanged_.emit();
    }
}

void EditorContext::persistTabs() {
    // Panning and zooming change the tab many times a second: one write per pause.
    tabsWrite_.start();
}

void EditorContext::writeTabs() {
    // Stopping the timer first means a call from the destructor leaves no timeout behind; tabs and
    // index are written together.
    tabsWrite_.stop();
    interface_.setGraphStates(graphStates_);
    interface_.setCurrentGraphIndex(currentGraphIndex_);
}

} // namespace lattiscope::editor
