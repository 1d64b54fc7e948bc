/*
 * Tests that each event run is kept as a record: the steps it went through in order, the exec
 * connections it followed, its event data, each output it produced, and how it ended. They also
 * check that the history stays within a count and a byte bound, and that dropped records are
 * reused without leaking old data. Each test builds a graph through the harness, fires the test
 * event or runs an event node directly, and waits until no execution context is live. Only then
 * does it read the newest RunRecord, except where a run is checked while still going.
 */
#include "PackageHarness.h"
#include "core/runs/RunJson.h"
#include "core/values/JsonWriter.h"
#include "packages/logic/logic.h"
#include "packages/utils/utils.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

// gtest finds this overload when it prints a QString in a failure message, so mismatches show
// readable text instead of raw bytes.
void PrintTo(const QString& text, std::ostream* out) {
    *out << text.toStdString();
}

namespace {

// The logic and utils packages are registered as members. Their node schemas can therefore be
// added by name before any test body runs.
struct RunHistoryTest : PackageHarness {
    Package& logic = use(createLogicPackage);
    Package& utils = use(createUtilsPackage);

    RunHistory& runs() { return core.runs(); }
    // The history keeps runs oldest first (the bound test reads the oldest at the front), so
    // back() is the newest. Callers must have started at least one run.
    const RunRecord& lastRun() { return *runs().runs().back(); }
    std::vector<QString> stepNames(const RunRecord& run) {
        std::vector<QString> names;
        for (const auto& step : run.steps)
            names.push_back(step.name());
        return names;
    }
    // Finds the node's first step, maps each of its recorded outputs from index to pin id through
    // that step's pins, and returns the first value on the pin asked for. For a node run in a loop
    // this is the first turn's value. It returns nullopt when the node never ran or never set that
    // pin.
    std::optional<Value> outputOf(const RunRecord& run, const Node* node, const QString& pin) {
        for (const auto& step : run.steps)
            if (step.node == node->id())
                for (const auto& output : run.outputsOf(step))
                    if (outputIdIn(graph, step.node, step.pins, output.index) == pin)
                        return output.value;
        return std::nullopt;
    }
    // On Test → Record, reading Add One of the event's number; returns Add One.
    Node* eventIntoAddOne() {
        Node* event = add("On Test");
        Node* plus = add("Add One");
        Node* record = add("Record");
        link(event, "exec", record, "exec");
        link(event, "value", plus, "in");
        link(plus, "out", record, "value");
        return plus;
    }
    // True once every execution context has gone. That is how these tests know every run they
    // started has ended before they read its record.
    bool idle() {
        return waitFor([] { return ExecutionContext::liveContexts() == 0; });
    }
    // Fires the test event and lets every Hold of its run go.
    void fireAndRelease() {
        test.emitEvent("test", int64_t(0));
        // Pops from the front until the deque is empty, instead of walking a copy, so any Hold
        // added to rec.holds while others are let go is released too.
        while (!rec.holds.empty()) {
            auto held = rec.holds.front();
            rec.holds.pop_front();
            held->complete(true);
        }
        // An ASSERT in a void helper returns only from the helper, so the calling test goes on
        // after a failure here.
        ASSERT_TRUE(idle());
    }
};

} // namespace

