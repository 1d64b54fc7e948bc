/*
 * Tests how the lanes decide, by each event node's run policy, whether an event starts a run at
 * once, waits, is dropped, cancels the run going, or is held back by a cooldown or debounce. They
 * cover named lanes shared across graphs, pausing and clearing, per-key lanes with a bounded key
 * count, rehearsals, and loading a project. SetUp hands the lanes a clock that moves only when the
 * test advances it, so timers fire on cue. Hold nodes park runs in rec.holds until release()
 * completes the oldest one. play() drives each case from a short text script, and TearDown checks
 * that every run ends once all Holds are let go.
 */
#include "core/runs/RunLanes.h"

#include "PackageHarness.h"
#include "core/engine/Completion.h"
#include "core/schemas/SchemaHelpers.h"
#include "packages/logic/logic.h"
#include "packages/utils/utils.h"

#include <gtest/gtest.h>
#include <map>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Time the lanes read, moved by the test: timers fire as it passes them.
struct HandClock : LaneClock {
    // Milliseconds since the test began. Only advance() moves it.
    int64_t now = 0;
    // Ordered by due time. Timers due at the same time fire in the order they were added, because
    // a multimap inserts equal keys after those already present.
    std::multimap<int64_t, std::function<void()>> timers;

    int64_t nowMs() const override { return now; }
    void after(int64_t ms, std::function<void()> fn) override {
        // A negative delay is treated as zero, so the timer is due now and fires on the next
        // advance, even advance(0).
        timers.emplace(now + std::max<int64_t>(ms, 0), std::move(fn));
    }
    // Fires every timer due by now + ms, in time order, setting now to each one's due time before
    // calling it. A timer a callback adds that is also due within the span fires in the same call.
    // Example: with a timer at 100, advance(50) fires nothing, and a second advance(50) fires it
    // at 100.
    void advance(int64_t ms) {
        const int64_t until = now + ms;
        while (!timers.empty() && timers.begin()->first <= until) {
            auto due = timers.begin();
            now = due->first;
            // The callback is moved out and erased before it runs, so it can add timers without
            // the iterator going stale.
            auto fn = std::move(due->second);
            timers.erase(due);
            fn();
        }
        // Ends at the full span even when the last timer fired earlier.
        now = until;
    }
};

// "Hold Twice" is a node making two requests, recording "between" between them. "Raise"
// raises the test package's event "inner" inside the run. "On Viewer" fires for event
// "viewer", whose data record gives its outputs "userId" and "value".
std::unique_ptr<Package> createHoldPackage(Recorder& rec, Package& test) {
    // The lambdas capture rec and test by reference, so both must outlive this package.
    auto p = std::make_unique<Package>("Hold");
    NodeSchema twice = schemaOf("Hold Twice", SchemaKind::Exec, nullptr);
    // A coroutine that waits twice. Cancelling the run at the first wait must keep between from
    // ever being recorded.
    twice.run = [&rec](RunArgs&) -> Task<void> {
        co_await holdOn(rec);
        rec.seen.push_back(Value(QString("between")));
        co_await holdOn(rec);
    };
    p->createSchema(std::move(twice));
    NodeSchema raise = schemaOf("Raise", SchemaKind::Exec, nullptr);
    // Raises inner synchronously inside the run, before anything it runs afterward.
    raise.runNow = [&test](RunArgs&) { test.emitEvent("inner", Value()); };
    p->createSchema(std::move(raise));
    p->createEventSchema(
        eventNode("On Viewer", "viewer", {{"userId", stringType()}, {"value", intType()}}));
    return p;
}

// Members are built before SetUp, so the hold package is registered before the clock is swapped.
struct RunLanesTest : PackageHarness {
    std::deque<std::shared_ptr<Completion<bool>>>& holds = rec.holds;
    Package& holdPackage = use([this](Core&) { return createHoldPackage(rec, test); });
    // Owned by the lanes after SetUp. This raw pointer stays valid while core does.
    HandClock* clock = nullptr;

