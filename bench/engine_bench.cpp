// Timings of the execution engine, with runs recorded in the run history as the programs
// record them and without. A chain of exec nodes, each fed by its own pure node, is
// run many times and set against the same work done by plain function calls; a long For Loop
// shows the cost of one loop iteration through a scope output. The engine is meant to run
// at least 2.3 million node steps per second (one step: an exec node and the pure node
// feeding it).

#include "BenchTiming.h"
#include "core/engine/Core.h"
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "packages/kit/CoreEnvironment.h"
#include "packages/logic/logic.h"
#include "packages/utils/utils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace lattiscope;

namespace {

using namespace lattiscope::bench;

constexpr int kChainSteps = 100;
constexpr int kChainRuns = 20000;
constexpr int kRounds = 5;
constexpr int64_t kLoopIterations = 100000;
constexpr double kTargetStepsPerSecond = 2.3e6;
constexpr double kTargetRatio = 60;           // engine time / plain time, at most
constexpr double kTargetRecordingRatio = 1.3; // time with the run history / without, at most
constexpr int kLaneEvents = 20000;
constexpr double kTargetQueueRatio = 1.2; // an event into an empty Queue lane / run at once

[[noreturn]] void fail(const char* what, long long detail = 0) {
    std::fprintf(stderr, "engine_bench: %s %lld\n", what, detail);
    std::abort();
}

// What the nodes leave behind for checking that the runs did their work.
struct Sink {
    int64_t lastStep = 0;
};

struct EventIO {
    ExecOutput* exec;
    DataOutput* value;
};

using IntIO = std::pair<DataInput*, DataOutput*>;

std::any intInOut(IOContext& ctx) {
    return IntIO(ctx.io().dataInput("in", intType()), ctx.io().dataOutput("out", intType()));
}

NodeSchema schemaOf(QString name, std::optional<SchemaKind> kind,
                    std::function<std::any(IOContext&)> createIO) {
    NodeSchema s;
    s.name = std::move(name);
    s.kind = kind;
    s.createIO = std::move(createIO);
    return s;
}

std::unique_ptr<Package> createBenchPackage(Sink& sink) {
    auto p = std::make_unique<Package>("Bench");

    // Event "go": outputs the event's number, then runs its chain.
    NodeSchema onGo = schemaOf("On Go", std::nullopt, [](IOContext& ctx) -> std::any {
        return EventIO{ctx.io().execOutput("exec"), ctx.io().dataOutput("value", intType())};
    });
    onGo.event = QString("go");
    // Its data is its number; as a record, a policy may key its runs by it.
    onGo.eventRecord = [](const Value& data) { return Record{{"value", data}}; };
    onGo.run = [](RunArgs& args) -> Task<void> {
        const auto& io = nodeIO<EventIO>(args);
        args.ctx.setOutput(io.value, args.data.toInt());
        co_await args.ctx.exec(io.exec);
    };
    p->createEventSchema(std::move(onGo));

    NodeSchema step = schemaOf("Step", SchemaKind::Exec, intInOut);
    step.runNow = [&sink](RunArgs& args) {
        const auto& [in, out] = nodeIO<IntIO>(args);
        int64_t value = args.ctx.getInput(in).toInt() + 1;
        args.ctx.setOutput(out, value);
        sink.lastStep = value;
    };
    p->createSchema(std::move(step));

    NodeSchema addOne = schemaOf("Add One", SchemaKind::Pure, intInOut);
    addOne.runNow = [](RunArgs& args) {
        const auto& [in, out] = nodeIO<IntIO>(args);
        args.ctx.setOutput(out, args.ctx.getInput(in).toInt() + 1);
    };
    p->createSchema(std::move(addOne));

    return p;
}

struct Bench {
    Sink sink;
    Core core;
    Package& bench = core.registerPackage([this](Core&) { return createBenchPackage(sink); });
    Package& logic = core.registerPackage([](Core& c) { return createLogicPackage(withCore(c)); });
    Package& utils = core.registerPackage([](Core& c) { return createUtilsPackage(withCore(c)); });

