#pragma once

#include "core/engine/Signal.h"
#include "core/runs/RunPolicy.h"

#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace lattiscope {

class ExecutionContext;
class Node;
class RunHistory;

// The time the lanes read and the timers they set; tests move it by hand.
class LaneClock {
public:
    virtual ~LaneClock() = default;
    virtual int64_t nowMs() const = 0;
    // Calls fn once, after the time given, unless the clock is gone by then.
    virtual void after(int64_t ms, std::function<void()> fn) = 0;
};
std::unique_ptr<LaneClock> systemLaneClock();

// Starts a run of the event node, made but not started yet, with its event's data.
using RunStarter = std::function<void(ExecutionContext&)>;

// A named lane, or an event node's own; with a policy per key, one for each key value.
struct LaneKey {
    QString name;                // a named lane's
    int64_t graph = 0, node = 0; // an own lane's event node
    QString key;                 // the value of the policy's key output
    bool operator==(const LaneKey&) const = default;
    bool operator<(const LaneKey& other) const {
        return std::tie(name, graph, node, key) <
               std::tie(other.name, other.graph, other.node, other.key);
    }
};

// Where the runs of event nodes with a run policy wait, start, are dropped or are cancelled.
// Every run starts here, so an event raised inside a run meets the same rules as one from
// outside: a lane is taken before its run's graph runs.
class RunLanes : public std::enable_shared_from_this<RunLanes> {
public:
    // Keys of policies per key kept at most (lanes and timings); the least recently used
    // idle ones go first.
    static constexpr size_t kMaxKeys = 1000;

    explicit RunLanes(std::weak_ptr<RunHistory> history = {},
                      std::unique_ptr<LaneClock> clock = systemLaneClock());

    // Starts, delays, queues or drops a run of the event node as its policy says; with the
    // default policy it starts at once. `key` is the value of the policy's key output.
    void submit(Node& node, RunStarter start, QString key = {});

    struct Waiting {
        std::weak_ptr<Node> node;
        QString graphName, eventName;
        int64_t since = 0; // on the lanes' clock
        RunStarter start;
    };
    struct Lane {
        QString title; // the lane's name, or its event node's for an own lane
        std::weak_ptr<ExecutionContext> running;
        std::weak_ptr<Node> runningNode; // the event node of the run going
        int64_t runningSince = 0;
        std::deque<Waiting> waiting;
        int64_t dropped = 0; // events not run: cooled down, dropped, or pushed out of the queue
        bool paused = false;
        uint64_t lastUse = 0;
        bool busy() const { return !running.expired(); }
        bool idle() const { return !busy() && waiting.empty() && !paused; }
    };
    const std::map<LaneKey, Lane>& lanes() const { return lanes_; }
    // The lane the event node's runs go through, by its policy as it stands.
    static LaneKey keyOf(const Node& node, const QString& key = {});
    // The lane's title as its view shows it: its name, or the event's for a node's own.
    static QString titleOf(const Node& node, const QString& key = {});
    // "event · graph", as the view names an event node's run or wait.
    static QString eventTitleOf(const Node& node);
    void setPaused(const LaneKey& key, bool paused);
    // Drops what waits in the lane (they are not counted as dropped: the user let them go).
    void clear(const LaneKey& key);
    // Cancels the run holding the lane; the next waiting one starts as it ends.
    void cancelRunning(const LaneKey& key);
    // Another project was loaded: runs going are cancelled; lanes, pauses, cooldowns and
    // held-back events are forgotten.
    // A rehearsal's events go through lanes and cooldowns of their own, which go when it
    // ends; its cooldowns start as a copy of the live ones, so a rehearsed event meets them
    // as a live one would. The live lanes are kept aside meanwhile, their waiting events held
    // until it ends and then run. A rehearsal's events still waiting as it ends are dropped;
    // its runs going on finish outside any lane.
    void setRehearsing(bool on);
    void reset();
    int64_t nowMs() const { return clock_->nowMs(); }
    // The clock the lanes read from now on (tests move one by hand).
    void setClock(std::unique_ptr<LaneClock> clock) { clock_ = std::move(clock); }
    // A lane changed: a run started, ended, waits or was dropped.
    Signal<>& changed() { return changed_; }

private:
    struct TimingKey {
        int64_t graph = 0, node = 0;
        QString key;
        bool operator<(const TimingKey& other) const {
            return std::tie(graph, node, key) < std::tie(other.graph, other.node, other.key);
        }
    };
    struct Timing {
        std::optional<int64_t> lastStart;
        uint64_t debounce = 0; // the latest event's number
        bool heldBack = false; // an event waits for its debounce
        uint64_t lastUse = 0;
    };
    void proceed(Node& node, RunStarter start, const QString& key);
    Timing& timingOf(const Node& node, const QString& key);
    void startIn(const LaneKey& key, Node& node, const RunStarter& start, int64_t now);
    std::shared_ptr<ExecutionContext> makeRun(Node& node) const;
    void ended(const LaneKey& key);
    void startWaiting(const LaneKey& key);
    void forgetLeastUsedKeys();

    std::weak_ptr<RunHistory> history_;
    std::unique_ptr<LaneClock> clock_;
    std::map<LaneKey, Lane> lanes_;
    std::map<TimingKey, Timing> timings_;
    size_t keyed_ = 0; // lanes and timings with a key
    uint64_t uses_ = 0;
    // The live lanes and cooldowns, kept aside during a rehearsal.
    std::map<LaneKey, Lane> liveLanes_;
    std::map<TimingKey, Timing> liveTimings_;
    bool rehearsing_ = false;
    // Whether a timer or a run's end set while the lanes were (or were not) rehearsing still
    // belongs to the lanes in use.
    bool current(uint64_t generation, bool rehearsal) const {
        return generation_ == generation && rehearsing_ == rehearsal;
    }
    void countKeys();
    uint64_t generation_ = 0; // reset() makes timers of the project before do nothing
    Signal<> changed_;
};

} // namespace lattiscope
