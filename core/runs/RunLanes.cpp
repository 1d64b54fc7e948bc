#include "core/runs/RunLanes.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/services/Log.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <time.h>

namespace lattiscope {

namespace {

class SystemLaneClock : public LaneClock {
public:
    // The time since boot, asleep included: a cooldown passes while the computer sleeps, as
    // it does on the wall clock, and setting the wall clock moves nothing.
    int64_t nowMs() const override {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    }
    void after(int64_t ms, std::function<void()> fn) override {
        QTimer::singleShot(std::chrono::milliseconds(ms), &guard_, std::move(fn));
    }

private:
    QObject guard_; // timers end with the clock
};

} // namespace

std::unique_ptr<LaneClock> systemLaneClock() {
    return std::make_unique<SystemLaneClock>();
}

RunLanes::RunLanes(std::weak_ptr<RunHistory> history, std::unique_ptr<LaneClock> clock)
    : history_(std::move(history)), clock_(std::move(clock)) {}

QString RunLanes::eventTitleOf(const Node& node) {
    return node.state().name + " · " + node.graph().name();
}

QString RunLanes::titleOf(const Node& node, const QString& key) {
    const RunPolicy& policy = node.state().runPolicy;
    QString title = policy.lane.isEmpty() ? eventTitleOf(node) : policy.lane;
    // Before any event the node's lanes are named by the key alone: one for each of its values.
    if (!policy.key.isEmpty()) title += key.isEmpty() ? " per " + policy.key : " · " + key;
    return title;
}

RunLanes::Timing& RunLanes::timingOf(const Node& node, const QString& key) {
    auto [it, made] = timings_.try_emplace({node.graph().id(), node.id(), key});
    if (made && !key.isEmpty()) ++keyed_;
    it->second.lastUse = ++uses_;
    return it->second;
}

LaneKey RunLanes::keyOf(const Node& node, const QString& key) {
    const RunPolicy& policy = node.state().runPolicy;
    if (!policy.lane.isEmpty()) return {policy.lane, 0, 0, key};
    return {{}, node.graph().id(), node.id(), key};
}

std::shared_ptr<ExecutionContext> RunLanes::makeRun(Node& node) const {
    return ExecutionContext::create(node, history_.lock());
}

void RunLanes::submit(Node& node, RunStarter start, QString key) {
    const RunPolicy& policy = node.state().runPolicy;
    if (policy.isDefault()) {
        auto run = makeRun(node);
        start(*run);
        return;
    }
    if (policy.key.isEmpty()) key.clear(); // a key value without a key policy means nothing
    if (policy.debounceMs <= 0) {
        proceed(node, std::move(start), key);
    } else {
        // Each event puts the run off again; the last one's data is the one that runs.
        Timing& timing = timingOf(node, key);
        uint64_t number = ++timing.debounce;
        timing.heldBack = true;
        clock_->after(policy.debounceMs, [weakSelf = weak_from_this(),
                                          weakNode = node.weak_from_this(), number, key,
                                          generation = generation_, rehearsal = rehearsing_,
                                          start = std::move(start)]() mutable {
            auto self = weakSelf.lock();
            auto target = weakNode.lock();
            if (!self || !target || target->isDisposed() || self->generation_ != generation) return;
            const TimingKey timingKey{target->graph().id(), target->id(), key};
            if (self->rehearsing_ != rehearsal) {
                // Its time came on the other side of a rehearsal's edge: a live
                // event cannot run as a rehearsed one, nor the other way round.
                auto& live = self->liveTimings_;
                if (auto it = live.find(timingKey); !rehearsal && it != live.end())
                    it->second.heldBack = false;
                qCWarning(lcEngine).noquote()
                    << "An event of" << eventTitleOf(*target) << "put off before the rehearsal"
                    << (rehearsal ? "ended" : "began") << "was dropped";
                return;
            }
            auto it = self->timings_.find(timingKey);
            if (it == self->timings_.end() || it->second.debounce != number) return;
            it->second.heldBack = false;
            self->proceed(*target, std::move(start), key);
        });
    }
    if (keyed_ > kMaxKeys) forgetLeastUsedKeys();
}

void RunLanes::proceed(Node& node, RunStarter start, const QString& key) {
    const RunPolicy& policy = node.state().runPolicy;
    LaneKey laneKey = keyOf(node, key);
    auto [at, made] = lanes_.try_emplace(laneKey);
    Lane& lane = at->second;
    if (made && !key.isEmpty()) ++keyed_;
    if (lane.title.isEmpty()) lane.title = titleOf(node, key);
    lane.lastUse = ++uses_;
    Timing& timing = timingOf(node, key);
    const int64_t now = clock_->nowMs();
    auto drop = [&] {
        ++lane.dropped;
        changed_.emit();
    };
    if (policy.cooldownMs > 0 && timing.lastStart && now - *timing.lastStart < policy.cooldownMs)
        return drop();
    switch (policy.mode) {
    case RunMode::Parallel:
        break;
    case RunMode::Queue:
        if (lane.busy() || lane.paused || !lane.waiting.empty()) {
            // A full lane lets its oldest event go: the newest are the ones still worth running.
            if (int64_t(lane.waiting.size()) >= policy.maxWaiting) {
                lane.waiting.pop_front();
                ++lane.dropped;
                if (lane.dropped == 1 || lane.dropped % 1000 == 0)
                    qCWarning(lcEngine).noquote()
                        << "Lane" << lane.title << "is full; dropped its oldest waiting event ("
                        << lane.dropped << "dropped so far)";
            }
            lane.waiting.push_back({node.weak_from_this(), node.graph().name(), node.state().name,
                                    now, std::move(start)});
            changed_.emit();
            return;
        }
        break;
    case RunMode::Drop:
        if (lane.busy() || lane.paused) return drop();
        break;
    case RunMode::Restart:
        if (lane.paused) return drop();
        if (auto going = lane.running.lock()) going->cancel();
        break;
    }
    timing.lastStart = now;
    startIn(laneKey, node, start, now);
}

void RunLanes::startIn(const LaneKey& key, Node& node, const RunStarter& start, int64_t now) {
    auto run = makeRun(node);
    if (node.state().runPolicy.mode != RunMode::Parallel) {
        // The lane is taken before the graph runs: an event the run raises at once into the
        // same lane waits, is dropped or cancels it like any other.
        Lane& lane = lanes_[key];
        lane.running = run;
        lane.runningNode = node.weak_from_this();
        lane.runningSince = now;
        // A live run ending during a rehearsal leaves its lane to be taken up as it ends.
        run->onEnd(
            [weakSelf = weak_from_this(), key, generation = generation_, rehearsal = rehearsing_] {
                auto self = weakSelf.lock();
                if (self && self->current(generation, rehearsal)) self->ended(key);
            });
    }
    start(*run);
    changed_.emit();
}

void RunLanes::ended(const LaneKey& key) {
    // Called as the run's context goes; a run that took the lane after it is the lane's now.
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return;
    if (!it->second.busy() && !it->second.waiting.empty())
        // Not from inside the ending run's teardown: the next run starts on a clean stack.
        clock_->after(0, [weakSelf = weak_from_this(), key, generation = generation_,
                          rehearsal = rehearsing_] {
            auto self = weakSelf.lock();
            if (self && self->current(generation, rehearsal)) self->startWaiting(key);
        });
    changed_.emit();
}

void RunLanes::startWaiting(const LaneKey& key) {
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return;
    while (!it->second.busy() && !it->second.paused && !it->second.waiting.empty()) {
        Waiting next = std::move(it->second.waiting.front());
        it->second.waiting.pop_front();
        auto node = next.node.lock();
        if (!node || node->isDisposed()) continue; // deleted while it waited
        timingOf(*node, key.key).lastStart = clock_->nowMs();
        startIn(key, *node, next.start, clock_->nowMs());
    }
    changed_.emit();
}

void RunLanes::setPaused(const LaneKey& key, bool paused) {
    // A lane may be paused before its first event.
    Lane& lane = lanes_[key];
    if (lane.paused == paused) return;
    lane.paused = paused;
    if (!paused) startWaiting(key);
    changed_.emit();
}

void RunLanes::clear(const LaneKey& key) {
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return;
    it->second.waiting.clear();
    changed_.emit();
}

void RunLanes::cancelRunning(const LaneKey& key) {
    auto it = lanes_.find(key);
    if (it == lanes_.end()) return;
    if (auto going = it->second.running.lock()) going->cancel();
    // The run lets the lane go only at its next wait; the lane does not wait for that.
    it->second.running.reset();
    it->second.runningNode.reset();
    ended(key);
}

void RunLanes::reset() {
    ++generation_;
    for (auto* lanes : {&lanes_, &liveLanes_})
        for (auto& [key, lane] : *lanes)
            if (auto going = lane.running.lock()) going->cancel();
    lanes_.clear();
    timings_.clear();
    liveLanes_.clear();
    liveTimings_.clear();
    keyed_ = 0;
    changed_.emit();
}

void RunLanes::setRehearsing(bool on) {
    if (on == rehearsing_) return;
    rehearsing_ = on;
    if (on) {
        liveLanes_ = std::move(lanes_);
        lanes_.clear();
        liveTimings_ = timings_;
        for (auto& [key, timing] : timings_)
            timing.heldBack = false; // a live event put off stays live: it is not the copy's
    } else {
        size_t dropped = 0;
        for (const auto& [key, lane] : lanes_)
            dropped += lane.waiting.size();
        if (dropped)
            qCWarning(lcEngine) << dropped << "rehearsed events still waiting were dropped as"
                                << "the rehearsal ended";
        lanes_ = std::move(liveLanes_);
        liveLanes_.clear();
        timings_ = std::move(liveTimings_);
        liveTimings_.clear();
    }
    countKeys();
    if (!on) {
        // What waited live, and lanes whose runs ended meanwhile, go on now.
        std::vector<LaneKey> keys;
        for (const auto& [key, lane] : lanes_)
            keys.push_back(key);
        for (const LaneKey& key : keys)
            startWaiting(key);
    }
    changed_.emit();
}

void RunLanes::countKeys() {
    auto keyed = [](const auto& entries) {
        return size_t(std::count_if(entries.begin(), entries.end(),
                                    [](const auto& entry) { return !entry.first.key.isEmpty(); }));
    };
    keyed_ = keyed(lanes_) + keyed(timings_);
}

void RunLanes::forgetLeastUsedKeys() {
    // Down to three quarters of the bound at once, so a stream of new keys trims seldom.
    std::vector<uint64_t> uses;
    for (const auto& [key, lane] : lanes_)
        if (!key.key.isEmpty() && lane.idle()) uses.push_back(lane.lastUse);
    for (const auto& [key, timing] : timings_)
        if (!key.key.isEmpty() && !timing.heldBack) uses.push_back(timing.lastUse);
    size_t excess = keyed_ - std::min(keyed_, kMaxKeys * 3 / 4);
    if (uses.empty() || excess == 0) return;
    excess = std::min(excess, uses.size());
    std::nth_element(uses.begin(), uses.begin() + long(excess - 1), uses.end());
    const uint64_t oldest = uses[excess - 1];
    keyed_ -= std::erase_if(lanes_, [&](const auto& entry) {
        return !entry.first.key.isEmpty() && entry.second.idle() && entry.second.lastUse <= oldest;
    });
    keyed_ -= std::erase_if(timings_, [&](const auto& entry) {
        return !entry.first.key.isEmpty() && !entry.second.heldBack &&
               entry.second.lastUse <= oldest;
    });
    changed_.emit();
}

} // namespace lattiscope