    Node* add(Graph& graph, Package& package, const QString& schema) {
        return graph.createNode(*package.schema(schema), {0, 0});
    }
    void link(Graph& graph, Node* from, const QString& out, Node* to, const QString& in) {
        if (!graph.connectPins(*from->output(out), *to->input(in))) fail("connection refused");
    }
    // Emits "go" and lets whatever did not finish inside the emission run to its end.
    void run(int64_t value) {
        bench.emitEvent("go", value);
        while (ExecutionContext::liveContexts() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
};

// go → Step × 100; each Step's input is Add One of the previous Step's output (the first
// reads the event's number), so a run ends with the number plus two per step.
void buildChain(Bench& b, Graph& graph) {
    Node* event = b.add(graph, b.bench, "On Go");
    Node* lastExec = event;
    Node* lastData = event;
    QString lastOut = "value";
    for (int i = 0; i < kChainSteps; ++i) {
        Node* pure = b.add(graph, b.bench, "Add One");
        Node* step = b.add(graph, b.bench, "Step");
        b.link(graph, lastData, lastOut, pure, "in");
        b.link(graph, pure, "out", step, "in");
        b.link(graph, lastExec, "exec", step, "exec");
        lastExec = lastData = step;
        lastOut = "out";
    }
}

// The chain's work without the engine: each node is a call that cannot be inlined and each
// output value is stored where the next one reads it.
[[gnu::noinline]] int64_t plusOne(int64_t value) {
    return value + 1;
}

int64_t plainChain(int64_t value, std::vector<int64_t>& outputs) {
    outputs[0] = value;
    for (int i = 0; i < kChainSteps; ++i) {
        outputs[2 * i + 1] = plusOne(outputs[2 * i]);     // the pure node
        outputs[2 * i + 2] = plusOne(outputs[2 * i + 1]); // the step
    }
    return outputs[2 * kChainSteps];
}

struct ChainFigures {
    double engine = 0; // seconds for kChainRuns runs, recorded in the run history
    double unrecorded = 0;
    double plain = 0;
};

double timeEngine(Bench& b, bool recording) {
    b.core.runs().setRecording(recording);
    for (int64_t i = 0; i < 1000; ++i) // warms the frame pool and caches
        b.run(i);
    auto start = Clock::now();
    for (int64_t i = 0; i < kChainRuns; ++i)
        b.run(i);
    double seconds = secondsSince(start);
    if (b.sink.lastStep != kChainRuns - 1 + 2 * kChainSteps)
        fail("chain ended with", b.sink.lastStep);
    if (recording && b.core.runs().runs().back()->steps.size() != 2 * kChainSteps + 1)
        fail("steps recorded", b.core.runs().runs().back()->steps.size());
    return seconds;
}

ChainFigures timeChain(Bench& b) {
    ChainFigures f;
    f.unrecorded = timeEngine(b, false);
    f.engine = timeEngine(b, true);

    std::vector<int64_t> outputs(2 * kChainSteps + 1);
    int64_t checksum = 0;
    auto start = Clock::now();
    for (int64_t i = 0; i < kChainRuns; ++i)
        checksum += plainChain(i, outputs);
    f.plain = secondsSince(start);
    int64_t expected = int64_t(kChainRuns) * (kChainRuns - 1) / 2 + 2 * kChainSteps * kChainRuns;
    if (checksum != expected) fail("plain chain checksum", checksum);
    return f;
}

// go → For Loop (numberOfLoops) whose body is a Break Scope with nothing after it.
void buildLoop(Bench& b, Graph& graph) {
    Node* event = b.add(graph, b.bench, "On Go");
    Node* loop = b.add(graph, b.logic, "For Loop");
    Node* breakScope = b.add(graph, b.utils, "Break Scope");
    b.link(graph, event, "exec", loop, "exec");
    b.link(graph, loop, "body", breakScope, "");
    pinAs<DataInput>(loop->input("numberOfLoops"))->setDefaultValue(kLoopIterations);

    // One untimed run checks that the body runs once per iteration.
    int64_t bodies = 0;
    {
        Subscription counting =
            b.core.executionBus().subscribe(breakScope, [&](Node&) { ++bodies; });
        b.run(0);
    }
    if (bodies != kLoopIterations) fail("loop body ran", bodies);
}

double timeLoop(Bench& b) {
    auto start = Clock::now();
    b.run(0);
    return secondsSince(start);
}

// go → Step reading the event's number: a short run, where what a lane costs shows most.
Node* buildShortRun(Bench& b, Graph& graph) {
    Node* event = b.add(graph, b.bench, "On Go");
    Node* step = b.add(graph, b.bench, "Step");
    b.link(graph, event, "exec", step, "exec");
    b.link(graph, event, "value", step, "in");
    return event;
}

double timeEvents(Bench& b, Node& event, RunPolicy policy) {
    event.setRunPolicy(std::move(policy));
    auto start = Clock::now();
    for (int64_t i = 0; i < kLaneEvents; ++i)
        b.run(i);
    double seconds = secondsSince(start);
    if (b.sink.lastStep != kLaneEvents) fail("short run ended with", b.sink.lastStep);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Bench b;

    Graph& chain = b.core.project().createGraph();
    buildChain(b, chain);
    std::vector<ChainFigures> rounds;
    for (int r = 0; r < kRounds; ++r)
        rounds.push_back(timeChain(b));
    std::vector<double> engineTimes, unrecordedTimes, plainTimes, ratios, recordingRatios;
    for (const auto& f : rounds) {
        engineTimes.push_back(f.engine);
        unrecordedTimes.push_back(f.unrecorded);
        plainTimes.push_back(f.plain);
        ratios.push_back(f.engine / f.plain);
        recordingRatios.push_back(f.engine / f.unrecorded);
    }
    double engine = median(engineTimes);
    double unrecorded = median(unrecordedTimes);
    double plain = median(plainTimes);
    double steps = double(kChainRuns) * kChainSteps;
    double stepsPerSecond = steps / engine;
    std::printf("Chain of %d steps (exec node + pure node), %d runs, median of %d rounds\n",
                kChainSteps, kChainRuns, kRounds);
    std::printf("  engine     %9.3f ms  %12.0f steps/s  %8.2f us per run  %6.1f ns per step\n",
                engine * 1e3, stepsPerSecond, engine / kChainRuns * 1e6, engine / steps * 1e9);
    std::printf("  unrecorded %9.3f ms  %12.0f steps/s  %8.2f us per run  %6.1f ns per step\n",
                unrecorded * 1e3, steps / unrecorded, unrecorded / kChainRuns * 1e6,
                unrecorded / steps * 1e9);
    std::printf("  plain C++  %9.3f ms  %12.0f steps/s  %8.2f us per run  %6.1f ns per step\n",
                plain * 1e3, steps / plain, plain / kChainRuns * 1e6, plain / steps * 1e9);
    double ratio = median(ratios);
    std::printf(
        "  engine / plain time: %.0fx (median of per-round ratios); goal %.0fx or less: %s\n",
        ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED");
    double recordingRatio = median(recordingRatios);
    std::printf("  recorded / unrecorded time: %.2fx (median of per-round ratios); goal %.1fx or "
                "less: %s\n",
                recordingRatio, kTargetRecordingRatio,
                recordingRatio <= kTargetRecordingRatio ? "met" : "MISSED");
    std::printf("  target %.1f M steps/s: %s (%.2fx the target)\n", kTargetStepsPerSecond / 1e6,
                stepsPerSecond >= kTargetStepsPerSecond ? "met" : "MISSED",
                stepsPerSecond / kTargetStepsPerSecond);

    // A graph of its own, so the chain's event node does not run with the loop.
    b.core.project().deleteGraph(chain.id());
    Graph& loopGraph = b.core.project().createGraph();
    buildLoop(b, loopGraph);
    std::vector<double> loopTimes;
    for (int r = 0; r < kRounds; ++r)
        loopTimes.push_back(timeLoop(b));
    double loop = median(loopTimes);
    std::printf("For Loop of %lld iterations into Break Scope, median of %d runs\n",
                static_cast<long long>(kLoopIterations), kRounds);
    std::printf("  %9.3f ms  %12.0f iterations/s  %6.1f ns per iteration\n", loop * 1e3,
                double(kLoopIterations) / loop, loop / double(kLoopIterations) * 1e9);

    b.core.project().deleteGraph(loopGraph.id());
    Graph& laneGraph = b.core.project().createGraph();
    Node* event = buildShortRun(b, laneGraph);
    std::vector<double> parallelTimes, queuedTimes, keyedTimes, queueRatios, keyedRatios;
    for (int r = 0; r < kRounds; ++r) {
        parallelTimes.push_back(timeEvents(b, *event, {}));
        queuedTimes.push_back(timeEvents(b, *event, {.mode = RunMode::Queue}));
        // Each event from a viewer not seen before: a new lane each time, the oldest let go.
        keyedTimes.push_back(timeEvents(b, *event, {.mode = RunMode::Queue, .key = "value"}));
        queueRatios.push_back(queuedTimes.back() / parallelTimes.back());
        keyedRatios.push_back(keyedTimes.back() / parallelTimes.back());
    }
    double queueRatio = median(queueRatios);
    std::printf("Event into a one-step run, %d events, median of %d rounds\n", kLaneEvents,
                kRounds);
    std::printf("  run at once       %8.2f us per event\n",
                median(parallelTimes) / kLaneEvents * 1e6);
    std::printf("  Queue lane, empty %8.2f us per event\n",
                median(queuedTimes) / kLaneEvents * 1e6);
    std::printf("  Queue lane per key, a new key each event %8.2f us per event (%.2fx at once)\n",
                median(keyedTimes) / kLaneEvents * 1e6, median(keyedRatios));
    std::printf("  queued / at once time: %.2fx (median of per-round ratios); goal %.1fx or less: "
                "%s\n",
                queueRatio, kTargetQueueRatio, queueRatio <= kTargetQueueRatio ? "met" : "MISSED");

    // A paused lane in a chat flood: 20,000 events of 4 KiB, of which the lane keeps its bound.
    event->setRunPolicy({.mode = RunMode::Queue});
    const LaneKey lane = RunLanes::keyOf(*event);
    b.core.lanes().setPaused(lane, true);
    const long before = residentKiB();
    for (int i = 0; i < kLaneEvents; ++i)
        b.bench.emitEvent("go", Value(QString(2048, QChar('a' + i % 26))));
    const long after = residentKiB();
    const auto& paused = b.core.lanes().lanes().at(lane);
    std::printf("Paused Queue lane, %d events of 4 KiB: %zu waiting, %lld dropped, %ld KiB more "
                "resident\n",
                kLaneEvents, paused.waiting.size(), static_cast<long long>(paused.dropped),
                after - before);
    b.core.lanes().clear(lane);
    return 0;
}