    void SetUp() override {
        auto hand = std::make_unique<HandClock>();
        clock = hand.get();
        core.lanes().setClock(std::move(hand));
    }
    // Every case must end with no run left. A run still waiting here would fail the test.
    void TearDown() override { EXPECT_TRUE(releaseAll()); }
    // Lets every held run go; whether all runs are over then.
    bool releaseAll() {
        // Each release advances the clock by zero, so a run waiting in a lane starts and may add a
        // Hold, which this loop then lets go too.
        while (!holds.empty())
            release();
        return waitFor([] { return ExecutionContext::liveContexts() == 0; });
    }
    // A case of a table starts on an empty graph with nothing recorded.
    void startAfresh() {
        for (const auto& [id, node] : std::map(graph.nodes()))
            graph.deleteNode(id);
        rec.seen.clear();
    }
    // On Test → Hold → Record(what): records `what`, or the event's number when not given.
    Node* chain(RunPolicy policy, std::optional<Value> what = std::nullopt, Graph* in = nullptr) {
        return chainOf({"On Test", "Hold", "Record"}, std::move(policy), std::move(what), in);
    }
    // The nodes named, each after the one before; the last records `what`, or the event's
    // "value" when not given.
    Node* chainOf(const std::vector<QString>& names, RunPolicy policy,
                  std::optional<Value> what = std::nullopt, Graph* in = nullptr) {
        // For each name, the first package with a schema of that name supplies the node.
        Graph& g = in ? *in : graph;
        std::vector<Node*> made;
        for (const QString& name : names)
            for (const auto& p : core.packages())
                if (const NodeSchema* s = p->schema(name)) {
                    made.push_back(g.createNode(*s, {0, 0}));
                    break;
                }
        // Links each node's exec output to the next node's exec input.
        for (size_t i = 1; i < made.size(); ++i)
            g.connectPins(*made[i - 1]->output("exec"), *made[i]->input("exec"));
        Node* record = made.back();
        if (what)
            pinAs<DataInput>(record->input("value"))->setDefaultValue(*what);
        else
            g.connectPins(*made.front()->output("value"), *record->input("value"));
        // The policy goes on the first node, the event node. Lanes are keyed by it, and it is
        // returned for that reason.
        made.front()->setRunPolicy(std::move(policy));
        return made.front();
    }
    // Lets the oldest waiting Hold go. Holds must not be empty.
    void release() {
        auto held = holds.front();
        holds.pop_front();
        held->complete(true);
        clock->advance(0); // the lane's next run starts on the next turn
    }
    // Plays the script: "fire N", "viewer ID N" (event "viewer" from that user with that
    // number), "release" (the oldest waiting Hold), "wait MS", "rehearse" and "live".
    void play(const std::vector<std::string>& script) {
        for (const auto& step : script) {
            QString s = QString::fromStdString(step);
            if (s.startsWith("fire ")) {
                test.emitEvent("test", int64_t(s.mid(5).toLongLong()));
            } else if (s.startsWith("viewer ")) {
                QStringList words = s.split(' ');
                // Sends the viewer id as text and the number as an integer, matching the On Viewer
                // schema's userId and value outputs.
                holdPackage.emitEvent("viewer", Record{{"userId", Value(words[1])},
                                                       {"value", int64_t(words[2].toLongLong())}});
            } else if (s == "release") {
                release();
            } else if (s.startsWith("wait ")) {
                clock->advance(s.mid(5).toLongLong());
            } else if (s == "rehearse" || s == "live") {
                // Rehearsal is switched on by rehearse and off by live.
                core.setRehearsing(s == "rehearse");
            } else {
                ADD_FAILURE() << "unknown step " << step;
            }
        }
    }
    // Reads each recorded value as an integer, in the order they were recorded.
    std::vector<int64_t> recorded() const {
        std::vector<int64_t> out;
        for (const auto& v : rec.seen)
            out.push_back(v.toInt());
        return out;
    }
    // Reads the dropped count of the lane with this key, or 0 if that lane does not exist.
    int64_t droppedIn(const LaneKey& key) {
        auto it = core.lanes().lanes().find(key);
        return it == core.lanes().lanes().end() ? 0 : it->second.dropped;
    }
};

} // namespace