// Graphs of every kind of flow, each with the steps its run records and the connections it
// takes.
TEST_F(RunHistoryTest, ARunRecordsItsStepsInOrderAndTheConnectionsItTook) {
    // build makes the graph and fills in the expected step names and the expected taken
    // connections, each written as schema name, a dot and the output pin id.
    struct Case {
        const char* name;
        std::function<void(std::vector<QString>&, std::set<QString>&)> build;
    };
    const std::vector<Case> cases = {
        {"data read before the node that reads it",
         [this](auto& steps, auto& taken) {
             eventIntoAddOne();
             steps = {"On Test", "Add One", "Record"};
             // Only exec outputs that were followed count as taken, so the data link into Add One
             // is absent. Add One still appears as a step because Record reads it.
             taken = {"On Test.exec"};
         }},
        {"a branch not taken is not run",
         [this](auto& steps, auto& taken) {
             Node* event = add("On Test");
             Node* branch = add("Branch");
             link(event, "exec", branch, "exec");
             // This Record hangs off the true branch, which is not taken, so it appears neither in
             // the steps nor among the connections.
             link(branch, "true", recordOf(Value(1)), "exec");
             Node* no = recordOf(Value(2));
             link(branch, "false", no, "exec");
             link(no, "exec", recordOf(Value(3)), "exec");
             // The two Records are the one on the false branch and the one chained after it.
             steps = {"On Test", "Branch", "Record", "Record"};
             taken = {"On Test.exec", "Branch.false", "Record.exec"};
         }},
        {"a loop's body runs each turn and its connection shows once",
         [this](auto& steps, auto& taken) {
             Node* event = add("On Test");
             Node* loop = add("For Loop");
             Node* body = add("Break Scope");
             set(loop, "numberOfLoops", Value(2));
             link(event, "exec", loop, "exec");
             link(loop, "body", body, "");
             link(body, "", recordOf(Value(1)), "exec");
             // With 2 turns, Break Scope and Record each appear twice while For Loop appears once.
             // Taken is a set, so For Loop.body, followed twice, counts once. Break Scope's output
             // id is empty, which leaves a trailing dot.
             steps = {"On Test", "For Loop", "Break Scope", "Record", "Break Scope", "Record"};
             taken = {"On Test.exec", "For Loop.body", "Break Scope."};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Iterates over a copy of the node map, because deleting from the map being walked would
        // invalidate the loop's iterator.
        for (const auto& [id, node] : std::map(graph.nodes()))
            graph.deleteNode(id);
        std::vector<QString> steps;
        std::set<QString> taken;
        c.build(steps, taken);
        fire();
        const RunRecord& run = lastRun();
        EXPECT_EQ(run.status, RunStatus::Finished);
        EXPECT_EQ(stepNames(run), steps);
        std::set<QString> took;
        // Turns each followed exec output into schema name, a dot and pin id so it compares with
        // the expected set.
        for (const auto& exec : run.taken)
            took.insert(graph.node(exec.node)->schema().name + "." +
                        *outputIdIn(graph, exec.node, exec.pins, exec.output));
        EXPECT_EQ(took, taken);
    }
}

// Event data 41 passes through Add One as 42. The record also names its graph and keeps the event
// node by id, which resolves back to On Test.
TEST_F(RunHistoryTest, ARunKeepsTheEventDataAndEachOutputItProduced) {
    Node* plus = eventIntoAddOne();
    test.emitEvent("test", int64_t(41));
    ASSERT_TRUE(idle());
    const RunRecord& run = lastRun();
    EXPECT_EQ(run.eventData.value("value").toInt(), 41);
    ASSERT_TRUE(outputOf(run, plus, "out"));
    EXPECT_EQ(outputOf(run, plus, "out")->toInt(), 42);
    EXPECT_EQ(run.graph, graph.id());
    EXPECT_EQ(graph.node(run.event)->schema().name, "On Test");
    EXPECT_EQ(run.eventName, "On Test");
}

// Numbers and truth values are kept in place, other values apart: each reads back as it was.
TEST_F(RunHistoryTest, AnOutputOfEveryKindReadsBackAsItWasKept) {
    Node* event = add("On Test");
    auto list = ListValue::create({Value(1), Value(QString("two"))});
    const std::vector<std::pair<const char*, Value>> cases = {
        {"nothing", Value()},
        {"a negative whole number", Value(int64_t(-5))},
        {"a fraction", Value(2.5)},
        {"false", Value(false)},
        {"true", Value(true)},
        {"text", Value(QString("text"))},
        {"a list, by handle", Value(list)},
        {"a record", Value(Record{{"a", Value(1)}, {"b", Value(QString("b"))}})},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        // Runs the event node directly with the given data instead of emitting an event. The On
        // Test node's value output then carries that data unchanged.
        core.runEventNode(*event, {{"value", value}});
        ASSERT_TRUE(idle());
        auto kept = outputOf(lastRun(), event, "value");
        ASSERT_TRUE(kept);
        // Kind is compared apart from value, so a value that compared equal after changing kind
        // still fails the case.
        EXPECT_EQ(kept->kind(), value.kind());
        EXPECT_EQ(*kept, value);
    }
}

// Three turns of Break Scope must yield the indexes 0, 1 and 2 as separate outputs, each under its
// own step. A record keyed only by node and pin would show one index three times.
TEST_F(RunHistoryTest, ANodeRunInALoopKeepsEachTurnsOwnValues) {
    Node* event = add("On Test");
    Node* loop = add("For Loop");
    Node* body = add("Break Scope");
    set(loop, "numberOfLoops", Value(3));
    link(event, "exec", loop, "exec");
    link(loop, "body", body, "");
    Node* record = add("Record");
    link(body, "", record, "exec");
    link(body, "index", record, "value");
    fire();
    std::vector<int64_t> indexes;
    const RunRecord& run = lastRun();
    for (const auto& step : run.steps)
        if (step.node == body->id())
            for (const auto& output : run.outputsOf(step))
                indexes.push_back(output.value.toInt());
    EXPECT_EQ(indexes, (std::vector<int64_t>{0, 1, 2}));
}

// Fail stops the run, so the Record after it never becomes a step. The JSON form carries the same
// status as the lowercase text failed, the node id as an integer, and the error text.
TEST_F(RunHistoryTest, AFailingNodeEndsTheRunAndIsNamedWithItsError) {
    Node* event = add("On Test");
    Node* before = recordOf(Value(1));
    Node* fail = add("Fail");
    link(event, "exec", before, "exec");
    link(before, "exec", fail, "exec");
    link(fail, "exec", recordOf(Value(2)), "exec");
    fire();
    const RunRecord& run = lastRun();
    EXPECT_EQ(run.status, RunStatus::Failed);
    EXPECT_EQ(run.failedNode, fail->id());
    EXPECT_EQ(run.error, "boom");
    EXPECT_EQ(stepNames(run), (std::vector<QString>{"On Test", "Record", "Fail"}));
    auto json = runToJson(run, &graph);
    EXPECT_EQ(json.at("status").as_string(), "failed");
    EXPECT_EQ(json.at("failedNode").as_int64(), fail->id());
    EXPECT_EQ(json.at("error").as_string(), "boom");
}

// Both events are emitted before waiting. Two records exist at once, and the first is still
// Running, so emitting does not wait for the run to end.
TEST_F(RunHistoryTest, OverlappingRunsOfOneEventAreRecordedApart) {
    Node* event = add("On Test");
    Node* sleep = add("Sleep");
    set(sleep, "ms", Value(30));
    Node* record = add("Record");
    link(event, "exec", sleep, "exec");
    link(sleep, "exec", record, "exec");
    link(event, "value", record, "value");
    test.emitEvent("test", int64_t(1));
    test.emitEvent("test", int64_t(2));
    ASSERT_EQ(runs().runs().size(), 2u);
    EXPECT_EQ(runs().runs()[0]->status, RunStatus::Running);
    ASSERT_TRUE(idle());
    for (int i : {0, 1}) {
        const RunRecord& run = *runs().runs()[size_t(i)];
        EXPECT_EQ(run.status, RunStatus::Finished);
        EXPECT_EQ(run.eventData.value("value").toInt(), i + 1);
        EXPECT_EQ(stepNames(run), (std::vector<QString>{"On Test", "Sleep", "Record"}));
        // Each run's time covers its 30 ms Sleep, even though the two runs overlap.
        EXPECT_GE(run.ms, 30);
    }
    EXPECT_NE(runs().runs()[0]->id, runs().runs()[1]->id);
}

// Replaying the first run's kept data (7) runs the graph a third time. Record sees 7, 8 and then
// 7, and the new record keeps 7 as its event data.
TEST_F(RunHistoryTest, ReplayRunsTheEventAgainWithTheRecordedData) {
    Node* event = add("On Test");
    Node* record = add("Record");
    link(event, "exec", record, "exec");
    link(event, "value", record, "value");
    test.emitEvent("test", int64_t(7));
    test.emitEvent("test", int64_t(8));
    ASSERT_TRUE(idle());
    auto first = runs().runs().front();
    core.runEventNode(*event, first->eventData);
    ASSERT_TRUE(idle());
    ASSERT_EQ(rec.seen.size(), 3u);
    EXPECT_EQ(rec.seen.back().toInt(), 7);
    EXPECT_EQ(lastRun().eventData.value("value").toInt(), 7);
}

TEST_F(RunHistoryTest, TheHistoryIsBoundedAndCanBeTurnedOff) {
    add("On Test");
    // Emits kMaxRuns + 20 events with values 0 through kMaxRuns + 19. The first 20 records (values
    // 0 to 19) are dropped, so the oldest kept has 20.
    for (size_t i = 0; i < RunHistory::kMaxRuns + 20; ++i)
        test.emitEvent("test", int64_t(i));
    ASSERT_TRUE(idle());
    ASSERT_EQ(runs().runs().size(), RunHistory::kMaxRuns);
    EXPECT_EQ(runs().runs().front()->eventData.value("value").toInt(), 20) << "oldest dropped";
    // Dropped records are used again: none keeps anything of the run it held before.
    for (const auto& run : runs().runs()) {
        // A graph of On Test alone makes one step with one output, its value. More than one here
        // would mean a reused record kept parts of its earlier run.
        EXPECT_EQ(run->steps.size(), 1u);
        EXPECT_EQ(run->outputCount(), 1u);
        EXPECT_EQ(run->status, RunStatus::Finished);
    }
    EXPECT_EQ(runs().runs().back()->eventData.value("value").toInt(), RunHistory::kMaxRuns + 19);

    // Large values count against the size bound: fewer of those runs are kept.
    Node* event = graph.nodes().begin()->second.get();
    // Each of the 40 runs carries 200 × 1024 characters of text. The byte bound, not the count
    // bound, then decides how many are kept.
    for (int i = 0; i < 40; ++i)
        core.runEventNode(*event, {{"value", Value(QString(200 * 1024, 'x'))}});
    ASSERT_TRUE(idle());
    size_t bytes = 0;
    for (const auto& run : runs().runs())
        bytes += run->bytes;
    EXPECT_LE(bytes, RunHistory::kMaxBytes);
    EXPECT_LT(runs().runs().size(), RunHistory::kMaxRuns);

    // With recording off, a fired run adds no record.
    runs().setRecording(false);
    size_t before = runs().runs().size();
    fire();
    EXPECT_EQ(runs().runs().size(), before);
}

// Dropped records are used again with the room their event data had: a record of one event
// must not show another's ids or an earlier run's values.
TEST_F(RunHistoryTest, ARecordUsedAgainHoldsOnlyItsOwnRunsEventData) {
    // Every index divisible by 3 goes to the named event and the rest to the test event, so reused
    // records keep alternating between the two event nodes.
    add("On Test");
    add("On Named")->setProperty("name", Value(QString("named")));
    for (size_t i = 0; i < RunHistory::kMaxRuns + 20; ++i)
        test.emitEvent(i % 3 ? "test" : "named", int64_t(i));
    ASSERT_TRUE(idle());
    for (const auto& run : runs().runs()) {
        if (run->eventName == "On Named") {
            // On Named records are expected to keep no event data at all, even though their slot
            // may last have held an On Test run's value.
            EXPECT_TRUE(run->eventData.isEmpty());
        } else {
            ASSERT_EQ(run->eventData.keys(), QStringList{"value"});
            // On Test records keep just the key value, and it matches the value that run's own
            // event node output.
            EXPECT_EQ(run->eventData.value("value"),
                      outputOf(*run, graph.node(run->event), "value"));
        }
    }
}

// Text over 1000 characters keeps its first 1000, then an ellipsis and the full length: 1500 a's
// show as 1000 a's and … (1500 characters). Lists over 100 items keep items 0 to 99, then a text
// item with the count, as … (250 items). Short values show whole.
TEST_F(RunHistoryTest, LongValuesAreShownCutWithTheirSize) {
    struct Case {
        Value value;
        std::string shown;
    };
    auto listOf = [](int n) {
        auto list = std::make_shared<ListValue>();
        for (int i = 0; i < n; ++i)
            list->push(Value(i));
        return Value(list);
    };
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += std::to_string(i) + ",";
    const std::vector<Case> cases = {
        {Value(QString("short")), "\"short\""},
        {Value(QString(1500, 'a')), "\"" + std::string(1000, 'a') + "… (1500 characters)\""},
        {listOf(3), "[0,1,2]"},
        {listOf(250), "[" + hundred + "\"… (250 items)\"]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeJson(shownValue(c.value)), c.shown);
}

namespace {

// A list of lists of lists holding one long text: its size lies below what a shallow count
// sees.
Value nested(int chars) {
    Value text(QString(chars, 'x'));
    Value inner(ListValue::create({text}));
    Value middle(ListValue::create({inner}));
    return Value(ListValue::create({middle}));
}

} // namespace

// Runs still going count against the size bound, and every value counts at its size however
// deep: a loop keeping a large value each turn pushes the finished runs out while it waits,
// and alone past the bound it keeps its latest steps and says how many went.
TEST_F(RunHistoryTest, ARunStillGoingCountsAgainstTheBoundAtItsValuesRealSize) {
    // A package made for this test: its Nest node sets its one output to the nested text each time
    // it runs.
    auto nest = std::make_unique<Package>("Nest");
    NodeSchema make = schemaOf("Nest", SchemaKind::Exec, [](IOContext& ctx) {
        return std::any(ctx.io().dataOutput("out", listOf(listOf(listOf(stringType())))));
    });
    make.runNow = [](RunArgs& args) {
        args.ctx.setOutput(nodeIO<DataOutput*>(args), nested(32 * 1024));
    };
    nest->createSchema(std::move(make));
    // The package is moved into the harness, which owns it from here on.
    use([&nest](Core&) { return std::move(nest); });

    Node* event = add("On Test");
    Node* loop = add("For Loop");
    Node* body = add("Break Scope");
    Node* value = add("Nest");
    Node* hold = add("Hold");
    link(event, "exec", loop, "exec");
    link(loop, "body", body, "");
    link(body, "", value, "exec");
    // Hold follows the loop's completed pin, not its body, so the run waits at Hold only after
    // every turn has kept its value.
    link(loop, "completed", hold, "exec");

    set(loop, "numberOfLoops", int64_t(20)); // about 1.3 MB a run
    // Three finished runs of about 1.3 MB each fill the history before the large run starts.
    for (int i = 0; i < 3; ++i) {
        fireAndRelease();
        // 20 turns × 64 KiB = 1,310,720 bytes. Meeting this needs the innermost text counted at
        // its full size.
        EXPECT_GT(lastRun().bytes, size_t(20 * 64 * 1024)) << "the nested text was not counted";
    }
    set(loop, "numberOfLoops", int64_t(200)); // about 13 MB: more than the bound alone
    // Emitted without letting the Hold go, so the record below belongs to a run still going.
    test.emitEvent("test", int64_t(0));
    ASSERT_EQ(rec.holds.size(), 1u);
    const RunRecord& going = lastRun();
    ASSERT_EQ(going.status, RunStatus::Running);
    // The run alone exceeds the bound. It drops earlier steps, counts them in stepsDropped, and
    // stays within kMaxBytes itself.
    EXPECT_GT(going.stepsDropped, 0);
    EXPECT_LE(going.approximateBytes(), RunHistory::kMaxBytes);
    EXPECT_EQ(runs().runs().size(), 1u) << "the finished runs should have made room";
    size_t loopTurnsKept = 0;
    // Counts the Nest steps still kept. At least one must survive, so the dropping takes older
    // steps and keeps recent ones.
    for (const auto& step : going.steps)
        loopTurnsKept += step.node == value->id();
    EXPECT_GT(loopTurnsKept, 0u) << "its latest steps are kept";
    rec.holds.front()->complete(true);
    rec.holds.clear();
    ASSERT_TRUE(idle());
    // After the run ends, its finished record also stays within the byte bound.
    EXPECT_LE(lastRun().bytes, RunHistory::kMaxBytes);
}
