#include "LogCapture.h"
#include "NodeHarness.h"
#include "core/graph/Project.h"
#include "core/graph/Resource.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Node kinds whose shape or flow the engine must cope with.
std::unique_ptr<Package> createFlowPackage() {
    auto p = std::make_unique<Package>("Flow");

    // Data outputs "out0", "out1" ... as many as its "count" property says. Its run waits a
    // turn of the event loop, then sets each output it has by then to its number.
    NodeSchema grow = schemaOf("Grow", SchemaKind::Exec, [](IOContext& ctx) {
        int64_t count = ctx.getProperty("count").toInt();
        for (int64_t i = 0; i < count; ++i)
            ctx.io().dataOutput("out" + QString::number(i), intType());
        return std::any();
    });
    grow.properties = {PropertyDecl::value("count", "Count", intType(), Value(int64_t(1)))};
    grow.run = [](RunArgs& args) -> Task<void> {
        const int64_t nextTurn = 0;
        co_await delayMs(nextTurn);
        int64_t count = args.ctx.getProperty(args.properties.front()).toInt();
        for (int64_t i = 0; i < count; ++i)
            args.ctx.setOutput("out" + QString::number(i), i);
    };
    p->createSchema(std::move(grow));

    // Starts what follows without waiting for it, the way a branch does.
    NodeSchema fork = schemaOf("Fork", SchemaKind::Base, [](IOContext& ctx) {
        ctx.io().execInput("exec");
        ctx.io().execOutput("next");
        return std::any();
    });
    fork.runNow = [](RunArgs& args) { spawnDetached(args.ctx.exec("next")); };
    p->createSchema(std::move(fork));

    // Runs its body twice, waiting for each.
    NodeSchema twice = schemaOf("Twice", SchemaKind::Base, [](IOContext& ctx) {
        ctx.io().execInput("exec");
        ctx.io().execOutput("body");
        return std::any();
    });
    twice.run = [](RunArgs& args) -> Task<void> {
        const QString body = "body";
        co_await args.ctx.exec(body);
        co_await args.ctx.exec(body);
    };
    p->createSchema(std::move(twice));
    return p;
}

struct EngineTest : NodeHarness {
    // Fires without waiting: some tests look at runs while they are in progress.
    void fire(int64_t value = 0) { test.emitEvent("test", value); }
    bool idle() {
        return waitFor([] { return ExecutionContext::liveContexts() == 0; });
    }
    void TearDown() override { EXPECT_TRUE(idle()); }
};

} // namespace

TEST_F(EngineTest, DataFlowsFromEventThroughPureChainsIntoExecNodes) {
    Node* event = add("On Test");
    Node* plus1 = add("Add One");
    Node* plus2 = add("Add One");
    Node* record = add("Record");
    link(event, "exec", record, "exec");
    link(event, "value", plus1, "in");
    link(plus1, "out", plus2, "in");
    link(plus2, "out", record, "value");
    fire(40);
    ASSERT_TRUE(idle());
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].toInt(), 42);
}

TEST_F(EngineTest, UnconnectedInputsReadDefaultsAndFreshTypeDefaults) {
    Node* event = add("On Test");
    Node* a = add("Read List");
    Node* b = add("Read List");
    Node* record = add("Record");
    link(event, "exec", a, "exec");
    link(a, "exec", b, "exec");
    link(b, "exec", record, "exec");
    link(event, "value", record, "value");
    fire(7);
    ASSERT_TRUE(idle());
    ASSERT_EQ(rec.seen.size(), 3u);
    EXPECT_TRUE(rec.seen[0].toList()->items().empty());
    EXPECT_NE(rec.seen[0].toList(), rec.seen[1].toList()) << "a new list each read";
    EXPECT_EQ(rec.seen[2].toInt(), 7);
}

TEST_F(EngineTest, PureNodesAreEvaluatedAfreshForEachConsumer) {
    Node* event = add("On Test");
    Node* counter = add("Counter");
    Node* first = add("Record");
    Node* second = add("Record");
    link(event, "exec", first, "exec");
    link(first, "exec", second, "exec");
    link(counter, "value", first, "value");
    link(counter, "value", second, "value");
    fire();
    ASSERT_TRUE(idle());
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[0].toInt(), 1);
    EXPECT_EQ(rec.seen[1].toInt(), 2);
}

