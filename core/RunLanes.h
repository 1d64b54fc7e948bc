#pragma once

#include "core/RunPolicy.h"
#include "core/Signal.h"

#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace lattiscope {

class ExecutionContext;
class Node;

// The time the lanes read and the timers they set; tests move it by hand.
class LaneClock {
public:
    virtual ~LaneClock() = default;
    virtual int64_t nowMs() const = 0;
    // Calls fn once, after the time given, unless the clock is gone by then.
    virtual void after(int64_t ms, std::function<void()> fn) = 0;
};
std::unique_ptr<LaneClock> systemLaneClock();

// Makes a run of the event node and starts it; returns its context.
using RunStarter = std::function<std::shared_ptr<ExecutionContext>(Node&)>;

// A named lane, or an event node's own.
struct LaneKey {
    QString name;                // a named lane's
    int64_t graph = 0, node = 0; // an own lane's event node
    bool operator==(const LaneKey&) const = default;
    bool operator<(const LaneKey& other) const {
        return std::tie(name, graph, node) < std::tie(other.name, other.graph, other.node);
    }
};

// Where the runs of event nodes whose policy is not Parallel-at-once wait, start, are dropped
// or are cancelled.
class RunLanes : public std::enable_shared_from_this<RunLanes> {
public:
    explicit RunLanes(std::unique_ptr<LaneClock> clock = systemLaneClock());

    // Starts, delays, queues or drops a run of the event node as its policy says; with the
    // default policy it starts at once.
    void submit(Node& node, RunStarter start);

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
        int64_t dropped = 0;
        bool paused = false;
        bool busy() const { return !running.expired(); }
    };
    const std::map<LaneKey, Lane>& lanes() const { return lanes_; }
    // The lane the event node's runs go through, by its policy as it stands.
    static LaneKey keyOf(const Node& node);
    // The lane's title as its view shows it: its name, or the event's for a node's own.
    static QString titleOf(const Node& node);
    // "event · graph", as the view names an event node's run or wait.
    static QString eventTitleOf(const Node& node);
    void setPaused(const LaneKey& key, bool paused);
    // Drops what waits in the lane (they are not counted as dropped: the user let them go).
    void clear(const LaneKey& key);
    int64_t nowMs() const { return clock_->nowMs(); }
    // The clock the lanes read from now on (tests move one by hand).
    void setClock(std::unique_ptr<LaneClock> clock) { clock_ = std::move(clock); }
    // A lane changed: a run started, ended, waits or was dropped.
    Signal<>& changed() { return changed_; }

private:
    struct Timing {
        std::optional<int64_t> lastStart;
        uint64_t debounce = 0; // the latest event's number while one is being held back
    };
    void proceed(Node& node, RunStarter start);
    Timing& timingOf(const Node& node);
    void startIn(const LaneKey& key, Lane& lane, Node& node, const RunStarter& start,
                 Timing& timing, int64_t now);
    void ended(const LaneKey& key);
    void startWaiting(const LaneKey& key);

    std::unique_ptr<LaneClock> clock_;
    std::map<LaneKey, Lane> lanes_;
    std::map<std::pair<int64_t, int64_t>, Timing> timings_; // by graph and node id
    Signal<> changed_;
};

} // namespace lattiscope
