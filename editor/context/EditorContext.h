#pragma once

#include "core/engine/Signal.h"
#include "core/graph/Graph.h"
#include "editor/commands/EditHistory.h"
#include "editor/context/AutosaveThrottle.h"
#include "editor/context/FailureMarks.h"
#include "editor/context/GraphViewState.h"
#include "editor/context/InteractionState.h"
#include "editor/context/InterfaceState.h"

#include <QHash>
#include <QPointF>
#include <QSizeF>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

namespace lattiscope {
class Core;
class KeyValueStore;
class Project;
struct RunRecord;
} // namespace lattiscope

namespace lattiscope::editor {

inline size_t qHash(const GraphPin& pin, size_t seed = 0) {
    return qHashMulti(seed, pin.graphId, pin.pin);
}

// The pin, when it belongs to this graph and its node and the pin exist.
inline Pin* resolve(const Graph& graph, const GraphPin& pin) {
    return pin.graphId == graph.id() ? graph.resolve(pin.pin) : nullptr;
}

// What every part of one editor shares: the core and its project, the interaction state,
// the registries of drawn node sizes and pin positions, the open tabs and the sidebars.
// Everything persisted is written to the store as it changes.
class EditorContext {
public:
    enum class Environment { Custom, Browser };

    EditorContext(Core& core, KeyValueStore* store, Environment environment = Environment::Custom,
                  AutosaveThrottle::Clock clock = AutosaveThrottle::steadyClock());
    ~EditorContext();
    EditorContext(const EditorContext&) = delete;
    EditorContext& operator=(const EditorContext&) = delete;

    Core& core() { return core_; }
    Project& project();
    Environment environment() const { return environment_; }
    InterfaceState& interfaceState() { return interface_; }

    // The autosave request: writes the project to the store, at most once per 500 ms; a
    // request inside that window is written at its end, or when the editor goes.
    void save() { autosave_.request(); }
    // Writes the project at once (a project that replaced the previous one).
    void saveNow() { autosave_.writeNow(); }
    // Why the last autosave failed (a full disk, a data folder that is gone); empty once one
    // succeeds. While it fails the write is tried again every few seconds.
    const QString& autosaveFailure() const { return autosaveFailure_; }
    Signal<>& autosaveChanged() { return autosaveChanged_; }
    // Every graph edit of this editor goes through the history, so it can be undone.
    EditHistory& history() { return history_; }

    const InteractionState& state() const { return state_; }
    void setState(InteractionState state);
    Signal<>& stateChanged() { return stateChanged_; }

    const std::optional<GraphPin>& hoveringPin() const { return hoveringPin_; }
    void setHoveringPin(std::optional<GraphPin> pin);

    // Laid-out node sizes in graph units; nodes that are not drawn have none.
    std::optional<QSizeF> nodeSize(int64_t graphId, int64_t nodeId) const;
    void setNodeSize(int64_t graphId, int64_t nodeId, QSizeF size);
    void removeNodeSize(int64_t graphId, int64_t nodeId);
    // The measure graph operations use for their rectangles.
    MeasureFn measure();

    // Pin glyph centres in graph coordinates.
    std::optional<QPointF> pinPosition(const GraphPin& pin) const;
    void setPinPosition(const GraphPin& pin, QPointF position);
    void removePinPosition(const GraphPin& pin);
    // Names the pin whose position was set or removed.
    Signal<const GraphPin&>& pinPositionsChanged() { return pinPositionsChanged_; }

    const SidebarState& leftSidebar() const { return left_; }
    const SidebarState& rightSidebar() const { return right_; }
    void setLeftSidebar(SidebarState state);
    void setRightSidebar(SidebarState state);
    Signal<>& sidebarsChanged() { return sidebarsChanged_; }

    // Open tabs: every entry's graph exists once the rules have been applied.
    const std::vector<GraphViewState>& graphStates() const { return graphStates_; }
    int currentGraphIndex() const { return currentGraphIndex_; }
    // The shown tab's view, if a tab is current.
    GraphViewState* currentGraphState();
    // The shown tab's graph, if a tab is current.
    Graph* currentGraph();
    void setCurrentGraphIndex(int index);
    // Opens the graph's tab, or makes its existing tab current.
    void openGraph(int64_t graphId);
    void closeTab(int index);
    // Changes the view of the graph's tab (scale, translate, selection).
    void updateGraphState(int64_t graphId, const std::function<void(GraphViewState&)>& change);
    // Drops tabs of graphs that are gone and keeps the current index on a tab. (The first
    // graph is opened when the editor starts with no tabs.)
    void applyTabRules();
    Signal<>& tabsChanged() { return tabsChanged_; }

    // The recorded run shown on its graph's canvas, if any. Showing one opens its graph;
    // any edit of the graphs leaves it, so what is shown is always what ran.
    const std::shared_ptr<const RunRecord>& viewedRun() const { return viewedRun_; }
    void viewRun(std::shared_ptr<const RunRecord> run);
    void leaveRunView();
    Signal<>& runViewChanged() { return runViewChanged_; }
    // The nodes that failed in the latest runs through them, marked on their canvases.
    FailureMarks& failures() { return failures_; }

    // The shown canvas's place in the window and whether the pointer is over it.
    QPointF canvasOffset;
    QSizeF canvasSize;
    bool pointerOverCanvas = false;

private:
    void writeProject();
    void persistTabs();
    void writeTabs();

    Core& core_;
    KeyValueStore* store_;
    Environment environment_;
    InterfaceState interface_;
    AutosaveThrottle autosave_;
    QString autosaveFailure_;
    QTimer autosaveRetry_;
    Signal<> autosaveChanged_;
    EditHistory history_;
    Subscription modified_;
    Subscription leaveRunOnEdit_;
    std::shared_ptr<const RunRecord> viewedRun_;
    Signal<> runViewChanged_;
    FailureMarks failures_;

    InteractionState state_;
    std::optional<GraphPin> hoveringPin_;
    QHash<QPair<int64_t, int64_t>, QSizeF> nodeSizes_;
    QHash<GraphPin, QPointF> pinPositions_;
    SidebarState left_, right_;
    std::vector<GraphViewState> graphStates_;
    int currentGraphIndex_ = 0;
    QTimer tabsWrite_;

    Signal<> stateChanged_, sidebarsChanged_, tabsChanged_;
    Signal<const GraphPin&> pinPositionsChanged_;
};

} // namespace lattiscope::editor
