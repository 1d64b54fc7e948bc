/*
 * Lists recent runs newest first, filtered by a graph drop-down and a status drop-down, and capped
 * at kMaxRows rows. Run started, ended and cleared signals, run view changes and graph changes all
 * go through scheduleRefresh. A zero-interval single-shot timer there folds them into one refresh
 * per turn of the event loop. refresh first rebuilds both filters, then reports the summary
 * through onSummary, then deletes every row and builds new ones. Clicking a row views its run. Its
 * Replay button fires the event node again only while that node still exists under the recorded
 * schema name. graphChoices_ maps drop-down index minus one to a graph id.
 */
#include "editor/panels/RunsPanel.h"

#include "core/engine/Core.h"
#include "core/runs/RunJson.h"
#include "editor/context/EditorContext.h"
#include "editor/panels/DropDown.h"
#include "editor/panels/IconButton.h"
#include "editor/panels/PanelLayout.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope::editor {

namespace {

// Enough to find a run by eye; the history keeps more.
constexpr size_t kMaxRows = 100;

// The order matches StatusFilter, so a drop-down index converts with StatusFilter(index) and back
// with int(statusShown_).
const QStringList kStatusLabels{"All runs", "Failed", "Finished", "Running", "Cancelled"};

// A row that shows its run on the canvas when clicked.
class RunRow : public QFrame {
public:
    RunRow(std::function<void()> onChoose, QWidget* parent)
        : QFrame(parent), onChoose_(std::move(onChoose)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Only the left button chooses; other buttons do nothing.
        if (event->button() == Qt::LeftButton) onChoose_();
    }

private:
    std::function<void()> onChoose_;
};

// Builds the grey or red detail line. A running run gives "<start> · running". A failed run of 42
// ms with error "x" gives "<start> · 42 ms · failed: x". Any other status gives its duration and
// status name.
QString detailOf(const RunRecord& run) {
    QString when = runStartText(run);
    switch (run.status) {
    case RunStatus::Running:
        return when + " · running";
    case RunStatus::Failed:
        return QString("%1 · %2 ms · failed: %3").arg(when).arg(run.ms).arg(run.error);
    default:
        return QString("%1 · %2 ms · %3").arg(when).arg(run.ms).arg(runStatusName(run.status));
    }
}

} // namespace

RunsPanel::RunsPanel(EditorContext& context, QWidget* parent)
    : QWidget(parent), context_(context), graphFilter_(new DropDown(this)),
      statusFilter_(new DropDown(this)), rows_(new QVBoxLayout) {
    graphFilter_->setObjectName("runs-graph-filter");
    statusFilter_->setObjectName("runs-status-filter");
    auto* trash = new IconButton(PanelIcon::Trash, "Clear the runs", this);
    trash->setObjectName("clear-runs");
    setUpPanelLayout(this, {graphFilter_, statusFilter_, trash}, rows_);
    graphFilter_->onChoose = [this](int index) {
        // Index 0 is "All graphs". Index k selects graphChoices_[k-1], so index 2 picks the second
        // listed graph.
        graphShown_ =
            index == 0 ? std::nullopt : std::optional<int64_t>(graphChoices_[size_t(index - 1)]);
        refresh();
    };
    statusFilter_->onChoose = [this](int index) {
        statusShown_ = StatusFilter(index);
        refresh();
    };
    // The panel does not refresh here; the history's cleared signal schedules the refresh.
    connect(trash, &QToolButton::clicked, this, [this] { context_.core().runs().clear(); });

    // Runs can end many times a second: the list follows once per turn of the event loop.
    refresh_.setSingleShot(true);
    // A zero interval fires once the events already queued are handled.
    refresh_.setInterval(0);
    connect(&refresh_, &QTimer::timeout, this, [this] { refresh(); });
    RunHistory& runs = context_.core().runs();
    subscriptions_.push_back(
        runs.started().connect([this](const RunRecord&) { scheduleRefresh(); }));
    subscriptions_.push_back(runs.ended().connect([this](const RunRecord&) { scheduleRefresh(); }));
    subscriptions_.push_back(runs.cleared().connect([this] { scheduleRefresh(); }));
    subscriptions_.push_back(context_.runViewChanged().connect([this] { scheduleRefresh(); }));
    subscriptions_.push_back(context_.project().settled().connect([this](const ChangeSet& changes) {
        if (changes.graphs) scheduleRefresh(); // graph names in the filter
    }));
    refresh();
}

void RunsPanel::scheduleRefresh() {
    // While a refresh is pending, further signals add nothing, so a burst of runs ending costs one
    // rebuild.
    if (!refresh_.isActive()) refresh_.start();
}

