#include "core/RunLanes.h"

#include "NodeHarness.h"
#include "core/Completion.h"

#include <gtest/gtest.h>
#include <map>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Time the lanes read, moved by the test: timers fire as it passes them.
struct HandClock : LaneClock {
    int64_t now = 0;
    std::multimap<int64_t, std::function<void()>> timers;

    int64_t nowMs() const override { return now; }
    void after(int64_t ms, std::function<void()> fn) override {
        timers.emplace(now + std::max<int64_t>(ms, 0), std::move(fn));
    }
    void advance(int64_t ms) {
        const int64_t until = now + ms;
        while (!timers.empty() && timers.begin()->first <= until) {
            auto due = timers.begin();
            now = due->first;
            auto fn = std::move(due->second);
            timers.erase(due);
            fn();
        }
        now = until;
    }
};

// "Hold" waits until the test lets it go, as a run waits for a delay or a request.
std::unique_ptr<Package> createHoldPackage(std::deque<std::shared_ptr<Completion<bool>>>& holds) {
    auto p = std::make_unique<Package>("Hold");
    NodeSchema hold = schemaOf("Hold", SchemaKind::Exec, nullptr);
    hold.run = [&holds](RunArgs&) -> Task<void> {
        auto held = std::make_shared<Completion<bool>>();
        holds.push_back(held);
        co_await Completion<bool>::wait(held);
    };
    p->createSchema(std::move(hold));
    return p;
}

struct RunLanesTest : NodeHarness {
    std::deque<std::shared_ptr<Completion<bool>>> holds;
    Package& holdPackage = use([this](Core&) { return createHoldPackage(holds); });
    HandClock* clock = nullptr;

    void SetUp() override {
        auto hand = std::make_unique<HandClock>();
        clock = hand.get();
        core.lanes().setClock(std::move(hand));
    }
    void TearDown() override {
        while (!holds.empty())
            release();
        EXPECT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    }
    // On Test → Hold → Record(what): records `what`, or the event's number when not given.
    Node* chain(RunPolicy policy, std::optional<Value> what = std::nullopt, Graph* in = nullptr) {
        Graph& g = in ? *in : graph;
        auto make = [&](const QString& name) {
            for (const auto& p : core.packages())
                if (const NodeSchema* s = p->schema(name)) return g.createNode(*s, {0, 0});
            return static_cast<Node*>(nullptr);
        };
        Node* event = make("On Test");
        Node* hold = make("Hold");
        Node* record = make("Record");
        g.connectPins(*event->output("exec"), *hold->input("exec"));
        g.connectPins(*hold->output("exec"), *record->input("exec"));
        if (what)
            pinAs<DataInput>(record->input("value"))->setDefaultValue(*what);
        else
            g.connectPins(*event->output("value"), *record->input("value"));
        event->setRunPolicy(std::move(policy));
        return event;
    }
    void release() {
        auto held = holds.front();
        holds.pop_front();
        held->complete(true);
        clock->advance(0); // the lane's next run starts on the next turn
    }
    // Plays the script: "fire N", "release" (the oldest waiting Hold), "wait MS".
    void play(const std::vector<std::string>& script) {
        for (const auto& step : script) {
            QString s = QString::fromStdString(step);
            if (s.startsWith("fire "))
                test.emitEvent("test", int64_t(s.mid(5).toLongLong()));
            else if (s == "release")
                release();
            else if (s.startsWith("wait "))
                clock->advance(s.mid(5).toLongLong());
            else
                ADD_FAILURE() << "unknown step " << step;
        }
    }
    std::vector<int64_t> recorded() const {
        std::vector<int64_t> out;
        for (const auto& v : rec.seen)
            out.push_back(v.toInt());
        return out;
    }
    int64_t droppedIn(const LaneKey& key) {
        auto it = core.lanes().lanes().find(key);
        return it == core.lanes().lanes().end() ? 0 : it->second.dropped;
    }
};

} // namespace

