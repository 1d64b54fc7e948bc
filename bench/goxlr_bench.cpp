// Level patches from a stand-in GoXLR daemon on 127.0.0.1 through the client into a graph's
// "Level Change" node: how many patches a second reach the graph (goal: 20,000 or more; the
// daemon sends levels many times a second while faders move).
//
//     goxlr_bench [patches, 100000 by default]

#include "BenchTiming.h"
#include "FakeGoXlrDaemon.h"
#include "core/engine/Core.h"
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "packages/goxlr/goxlr.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace lattiscope;
using namespace lattiscope::bench;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "goxlr_bench: %s\n", what.c_str());
    std::abort();
}

// Polls the predicate and pumps Qt events, waiting up to 10 ms each time, so socket replies and
// node runs happen on this thread between checks; it aborts after timeoutMs, two minutes by
// default.
void runUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
    const auto start = Clock::now();
    while (!done()) {
        if (secondsSince(start) * 1000 > timeoutMs) fail("timed out");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int patches = argc > 1 ? std::atoi(argv[1]) : 100000;
    testing::FakeGoXlrDaemon daemon;

    Core core;
    auto& package = static_cast<GoXlrPackage&>(
        core.registerPackage([](Core&) { return createGoXlrPackage(PackageEnvironment{}); }));
    package.setUrl(QString::fromStdString(daemon.url()));
    // Nothing is timed until the client reports a mixer id, so connecting to the daemon is not
    // billed to the patch rate.
    runUntil([&] { return package.client().mixerId().has_value(); });

    Graph& graph = core.project().createGraph();
    const NodeSchema* schema = package.schema("Level Change");
    if (!schema) fail("no Level Change node");
    Node* levels = graph.createNode(*schema, {0, 0});
    int64_t runs = 0;
    // Each run of the node reported on the execution bus bumps the count that ends the timed wait.
    auto counting = core.executionBus().subscribe(levels, [&](Node&) { ++runs; });

    std::vector<std::string> frames;
    // The sender cycles through these 256 frames, e.g. patch 300 sends frame 44 with value 44.
    for (int i = 0; i < 256; ++i)
        frames.push_back(
            R"([{"op":"replace","path":"/mixers/S210700000AAA/levels/volumes/Mic","value":)" +
            std::to_string(i) + "}]");
    const auto start = Clock::now();
    // Patches are sent from their own thread while the main thread runs the event loop that
    // receives them.
    std::thread sender([&] {
        for (int i = 0; i < patches; ++i)
            daemon.sendPatch(frames[size_t(i) % frames.size()]);
    });
    // The time stops only once every patch has produced a run and no execution context is still
    // live.
    runUntil([&] { return runs == patches && ExecutionContext::liveContexts() == 0; });
    const double seconds = secondsSince(start);
    sender.join();
    std::printf("%d level patches from the daemon into a Level Change node\n", patches);
    // For example, 100000 patches in 4 s gives 25000 patches/s and a ratio to the goal of 1.25.
    std::printf("  %.3f s  %.0f patches/s (goal >= 20000, ratio to goal %.2f)\n", seconds,
                patches / seconds, patches / seconds / 20000);
    return 0;
}