// Each case starts from an empty graph, plays its script, then checks which runs ended, how many
// still wait at Hold, and the drops and cancellations of the event node's own lane.
TEST_F(RunLanesTest, EventsStartWaitDropOrCancelAsTheNodesPolicySays) {
    struct Case {
        const char* name;
        RunPolicy policy;
        std::vector<std::string> script;
        std::vector<int64_t> recorded; // runs that reached their end, in order
        size_t holding;                // runs waiting at Hold when the script ends
        // Events the lane counted as dropped.
        int64_t dropped;
        // Runs of this case that ended Cancelled.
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
        {"queue: past its bound the oldest waiting event goes",
         {.mode = RunMode::Queue, .maxWaiting = 2},
         {"fire 1", "fire 2", "fire 3", "fire 4", "release", "release", "release"},
         {1, 3, 4},
         0,
         1,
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
    // In drop mode, 2 and 3 arrive while 1 runs and are dropped, and 4 runs after 1 is let go. In
    // cooldown mode with 1 starting at 0, 2 at 50 and 3 at 99 are dropped, while 4 at 100 starts,
    // so the cooldown ends exactly 100 ms after the start. In debounce mode, events at 0, 50 and
    // 149 never see 100 quiet ms by 248, so nothing runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        // Per case: with events at 0 and 50, quiet until 150 starts one run with 2's data. A queue
        // bounded at 2 holds 2 and 3 behind 1, and 4's arrival drops 2, leaving 1, 3, 4. With
        // debounce 10 and cooldown 500, 1 settles and starts at 10; 2 comes within that cooldown
        // and is the one drop; 3 settles at 530.
        Node* event = chain(c.policy);
        size_t runsBefore = core.runs().runs().size();
        play(c.script);
        EXPECT_EQ(recorded(), c.recorded);
        EXPECT_EQ(holds.size(), c.holding);
        // The node's own lane is keyed by an empty lane name, the graph and the event node.
        EXPECT_EQ(droppedIn({{}, graph.id(), event->id()}), c.dropped);
        ASSERT_TRUE(releaseAll());
        int cancelled = 0;
        // Only runs this case added are checked, since the history still holds earlier cases'
        // runs.
        for (size_t i = runsBefore; i < core.runs().runs().size(); ++i)
            cancelled += core.runs().runs()[i]->status == RunStatus::Cancelled;
        EXPECT_EQ(cancelled, c.cancelled);
    }
}

// Both event nodes listen to the test event, so one emit reaches both. Their shared lane is keyed
// by its name alone, so the second graph's run waits behind the first.
TEST_F(RunLanesTest, ANamedLaneIsSharedByEventNodesAcrossGraphs) {
    Graph& other = core.project().createGraph();
    chain({.mode = RunMode::Queue, .lane = "Alerts"}, Value(1));
    chain({.mode = RunMode::Queue, .lane = "Alerts"}, Value(2), &other);
    test.emitEvent("test", int64_t(0));
    ASSERT_EQ(holds.size(), 1u) << "the second graph's run waits in the lane";
    const auto& lane = core.lanes().lanes().at({"Alerts"});
    EXPECT_EQ(lane.waiting.size(), 1u);
    // A waiting entry names the graph its run belongs to.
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
    // Run 1 is let go before the pause, so the lane is idle while paused.
    release();
    core.lanes().setPaused(key, true);
    play({"fire 2", "fire 3"});
    EXPECT_TRUE(holds.empty());
    EXPECT_EQ(core.lanes().lanes().at(key).waiting.size(), 2u);
    // Unpausing starts the oldest waiting event, 2, at once. Clearing then removes 3, so it never
    // runs.
    core.lanes().setPaused(key, false);
    ASSERT_EQ(holds.size(), 1u);
    core.lanes().clear(key);
    release();
    EXPECT_EQ(recorded(), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(holds.empty()) << "the cleared event never ran";
}

namespace {

// Record may see a text ("y") or a number (the event's 1). Both become text so one list can
// compare them.
QString textOf(const Value& value) {
    return value.kind() == ValueKind::String ? value.toStringValue()
                                             : QString::number(value.toInt());
}

} // namespace

// An event the run raises before its first wait, into its own lane, meets the lane's policy
// as one from outside would: run "x" raises "inner", whose node shares lane "L".
TEST_F(RunLanesTest, AnEventRaisedInsideARunMeetsItsLaneLikeAnyOther) {
    struct Case {
        RunMode mode;
        std::vector<QString> seen; // once every Hold is let go, oldest first
        int64_t dropped;
        int cancelled;
    };
    const std::vector<Case> cases = {
        {RunMode::Queue, {"1", "y"}, 0, 0},
        {RunMode::Drop, {"1"}, 1, 0},
        {RunMode::Restart, {"y"}, 0, 1},
    };
    // Run 1 raises inner before its Hold, while it holds lane L. Queue lets 1 finish first, then
    // runs inner, which records y. Drop discards inner as one drop. Restart starts inner and
    // cancels 1 at its Hold, so only y is recorded.
    for (const auto& c : cases) {
        SCOPED_TRACE(runModeName(c.mode).toStdString());
        startAfresh();
        // Clears the lanes, including L's drop count, so each case counts only its own.
        core.lanes().reset();
        size_t runsBefore = core.runs().runs().size();
        chainOf({"On Test", "Raise", "Hold", "Record"}, {.mode = c.mode, .lane = "L"});
        Node* inner = chainOf({"On Named", "Hold", "Record"}, {.mode = c.mode, .lane = "L"},
                              Value(QString("y")));
        inner->setProperty("name", Value(QString("inner")));
        play({"fire 1"});
        ASSERT_TRUE(releaseAll());
        std::vector<QString> seen;
        for (const auto& v : rec.seen)
            seen.push_back(textOf(v));
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(droppedIn({"L"}), c.dropped);
        int cancelled = 0;
        for (size_t i = runsBefore; i < core.runs().runs().size(); ++i)
            cancelled += core.runs().runs()[i]->status == RunStatus::Cancelled;
        EXPECT_EQ(cancelled, c.cancelled);
    }
}

// A restarted run stops where it waits: a loop does not turn again (a loop that went on
// would run its whole count at once, freezing the program), and a node making two requests
// does not make the second.
TEST_F(RunLanesTest, ACancelledRunGoesNoFurtherThanTheWaitItWasIn) {
    // Registered here because this fixture does not register them itself.
    use(createLogicPackage);
    use(createUtilsPackage);
    Node* event = add("On Test");
    Node* loop = add("For Loop");
    Node* body = add("Break Scope");
    Node* hold = add("Hold");
    link(event, "exec", loop, "exec");
    link(loop, "body", body, "");
    link(body, "", hold, "exec");
    set(loop, "numberOfLoops", int64_t(1'000'000'000'000));
    event->setRunPolicy({.mode = RunMode::Restart});
    play({"fire 1", "fire 2"});
    ASSERT_EQ(holds.size(), 2u);
    // Release lets go of the first run's Hold. Holds drop to one only if the cancelled loop
    // stopped there instead of reaching Hold again.
    release(); // the first run's wait ends: it was cancelled meanwhile
    EXPECT_EQ(holds.size(), 1u) << "the cancelled loop turned again";
    EXPECT_EQ(core.runs().runs().front()->status, RunStatus::Cancelled);
    // Cancelled runs are not counted as failed.
    EXPECT_FALSE(core.runs().runs().front()->failed());
    core.lanes().reset(); // cancels the second run as well
    release();
    ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    startAfresh();
    // Second part: the Restart policy with a node that waits twice.
    chainOf({"On Test", "Hold Twice", "Record"}, {.mode = RunMode::Restart});
    // Fire 2 cancels run 1 at its first wait. Letting that wait go must not make run 1 record
    // between.
    play({"fire 1", "fire 2", "release"});
    EXPECT_TRUE(rec.seen.empty()) << "the cancelled node went on to its second request";
    // Run 2 goes through both waits: it records between, then its own event value 2.
    play({"release", "release"});
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[0].toStringValue(), "between");
    EXPECT_EQ(rec.seen[1].toInt(), 2);
}

// A policy with a key holds for each of the key's values apart.
TEST_F(RunLanesTest, APolicyPerKeyHoldsForEachValueApart) {
    // Each case plays viewer events for users a and b. A keyed policy gives each user's userId its
    // own lane.
    struct Case {
        const char* name;
        RunPolicy policy;
        std::vector<std::string> script;
        std::vector<int64_t> recorded;
        size_t holding;
        // The drop counts of every lane are summed, because a keyed node has one lane per viewer.
        int64_t dropped; // in all the node's lanes
    };
    const std::vector<Case> cases = {
        {"cooldown per viewer",
         {.cooldownMs = 100, .key = "userId"},
         {"viewer a 1", "viewer b 2", "viewer a 3", "wait 100", "viewer a 4", "release", "release",
          "release"},
         {1, 2, 4},
         0,
         1},
        {"a queue per viewer: one viewer's runs do not hold another's",
         {.mode = RunMode::Queue, .key = "userId"},
         {"viewer a 1", "viewer b 2", "viewer a 3"},
         {},
         2,
         0},
        {"a queue per viewer keeps each viewer's order",
         {.mode = RunMode::Queue, .key = "userId"},
         {"viewer a 1", "viewer b 2", "viewer a 3", "release", "release", "release"},
         {1, 2, 3},
         0,
         0},
        {"drop per viewer",
         {.mode = RunMode::Drop, .key = "userId"},
         {"viewer a 1", "viewer b 2", "viewer a 3"},
         {},
         2,
         1},
        {"without a key everyone shares the lane",
         {.mode = RunMode::Drop},
         {"viewer a 1", "viewer b 2", "viewer a 3"},
         {},
         1,
         2},
        {"restart per viewer",
         {.mode = RunMode::Restart, .key = "userId"},
         {"viewer a 1", "viewer b 2", "viewer a 3", "release", "release", "release"},
         {2, 3},
         0,
         0},
    };
    // A keyed cooldown drops a3 (still inside a's cooldown after a1) but not b2, and a4 at 100
    // runs. Keyed Restart cancels a1 when a3 comes, so the releases record only b's 2 and a's 3.
    // Without a key, b2 and a3 both meet a1's Drop lane.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        chainOf({"On Viewer", "Hold", "Record"}, c.policy);
        play(c.script);
        EXPECT_EQ(recorded(), c.recorded);
        EXPECT_EQ(holds.size(), c.holding);
        int64_t dropped = 0;
        for (const auto& [key, lane] : core.lanes().lanes())
            dropped += lane.dropped;
        EXPECT_EQ(dropped, c.dropped);
        ASSERT_TRUE(releaseAll());
        // Clears every keyed lane so the next case's cooldowns and drop counts start empty.
        core.lanes().reset();
    }
}

