/*
 * Decides when an event node's run starts, following its run policy. Debounce puts each event off
 * and keeps only the last one, and cooldown drops events that arrive too soon after the node's
 * last start. The mode then lets the run go in parallel, wait in a queue, be dropped, or cancel
 * the run in progress and take its place. Nodes with the same lane name share one lane; a node
 * without a lane name gets a lane of its own, keyed by graph id and node id. When a run ends, a
 * deferred clock call starts the runs waiting in its lane, and changed_ fires after each change.
 */
#include "core/RunLanes.h"

#include "core/ExecutionContext.h"
#include "core/Graph.h"
#include "core/Node.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace lattiscope {

namespace {

class SystemLaneClock : public LaneClock {
public:
    SystemLaneClock() { elapsed_.start(); }
    int64_t nowMs() const override { return elapsed_.elapsed(); }
    void after(int64_t ms, std::function<void()> fn) override {
        // Because guard_ is passed as the context object, Qt drops the callback if the clock is
        // destroyed before the timer fires.
        QTimer::singleShot(std::chrono::milliseconds(ms), &guard_, std::move(fn));
    }

private:
    QElapsedTimer elapsed_;
    QObject guard_; // timers end with the clock
};

} // namespace

std::unique_ptr<LaneClock> systemLaneClock() {
    return std::make_unique<SystemLaneClock>();
}

RunLanes::RunLanes(std::unique_ptr<LaneClock> clock) : clock_(std::move(clock)) {}

// A node named "Tick" in the graph "Main" gives "Tick · Main".
QString RunLanes::eventTitleOf(const Node& node) {
    return node.state().name + " · " + node.graph().name();
}

QString RunLanes::titleOf(const Node& node) {
    const QString& lane = node.state().runPolicy.lane;
    return lane.isEmpty() ? eventTitleOf(node) : lane;
}

RunLanes::Timing& RunLanes::timingOf(const Node& node) {
    // operator[] creates an empty Timing on first use; timings are kept per node, not per lane, so
    // debounce and cooldown count for each node even when the lane is shared.
    return timings_[{node.graph().id(), node.id()}];
}

LaneKey RunLanes::keyOf(const Node& node) {
    const RunPolicy& policy = node.state().runPolicy;
    // A named lane is keyed by its name alone, so nodes in different graphs that use the same lane
    // name share it.
    if (!policy.lane.isEmpty()) return {policy.lane};
    return {{}, node.graph().id(), node.id()};
}

void RunLanes::submit(Node& node, RunStarter start) {
    const RunPolicy& policy = node.state().runPolicy;
    // A default policy starts the run at once and never touches lanes, timings or changed_.
    if (policy.isDefault()) {
        start(node);
        return;
    }
    if (policy.debounceMs <= 0) {
        proceed(node, std::move(start));
        return;
    }
    // Each event puts the run off again; the last one's data is the one that runs.
    uint64_t number = ++timingOf(node).debounce;
    clock_->after(policy.debounceMs, [weakSelf = weak_from_this(), weakNode = node.weak_from_this(),
                                      number, start = std::move(start)]() mutable {
        auto self = weakSelf.lock();
        auto target = weakNode.lock();
        // The lanes object and the node are held weakly, so a timer that fires after either one is
        // gone, or after the node is disposed, does nothing.
        if (!self || !target || target->isDisposed()) return;
        auto it = self->timings_.find({target->graph().id(), target->id()});
        if (it == self->timings_.end() || it->second.debounce != number) return;
        self->proceed(*target, std::move(start));
    });
}

void RunLanes::proceed(Node& node, RunStarter start) {
    const RunPolicy& policy = node.state().runPolicy;
    LaneKey key = keyOf(node);
    Lane& lane = lanes_[key];
    if (lane.title.isEmpty()) lane.title = titleOf(node);
    Timing& timing = timingOf(node);
    const int64_t now = clock_->nowMs();
    // With a cooldown of 1000 ms and a last start at 4000 ms, an event at 4500 ms is counted as
    // dropped, while one at 5000 ms passes, because the gap is not less than 1000.
    if (policy.cooldownMs > 0 && timing.lastStart && now - *timing.lastStart < policy.cooldownMs) {
        ++lane.dropped;
        changed_.emit();
        return;
    }
    switch (policy.mode) {
    case RunMode::Parallel:
        break;
    case RunMode::Queue:
        // A run also waits whenever others are already waiting, so a new event cannot overtake
        // older ones when the lane frees up.
        if (lane.busy() || lane.paused || !lane.waiting.empty()) {
            lane.waiting.push_back({node.weak_from_this(), node.graph().name(), node.state().name,
                                    now, std::move(start)});
            changed_.emit();
            return;
        }
        break;
    case RunMode::Drop:
        if (lane.busy() || lane.paused) {
            ++lane.dropped;
            changed_.emit();
            return;
        }
        break;
    case RunMode::Restart:
        if (lane.paused) {
            ++lane.dropped;
            changed_.emit();
            return;
        }
        // The running run is cancelled first, then startIn gives the lane to the new run.
        if (auto going = lane.running.lock()) going->cancel();
        break;
    }
    startIn(key, lane, node, start, timing, now);
}

void RunLanes::startIn(const LaneKey& key, Lane& lane, Node& node, const RunStarter& start,
                       Timing& timing, int64_t now) {
    timing.lastStart = now;
    auto run = start(node);
    // Parallel runs, and a starter that returns no run, leave the lane unoccupied and get no end
    // callback.
    if (run && node.state().runPolicy.mode != RunMode::Parallel) {
        lane.running = run;
        lane.runningNode = node.weak_from_this();
        lane.runningSince = now;
        run->onEnd([weakSelf = weak_from_this(), key] {
            if (auto self = weakSelf.lock()) self->ended(key);
        });
    }
    changed_.emit();
}

void RunLanes::ended(const LaneKey& key) {
    // Called as the run's context goes; a run that took the lane after it is the lane's now.
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return;
    // Another run, such as a restart, already took the lane, so nothing waiting is started.
    if (it->second.busy()) {
        changed_.emit();
        return;
    }
    if (it->second.waiting.empty()) {
        changed_.emit();
        return;
    }
    // Not from inside the ending run's teardown: the next run starts on a clean stack.
    clock_->after(0, [weakSelf = weak_from_this(), key] {
        if (auto self = weakSelf.lock()) self->startWaiting(key);
    });
    changed_.emit();
}

void RunLanes::startWaiting(const LaneKey& key) {
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return;
    Lane& lane = it->second;
    // A started run that takes the lane ends the loop; a run that does not take it, such as a
    // parallel one or a starter returning nothing, lets the next waiting run start at once.
    while (!lane.busy() && !lane.paused && !lane.waiting.empty()) {
        Waiting next = std::move(lane.waiting.front());
        lane.waiting.pop_front();
        auto node = next.node.lock();
        if (!node || node->isDisposed()) continue; // deleted while it waited
        startIn(key, lane, *node, next.start, timingOf(*node), clock_->nowMs());
    }
    changed_.emit();
}

void RunLanes::setPaused(const LaneKey& key, bool paused) {
    // A lane may be paused before its first event.
    Lane& lane = lanes_[key];
    if (lane.paused == paused) return;
    lane.paused = paused;
    // Resuming starts the waiting runs right away instead of through a deferred clock call.
    if (!paused) startWaiting(key);
    changed_.emit();
}

// Only the waiting runs are dropped; the running run and the dropped count stay as they are.
void RunLanes::clear(const LaneKey& key) {
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return;
    it->second.waiting.clear();
    changed_.emit();
}

} // namespace lattiscope
