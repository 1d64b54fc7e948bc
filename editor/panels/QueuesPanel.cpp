/*
 * Lists the run lanes of event nodes, removing and rebuilding every widget on each refresh. Lane
 * changes, and project settles that touch nodes or graphs, request a refresh through a single-shot
 * timer with a zero interval, so a burst of notifications leads to one rebuild in a later pass of
 * the event loop. While any lane shown has a run going or events waiting, a one-second timer also
 * refreshes the panel so the waited times keep counting. The buttons in each box call RunLanes by
 * lane key, and the next refresh shows the result.
 */
#include "editor/panels/QueuesPanel.h"

#include "core/engine/Core.h"
#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "editor/context/EditorContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lattiscope::editor {

namespace {

// Waiting events listed per lane; the rest are counted.
constexpr size_t kMostListed = 10;

QString waitedText(int64_t ms) {
    // Integer division rounds down: 999 shows as "999 ms", 1999 as "1 s".
    return ms < 1000 ? QString("%1 ms").arg(ms) : QString("%1 s").arg(ms / 1000);
}

QString runningTitle(const RunLanes::Lane& lane) {
    // The running node may be gone; the title is then empty.
    auto node = lane.runningNode.lock();
    return node ? RunLanes::eventTitleOf(*node) : QString();
}

QLabel* greyLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet("color: grey;");
    return label;
}

} // namespace

QueuesPanel::QueuesPanel(EditorContext& context, QWidget* parent)
    : QWidget(parent), context_(context), rows_(new QVBoxLayout(this)) {
    rows_->setContentsMargins(4, 4, 4, 4);
    refresh_.setSingleShot(true);
    refresh_.setInterval(0);
    connect(&refresh_, &QTimer::timeout, this, [this] { refresh(); });
    ticking_.setInterval(1000);
    connect(&ticking_, &QTimer::timeout, this, [this] { refresh(); });
    changed_ = context_.core().lanes().changed().connect([this] { scheduleRefresh(); });
    // A policy chosen or changed lists its lane before its first event.
    settled_ = context_.project().settled().connect([this](const ChangeSet& changes) {
        if (!changes.nodes.empty() || changes.graphs) scheduleRefresh();
    });
    refresh();
}

void QueuesPanel::scheduleRefresh() {
    if (!refresh_.isActive()) refresh_.start();
}

void QueuesPanel::refresh() {
    // Each item is taken out until none are left. This includes the previous stretch, which has no
    // widget.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    RunLanes& lanes = context_.core().lanes();
    const int64_t now = lanes.nowMs();
    bool anyWaiting = false;
    // The lanes event nodes name now, and those still holding a run or events (a policy
    // changed while they waited); a lane nobody names any more goes once it is empty.
    struct Shown {
        QString title;
        const RunLanes::Lane* lane = nullptr; // none before the lane's first event
    };
    // The map orders the boxes by LaneKey, so they keep their places from one refresh to the next.
    std::map<LaneKey, Shown> shown;
    for (const auto& [graphId, graph] : context_.project().graphs())
        for (const auto& [nodeId, node] : graph->nodes())
            if (node->schema().isEventNode() && !node->state().runPolicy.isDefault())
                shown[RunLanes::keyOf(*node)].title = RunLanes::titleOf(*node);
    for (const auto& [key, lane] : lanes.lanes())
        if (shown.contains(key) || lane.busy() || !lane.waiting.empty())
            shown[key] = {lane.title, &lane};
    // A lane named only by a node is drawn from a default-constructed Lane, with whatever default
    // values Lane has.
    const RunLanes::Lane unused;
    for (const auto& [key, entry] : shown) {
        const RunLanes::Lane& lane = entry.lane ? *entry.lane : unused;
        auto* box = new QWidget(this);
        box->setObjectName("lane");
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 2, 0, 6);
        layout->setSpacing(1);
        auto* header = new QHBoxLayout;
        auto* title = new QLabel(entry.title + (lane.paused ? " (paused)" : ""), box);
        title->setObjectName("lane-title");
        header->addWidget(title, 1);
        auto* pause = new QPushButton(lane.paused ? "Resume" : "Pause", box);
        pause->setObjectName("lane-pause");
        // paused is the state when the box was built; the click asks for the opposite of what the
        // button showed.
        connect(pause, &QPushButton::clicked, this, [this, key = key, paused = lane.paused] {
            context_.core().lanes().setPaused(key, !paused);
        });
        auto* clear = new QPushButton("Clear", box);
        clear->setObjectName("lane-clear");
        clear->setToolTip("Let go of the events waiting");
        // Clear is disabled while nothing waits.
        clear->setEnabled(!lane.waiting.empty());
        connect(clear, &QPushButton::clicked, this,
                [this, key = key] { context_.core().lanes().clear(key); });
        header->addWidget(pause);
        header->addWidget(clear);
        if (lane.busy()) { // offered only while a run holds the lane: the column is narrow
            auto* cancel = new QPushButton("Cancel run", box);
            cancel->setObjectName("lane-cancel");
            cancel->setToolTip("End the run holding the lane; the next waiting event starts");
            connect(cancel, &QPushButton::clicked, this,
                    [this, key = key] { context_.core().lanes().cancelRunning(key); });
            header->addWidget(cancel);
        }
        layout->addLayout(header);
        layout->addWidget(greyLabel(lane.busy() ? "Running: " + runningTitle(lane) + " for " +
                                                      waitedText(now - lane.runningSince)
                                                : QString("Nothing running"),
                                    box));
        // A screenful of the oldest: a long list is read by its head and its count.
        const size_t listed = std::min(lane.waiting.size(), kMostListed);
        for (size_t i = 0; i < listed; ++i) {
            const auto& waiting = lane.waiting[i];
            layout->addWidget(greyLabel("Waiting: " + waiting.eventName + " · " +
                                            waiting.graphName + " for " +
                                            waitedText(now - waiting.since),
                                        box));
        }
        // With 14 events waiting, 10 are listed, followed by "and 4 more".
        if (lane.waiting.size() > listed) {
            auto* more = greyLabel(QString("and %1 more").arg(lane.waiting.size() - listed), box);
            more->setObjectName("lane-more");
            layout->addWidget(more);
        }
        if (lane.dropped)
            layout->addWidget(greyLabel(QString("Dropped: %1").arg(lane.dropped), box));
        // A run going also counts, because its running time is shown and must keep counting.
        anyWaiting = anyWaiting || !lane.waiting.empty() || lane.busy();
        rows_->addWidget(box);
    }
    // This hint is the only row when no lane qualifies.
    if (shown.empty())
        rows_->addWidget(greyLabel("No event node queues, drops or restarts its runs yet. Choose "
                                   "a run policy in an event node's properties.",
                                   this));
    rows_->addStretch();
    // Starting only when inactive keeps the one-second rhythm, since the ticking timer's own
    // refreshes also pass through here.
    if (anyWaiting && !ticking_.isActive()) ticking_.start();
    if (!anyWaiting) ticking_.stop();
}

} // namespace lattiscope::editor