TEST_F(RunLanesTest, EventsStartWaitDropOrCancelAsTheNodesPolicySays) {
    struct Case {
        const char* name;
        RunPolicy policy;
        std::vector<std::string> script;
        std::vector<int64_t> recorded; // runs that reached their end, in order
        size_t holding;                // runs waiting at Hold when the script ends
        int64_t dropped;
        int cancelled;
    };
    const std::vector<Case> cases = {
        {"parallel: every event runs at once", {}, {"fire 1", "fire 2"}, {}, 2, 0, 0},
        {"parallel runs end in the order they are let go",
         {},
         {"fire 1", "fire 2", "release", "release"},
         {1, 2},
         0,
         0,
         0},
        {"queue: one at a time, in arrival order",
         {.mode = RunMode::Queue},
         {"fire 1", "fire 2", "fire 3"},
         {},
         1,
         0,
         0},
        {"queue: the next starts when the one going ends",
         {.mode = RunMode::Queue},
         {"fire 1", "fire 2", "fire 3", "release", "release", "release"},
         {1, 2, 3},
         0,
         0,
         0},
        {"drop: events during a run are counted and not run",
         {.mode = RunMode::Drop},
         {"fire 1", "fire 2", "fire 3", "release", "fire 4", "release"},
         {1, 4},
         0,
         2,
         0},
        {"restart: the run going is cancelled at its next wait",
         {.mode = RunMode::Restart},
         {"fire 1", "fire 2", "release", "release"},
         {2},
         0,
         0,
         1},
        {"cooldown: events within it after a start are dropped",
         {.cooldownMs = 100},
         {"fire 1", "wait 50", "fire 2", "wait 49", "fire 3", "wait 1", "fire 4", "release",
          "release"},
         {1, 4},
         0,
         2,
         0},
        {"debounce: only the last of a burst runs, once it is quiet",
         {.debounceMs = 100},
         {"fire 1", "wait 50", "fire 2", "wait 99", "fire 3", "wait 99"},
         {},
         0,
         0,
         0},
        {"debounce: the last event's data wins",
         {.debounceMs = 100},
         {"fire 1", "wait 50", "fire 2", "wait 100", "release"},
         {2},
         0,
         0,
         0},
        {"queue with debounce and cooldown",
         {.mode = RunMode::Queue, .cooldownMs = 500, .debounceMs = 10},
         {"fire 1", "wait 10", "fire 2", "wait 10", "release", "wait 500", "fire 3", "wait 10",
          "release"},
         {1, 3},
         0,
         1,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [id, node] : std::map(graph.nodes()))
            graph.deleteNode(id);
        rec.seen.clear();
        Node* event = chain(c.policy);
        size_t runsBefore = core.runs().runs().size();
        play(c.script);
        EXPECT_EQ(recorded(), c.recorded);
        EXPECT_EQ(holds.size(), c.holding);
        EXPECT_EQ(droppedIn({{}, graph.id(), event->id()}), c.dropped);
        while (!holds.empty())
            release();
        ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
        int cancelled = 0;
        for (size_t i = runsBefore; i < core.runs().runs().size(); ++i)
            cancelled += core.runs().runs()[i]->status == RunStatus::Cancelled;
        EXPECT_EQ(cancelled, c.cancelled);
    }
}

TEST_F(RunLanesTest, ANamedLaneIsSharedByEventNodesAcrossGraphs) {
    Graph& other = core.project().createGraph();
    chain({.mode = RunMode::Queue, .lane = "Alerts"}, Value(1));
    chain({.mode = RunMode::Queue, .lane = "Alerts"}, Value(2), &other);
    test.emitEvent("test", int64_t(0));
    ASSERT_EQ(holds.size(), 1u) << "the second graph's run waits in the lane";
    const auto& lane = core.lanes().lanes().at({"Alerts"});
    EXPECT_EQ(lane.waiting.size(), 1u);
    EXPECT_EQ(lane.waiting.front().graphName, other.name());
    release();
    ASSERT_EQ(holds.size(), 1u);
    release();
    EXPECT_EQ(recorded(), (std::vector<int64_t>{1, 2}));
}

TEST_F(RunLanesTest, APausedLaneHoldsItsEventsUntilResumedAndClearLetsThemGo) {
    Node* event = chain({.mode = RunMode::Queue});
    LaneKey key{{}, graph.id(), event->id()};
    test.emitEvent("test", int64_t(1));
    release();
    core.lanes().setPaused(key, true);
    play({"fire 2", "fire 3"});
    EXPECT_TRUE(holds.empty());
    EXPECT_EQ(core.lanes().lanes().at(key).waiting.size(), 2u);
    core.lanes().setPaused(key, false);
    ASSERT_EQ(holds.size(), 1u);
    core.lanes().clear(key);
    release();
    EXPECT_EQ(recorded(), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(holds.empty()) << "the cleared event never ran";
}