TEST_F(EngineTest, MissingDataFailsTheReadingNodeOnly) {
    // The event node's own inputs are never evaluated; an exec node that has not run in this
    // context has stored nothing.
    Node* event = add("On Test");
    Node* plus = add("Add One");
    Node* notRun = add("Add One");
    Node* record = add("Record");
    link(event, "exec", record, "exec");
    link(plus, "out", event, "unevaluated");
    Node* otherEvent = add("On Test");
    Node* stranger = add("Record");
    link(otherEvent, "exec", stranger, "exec");
    link(notRun, "out", stranger, "value");
    graph.deleteNode(otherEvent->id());
    link(event, "value", record, "value");
    fire(3);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.seen.size(), 1u);

    auto ctx = ExecutionContext::create(*event);
    NodeContext nodeCtx(*ctx, *event);
    try {
        nodeCtx.getInput("unevaluated");
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Data not found for input 'unevaluated'!");
    }
}

TEST_F(EngineTest, AnErrorEndsOnlyItsBranch) {
    Node* event = add("On Test");
    Node* fail = add("Fail");
    Node* after = add("Record");
    link(event, "exec", fail, "exec");
    link(fail, "exec", after, "exec");
    Node* second = add("On Test");
    Node* record = add("Record");
    link(second, "exec", record, "exec");
    link(second, "value", record, "value");
    fire(5);
    ASSERT_TRUE(idle());
    ASSERT_EQ(rec.seen.size(), 1u) << "the failing chain stops, the other event still runs";
    EXPECT_EQ(rec.seen[0].toInt(), 5);
}

TEST_F(EngineTest, ConcurrentRunsKeepTheirOwnValues) {
    Node* event = add("On Test");
    Node* sleep = add("Sleep");
    Node* record = add("Record");
    link(event, "exec", sleep, "exec");
    link(sleep, "exec", record, "exec");
    link(event, "value", record, "value");
    pinAs<DataInput>(sleep->input("ms"))->setDefaultValue(int64_t(20));
    fire(1);
    fire(2);
    EXPECT_EQ(ExecutionContext::liveContexts(), 2) << "both runs wait at once";
    ASSERT_TRUE(idle());
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[0].toInt() + rec.seen[1].toInt(), 3);
    EXPECT_NE(rec.seen[0].toInt(), rec.seen[1].toInt());
}

TEST_F(EngineTest, EventSchemaNodesBindByTheirComputedNameInOrder) {
    Node* named = add("On Named");
    Node* record = add("Record");
    link(named, "exec", record, "exec");
    pinAs<DataInput>(record->input("value"))->setDefaultValue(QString("named"));
    test.emitEvent("hello", int64_t(0));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(rec.seen.empty()) << "no name: not bound";

    named->setProperty("name", Value(QString("hello")));
    Node* twin = add("On Named");
    Node* twinRecord = add("Record");
    link(twin, "exec", twinRecord, "exec");
    pinAs<DataInput>(twinRecord->input("value"))->setDefaultValue(QString("twin"));
    twin->setProperty("name", Value(QString("hello")));
    test.emitEvent("hello", int64_t(0));
    ASSERT_TRUE(idle());
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[0].toStringValue(), "named");
    EXPECT_EQ(rec.seen[1].toStringValue(), "twin");

    named->setProperty("name", Value(QString("other")));
    graph.deleteNode(twin->id());
    test.emitEvent("hello", int64_t(0));
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.seen.size(), 2u) << "rebound away and deleted";
}

TEST_F(EngineTest, ListenersRestartWhenTheirPropertiesChangeAndStopOnDelete) {
    Node* listener = add("Listener");
    Node* record = add("Record");
    link(listener, "exec", record, "exec");
    link(listener, "value", record, "value");
    EXPECT_TRUE(rec.listeners.isEmpty()) << "createListener failed: no listener";

    listener->setProperty("channel", Value(QString("a")));
    ASSERT_TRUE(rec.listeners.contains("a"));
    rec.listeners["a"](int64_t(9));
    ASSERT_TRUE(idle());
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].toInt(), 9);

    listener->setProperty("channel", Value(QString("b")));
    EXPECT_FALSE(rec.listeners.contains("a"));
    EXPECT_TRUE(rec.listeners.contains("b"));
    graph.deleteNode(listener->id());
    EXPECT_TRUE(rec.listeners.isEmpty());
}