// Trying something in a rehearsal while live events wait changes nothing live: the live
// lanes hold their events until it ends, and its cooldowns are a copy of the live ones.
TEST_F(RunLanesTest, ARehearsalLeavesTheLiveLanesAndCooldownsAsTheyWere) {
    // Each case runs the On Test, Hold, Record chain under its policy. Rehearse and live switch
    // modes mid-script.
    struct Case {
        const char* name;
        RunPolicy policy;
        std::vector<std::string> script;
        std::vector<int64_t> recorded;
    };
    const std::vector<Case> cases = {
        {"live events waiting run after the rehearsal, not in it",
         {.mode = RunMode::Queue},
         {"fire 1", "fire 2", "rehearse", "fire 10", "release", "release", "live", "release"},
         {1, 10, 2}},
        {"a rehearsed event starts no live cooldown",
         {.cooldownMs = 100},
         {"rehearse", "fire 1", "release", "live", "fire 2", "release"},
         {1, 2}},
        {"a rehearsal meets the live cooldown as it stood, and its own starts stay its own",
         {.cooldownMs = 100},
         {"fire 1", "release", "rehearse", "fire 2", "wait 100", "fire 3", "release", "live",
          "fire 4", "release"},
         {1, 3, 4}},
        {"rehearsed events still waiting as it ends are dropped",
         {.mode = RunMode::Queue},
         {"rehearse", "fire 1", "fire 2", "live", "release"},
         {1}},
    };
    // In the first case, 2 waits live behind 1 while 10 runs in the rehearsal at once. 2 starts
    // only after live. In the third, the rehearsal sees live 1's cooldown from 0, so 2 is dropped
    // there. 3 at 100 runs, but its start is the rehearsal's own, so live 4 at 100 still runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        chain(c.policy);
        play(c.script);
        EXPECT_EQ(recorded(), c.recorded);
        EXPECT_TRUE(holds.empty());
        ASSERT_TRUE(releaseAll());
        // Ends the rehearsal if a script left it on, so it cannot carry into the next case.
        core.setRehearsing(false);
        core.lanes().reset();
    }
}