void RunsPanel::refreshFilters() {
    QStringList labels{"All graphs"};
    graphChoices_.clear();
    // Starts at 0 ("All graphs") and becomes the 1-based position of the shown graph if it is
    // still present.
    std::optional<int> chosen = 0;
    for (const auto& [id, graph] : context_.project().graphs()) {
        graphChoices_.push_back(id);
        labels << graph->name();
        if (graphShown_ == id) chosen = int(graphChoices_.size());
    }
    // If the chosen graph no longer exists, the filter falls back to all graphs.
    if (chosen == 0) graphShown_.reset(); // its graph was deleted
    graphFilter_->setOptions(labels, chosen);
    statusFilter_->setOptions(kStatusLabels, int(statusShown_));
}

bool RunsPanel::passes(const RunRecord& run) const {
    // The graph test comes first; only then does the status decide.
    if (graphShown_ && run.graph != *graphShown_) return false;
    switch (statusShown_) {
    case StatusFilter::All:
        return true;
    case StatusFilter::Failed:
        return run.status == RunStatus::Failed;
    case StatusFilter::Finished:
        return run.status == RunStatus::Finished;
    case StatusFilter::Running:
        return run.status == RunStatus::Running;
    case StatusFilter::Cancelled:
        return run.status == RunStatus::Cancelled;
    }
    // Reached only for a statusShown_ value outside the named enumerators.
    return true;
}

namespace {
// "12 runs · 2 failed", the failures in the red of failed rows.
QString summaryOf(const std::deque<std::shared_ptr<RunRecord>>& runs) {
    // An empty history gives an empty summary.
    if (runs.empty()) return {};
    auto failed = std::count_if(runs.begin(), runs.end(),
                                [](const auto& run) { return run->status == RunStatus::Failed; });
    // Uses "1 run" for one and "%1 runs" otherwise. With failures, "12 runs · 2 failed" has the
    // failed part wrapped in a red span.
    QString text = runs.size() == 1 ? QString("1 run") : QString("%1 runs").arg(runs.size());
    if (failed > 0)
        text +=
            QString(" · <span style=\"color: rgb(248, 113, 113);\">%1 failed</span>").arg(failed);
    return text;
}
} // namespace

QString RunsPanel::summary() const {
    return summaryOf(context_.core().runs().runs());
}

void RunsPanel::refresh() {
    refreshFilters();
    // The summary counts the whole history, not the filtered list.
    if (onSummary) onSummary(summary());
    // takeAt(0) until it returns null empties the layout, deleting each row widget and its layout
    // item.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    listed_.clear();
    const auto& runs = context_.core().runs().runs();
    // Walks the history from its end, where the newest runs sit, and stops once kMaxRows runs have
    // passed the filters.
    for (auto it = runs.rbegin(); it != runs.rend() && listed_.size() < kMaxRows; ++it)
        if (passes(**it)) listed_.push_back(*it);
    for (const auto& run : listed_)
        rows_->addWidget(rowFor(run));
}

QWidget* RunsPanel::rowFor(const std::shared_ptr<const RunRecord>& run) {
    // The click handler captures its own shared_ptr, so it still holds the record when it later
    // calls viewRun.
    auto* row = new RunRow([this, run] { context_.viewRun(run); }, this);
    row->setObjectName("run-row");
    // The viewed run is matched by pointer identity and gets a light blue background.
    bool viewed = context_.viewedRun() == run;
    row->setStyleSheet(
        viewed ? "#run-row { background: rgba(56, 189, 248, 30); border-radius: 4px; }" : "");
    const Graph* graph = context_.project().graph(run->graph);
    // Prefers the graph's current name, and falls back to the name recorded with the run once the
    // graph is gone.
    auto* title =
        new QLabel(run->eventTitle + " · " + (graph ? graph->name() : run->graphName), row);
    title->setObjectName("run-title");
    auto* detail = new QLabel(detailOf(*run), row);
    detail->setObjectName("run-detail");
    detail->setWordWrap(true);
    detail->setStyleSheet(run->status == RunStatus::Failed ? "color: rgb(248, 113, 113);"
                                                           : "color: grey;");
    auto* replayButton = new QPushButton("Replay", row);
    replayButton->setObjectName("run-replay");
    replayButton->setToolTip("Fire this event again with the data this run had");
    // Replay is enabled while the graph and a node with the recorded event id exist; replay itself
    // also checks the node's schema name.
    bool eventThere = graph && graph->node(run->event);
    replayButton->setEnabled(eventThere);
    if (!eventThere) replayButton->setToolTip("Its event node was deleted");
    connect(replayButton, &QPushButton::clicked, this, [this, run] { replay(*run); });

    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    text->addWidget(title);
    text->addWidget(detail);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->addLayout(text, 1);
    layout->addWidget(replayButton, 0, Qt::AlignTop);
    return row;
}

void RunsPanel::replay(const RunRecord& run) {
    const Graph* graph = context_.project().graph(run.graph);
    // The node of the record's id must still be the event it recorded.
    Node* event = graph ? graph->node(run.event) : nullptr;
    // If the id now belongs to a different kind of node, or the graph or node is gone, replay does
    // nothing.
    if (event && event->schema().name == run.eventName)
        context_.core().runEventNode(*event, run.eventData);
}

} // namespace lattiscope::editor