// A change of one resource binds again only the event nodes whose binding resolved it; the
// others keep their listeners and their place among their event's nodes.
TEST_F(EngineTest, AResourceChangeRebindsOnlyTheBindingsThatReadIt) {
    auto account = ResourceType::ofType("Account", stringType());
    auto port = ResourceType::ofType("Port", intType());
    int started = 0;
    use([&](Core&) {
        auto p = std::make_unique<Package>("Accounts");
        NodeSchema listener =
            schemaOf("Account Listener", SchemaKind::Event, [](IOContext&) { return std::any(); });
        listener.properties = {PropertyDecl::resourceChoice("account", "Account", account)};
        listener.createListener = [&started](Node& node, EmitFn) -> Subscription {
            if (node.getProperty("account").toOption().isNone()) throw Error("no account");
            ++started;
            return {};
        };
        p->createSchema(std::move(listener));
        p->registerResourceType(account);
        p->registerResourceType(port);
        return p;
    });
    add("Account Listener");
    // Two nodes of one event, bound in the order opposite to their ids.
    std::vector<Node*> named;
    for (const char* label : {"first", "second"}) {
        Node* n = add("On Named");
        link(n, "exec", recordOf(QString(label)), "exec");
        named.push_back(n);
    }
    named[1]->setProperty("name", Value(QString("go")));
    named[0]->setProperty("name", Value(QString("go")));

    core.project().createResource(account, "Main");
    EXPECT_EQ(started, 1) << "the listener that waited for an account starts";
    core.project().createResource(port, "OBS");
    core.project().setResourceDefault(*port, std::nullopt);
    EXPECT_EQ(started, 1) << "nothing it reads changed";

    test.emitEvent("go", int64_t(0));
    ASSERT_TRUE(idle());
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[0].toStringValue(), "second");
    EXPECT_EQ(rec.seen[1].toStringValue(), "first");
}

TEST_F(EngineTest, EventNodesCannotBeExecuted) {
    Node* event = add("On Test");
    auto ctx = ExecutionContext::create(*event);
    bool failed = false;
    spawnDetached([](std::shared_ptr<ExecutionContext> c, Node* n, bool& f) -> Task<void> {
        try {
            co_await c->execNode(*n);
        } catch (const Error& e) {
            f = e.message() == "Cannot exec an Event node!";
        }
    }(ctx, event, failed));
    EXPECT_TRUE(failed);
}

TEST_F(EngineTest, APureCycleStopsWithAnErrorInsteadOfHanging) {
    Node* event = add("On Test");
    Node* a = add("Add One");
    Node* b = add("Add One");
    Node* record = add("Record");
    link(event, "exec", record, "exec");
    link(a, "out", b, "in");
    link(b, "out", a, "in");
    link(a, "out", record, "value");
    fire();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(rec.seen.empty()) << "the record node cannot read its input";
}

// Chains that loop back on themselves run for ever. They must not recurse until the stack
// overflows, and the event loop must turn while they run: a timer set before the run fires
// and stops it by deleting a node of the loop.
TEST_F(EngineTest, LoopingChainsLetTheEventLoopTurn) {
    use([](Core&) { return createFlowPackage(); });
    // What leads back into the looping node: an exec node, or one that starts it without
    // waiting.
    for (QString back : {"Record", "Fork"}) {
        SCOPED_TRACE(back.toStdString());
        rec.seen.clear();
        Node* event = add("On Test");
        Node* looping = add("Record");
        Node* returning = add(back);
        link(event, "exec", looping, "exec");
        link(event, "value", looping, "value");
        link(looping, "exec", returning, "exec");
        if (back == "Record") {
            link(event, "value", returning, "value");
            link(returning, "exec", looping, "exec");
        } else {
            link(returning, "next", looping, "exec");
        }
        size_t seenWhenTheLoopTurned = 0;
        QTimer::singleShot(0, [&] {
            seenWhenTheLoopTurned = rec.seen.size();
            graph.deleteNode(returning->id());
        });
        fire();
        ASSERT_TRUE(idle());
        EXPECT_GT(seenWhenTheLoopTurned, 0u) << "the chain ran at once for a while first";

        // Afterwards a short chain runs at once again, within the event's emission.
        size_t before = rec.seen.size();
        fire(1);
        EXPECT_EQ(rec.seen.size(), before + 1);
        graph.deleteNode(event->id());
        graph.deleteNode(looping->id());
    }
}