// Viewers come and go all evening: the lanes keep a bounded number of keys, forgetting the
// least recently used, and a viewer seen lately keeps their cooldown.
TEST_F(RunLanesTest, KeysAreBoundedAndTheLeastRecentlyUsedGo) {
    // Chain without a Hold. Each viewer's event runs to Record, then starts a one-minute cooldown
    // for that user.
    chainOf({"On Viewer", "Record"}, {.cooldownMs = 60'000, .key = "userId"});
    const int viewers = int(RunLanes::kMaxKeys) * 3;
    for (int i = 0; i < viewers; ++i)
        play({"viewer v" + std::to_string(i) + " " + std::to_string(i)});
    EXPECT_LE(core.lanes().lanes().size(), RunLanes::kMaxKeys);
    rec.seen.clear();
    // The newest viewer sends again. Their key is the most recently used, so it must still exist
    // with its cooldown and the event is dropped.
    play({"viewer v" + std::to_string(viewers - 1) + " 0"});
    EXPECT_TRUE(rec.seen.empty()) << "a viewer seen last lost their cooldown";
}

TEST_F(RunLanesTest, CancellingTheRunHoldingALaneStartsTheNextAndLoadingAProjectClearsLanes) {
    Node* event = chain({.mode = RunMode::Queue});
    LaneKey key{{}, graph.id(), event->id()};
    play({"fire 1", "fire 2"});
    // Fire 1 holds the lane and 2 waits. Cancelling 1 lets 2 start on the clock's next turn, while
    // 1's Hold still waits, so two Holds are pending.
    core.lanes().cancelRunning(key);
    clock->advance(0);
    ASSERT_EQ(holds.size(), 2u) << "the next waiting run starts at once";
    play({"release", "release"});
    // Cancelled run 1 records nothing, so only 2 reaches Record.
    EXPECT_EQ(recorded(), (std::vector<int64_t>{2}));

    core.lanes().setPaused(key, true);
    // A paused lane with a waiting event, plus recorded runs, must all be gone after loading
    // another project.
    play({"fire 3", "wait 10"});
    ASSERT_FALSE(core.lanes().lanes().empty());
    ASSERT_FALSE(core.runs().runs().empty());
    core.load(core.newProject());
    EXPECT_TRUE(core.lanes().lanes().empty()) << "pauses and waiting events stay with the project";
    EXPECT_TRUE(core.runs().runs().empty()) << "runs of another project's nodes";
}