// The run keeps a value for an output that a rebuild made while the run waited.
TEST_F(EngineTest, AnOutputAddedWhileTheRunWaitsHoldsWhatTheRunStores) {
    use([](Core&) { return createFlowPackage(); });
    Node* event = add("On Test");
    Node* grow = add("Grow");
    Node* record = add("Record");
    link(event, "exec", grow, "exec");
    link(grow, "exec", record, "exec");
    // The new output's slot then lies past the room the run made when it started.
    while (graph.valueSlotCount() % 64 != 0)
        add("Counter");
    fire();
    grow->setProperty("count", Value(int64_t(2)));
    link(grow, "out1", record, "value");
    ASSERT_TRUE(idle());
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].toInt(), 1);
}

TEST_F(EngineTest, AStoredValueBelongsToItsRunAndItsPinOnly) {
    use([](Core&) { return createFlowPackage(); });
    Node* event = add("On Test");
    Node* grow = add("Grow");
    grow->setProperty("count", Value(int64_t(2)));
    auto first = ExecutionContext::create(*event);
    auto second = ExecutionContext::create(*event);
    first->store(grow->output("out1"), Value(int64_t(7)));
    ASSERT_NE(first->stored(grow->output("out1")), nullptr);
    EXPECT_EQ(first->stored(grow->output("out1"))->toInt(), 7);
    EXPECT_EQ(second->stored(grow->output("out1")), nullptr) << "another run of the graph";
    EXPECT_EQ(first->stored(grow->output("out0")), nullptr) << "another output";

    // Dropped and made again, the output is another pin: the old one's value is not its.
    grow->setProperty("count", Value(int64_t(1)));
    grow->setProperty("count", Value(int64_t(2)));
    EXPECT_EQ(first->stored(grow->output("out1")), nullptr);

    first->store(grow->output("exec"), Value(int64_t(1)));
    EXPECT_EQ(first->stored(grow->output("exec")), nullptr) << "exec outputs carry no values";
}

// A node that waits for the node it starts gets that node's error, even when that node ran
// at once and was over before anyone waited: here the body's error ends the loop.
TEST_F(EngineTest, AnErrorOfANodeThatRanAtOnceReachesWhatWaitsForIt) {
    use([](Core&) { return createFlowPackage(); });
    Node* event = add("On Test");
    Node* twice = add("Twice");
    Node* fail = add("Fail");
    link(event, "exec", twice, "exec");
    link(twice, "body", fail, "exec");
    LogCapture log;
    fire();
    ASSERT_TRUE(idle());
    EXPECT_EQ(log.matching("boom").size(), 1) << log.all().toStdString();
}

TEST_F(EngineTest, TheBusAnnouncesEveryNodeThatRuns) {
    Node* event = add("On Test");
    Node* plus = add("Add One");
    Node* record = add("Record");
    link(event, "exec", record, "exec");
    link(plus, "out", record, "value");
    std::vector<Node*> announced;
    std::vector<Subscription> flashes;
    for (Node* n : {event, plus, record})
        flashes.push_back(
            core.executionBus().subscribe(n, [&](Node& node) { announced.push_back(&node); }));
    fire();
    ASSERT_TRUE(idle());
    // A node is announced before its inputs are evaluated.
    EXPECT_EQ(announced, (std::vector<Node*>{event, record, plus}));
    flashes.clear();
    fire();
    ASSERT_TRUE(idle());
    EXPECT_EQ(announced.size(), 3u);
}
