// Timings of the graph model: building a long chain of nodes in one batched change, and
// single connection edits in a large graph. The model is meant to scale linearly with graph
// size for a build and to cost next to nothing for one edit; the ratios printed show it.

#include "BenchTiming.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"
#include "core/graph/Wildcard.h"
#include "core/schemas/IOBuilder.h"
#include "core/schemas/NodeSchema.h"
#include "core/values/Type.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace lattiscope;

namespace {

using namespace lattiscope::bench;

[[noreturn]] void fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "graph_model_bench: %s %s\n", what, qPrintable(detail));
    std::abort();
}

void requireConsistent(const Project& project, const char* when) {
    if (auto problems = project.checkConsistency(); !problems.empty()) fail(when, problems.front());
}

NodeSchema execSchema() {
    NodeSchema schema;
    schema.name = "Step";
    schema.kind = SchemaKind::Exec;
    schema.createIO = [](IOContext& ctx) -> std::any {
        auto& io = ctx.io();
        io.execInput("exec");
        io.execOutput("exec");
        io.dataInput("in", intType());
        io.dataOutput("out", intType());
        return {};
    };
    return schema;
}

// A pure pass-through whose pins take the type of whatever feeds it.
NodeSchema wildcardSchema() {
    NodeSchema schema;
    schema.name = "Pass";
    schema.kind = SchemaKind::Pure;
    schema.createIO = [](IOContext& ctx) -> std::any {
        auto& io = ctx.io();
        WildcardPtr w = io.wildcard("T");
        io.dataInput("in", wildcardOf(w));
        io.dataOutput("out", wildcardOf(w));
        return {};
    };
    return schema;
}

// Every tenth node (at offset 5, so never the first) is a wildcard pass-through.
bool isWildcardIndex(int i) {
    return i % 10 == 5;
}

// One project holding one or more chain graphs of the same length.
struct Chain {
    std::unique_ptr<Project> project;
    std::vector<Graph*> graphs;
    std::vector<std::vector<Node*>> nodes; // per graph, in chain order
};

struct Schemas {
    NodeSchema exec = execSchema();
    NodeSchema wildcard = wildcardSchema();
};

// Data runs node to node; the exec chain skips the pure wildcard nodes, which have no exec
// pins.
void addChain(const Schemas& schemas, Graph& graph, int n, std::vector<Node*>& nodes) {
    nodes.assign(n, nullptr);
    Node* lastExec = nullptr;
    for (int i = 0; i < n; ++i) {
        const NodeSchema& schema = isWildcardIndex(i) ? schemas.wildcard : schemas.exec;
        Node* node = graph.createNode(schema, QPointF(i * 200.0, 0.0));
        nodes[i] = node;
        if (i > 0 && !graph.connectPins(*nodes[i - 1]->output("out"), *node->input("in")))
            fail("data connection refused at node", QString::number(i));
        if (!isWildcardIndex(i)) {
            if (lastExec && !graph.connectPins(*lastExec->output("exec"), *node->input("exec")))
                fail("exec connection refused at node", QString::number(i));
            lastExec = node;
        }
    }
}

// Builds every graph's chain in one change; returns the seconds spent, settling included.
double buildChains(const Schemas& schemas, int graphs, int n, Chain& chain) {
    chain.project = std::make_unique<Project>();
    chain.graphs.clear();
    for (int g = 0; g < graphs; ++g)
        chain.graphs.push_back(&chain.project->createGraph());
    chain.nodes.assign(graphs, {});

    auto start = Clock::now();
    {
        auto change = chain.project->change();
        for (int g = 0; g < graphs; ++g)
            addChain(schemas, *chain.graphs[g], n, chain.nodes[g]);
    }
    return secondsSince(start);
}

// Checks the views the settle pass derived, beyond what the consistency check covers.
void requireChainConnected(const Chain& chain) {
    for (const auto& nodes : chain.nodes)
        for (size_t i = 1; i < nodes.size(); ++i) {
            auto* in = pinAs<DataInput>(nodes[i]->input("in"));
            if (!in || in->connection() != nodes[i - 1]->output("out"))
                fail("data view missing at node", QString::number(i));
        }
}

struct BuildFigures {
    double best = 0, median = 0;
};

BuildFigures timeBuilds(const Schemas& schemas, int graphs, int n, int repeats,
                        Chain* keep = nullptr) {
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        Chain chain;
        times.push_back(buildChains(schemas, graphs, n, chain));
        if (r == 0) {
            requireChainConnected(chain);
            requireConsistent(*chain.project, "inconsistent after build:");
        }
        if (keep && r == repeats - 1) *keep = std::move(chain);
    }
    return {*std::min_element(times.begin(), times.end()), median(times)};
}

struct EditFigures {
    double disconnect = 0, connect = 0; // mean seconds
    double perEdit() const { return (disconnect + connect) / 2; }
};

// Disconnects one data input and connects it again, each its own change that settles alone.
EditFigures timeEdits(Chain& chain, int index, int repeats) {
    Graph& graph = *chain.graphs.front();
    const std::vector<Node*>& nodes = chain.nodes.front();
    Pin& output = *nodes[index - 1]->output("out");
    Pin& input = *nodes[index]->input("in");
    auto& view = static_cast<DataInput&>(input);
    double disconnectTotal = 0, connectTotal = 0;
    for (int r = 0; r < repeats; ++r) {
        auto start = Clock::now();
        graph.disconnectPin(input);
        disconnectTotal += secondsSince(start);
        if (view.connection()) fail("disconnect left a view at node", QString::number(index));

        start = Clock::now();
        bool made = graph.connectPins(output, input);
        connectTotal += secondsSince(start);
        if (!made || view.connection() != &output)
            fail("reconnect failed at node", QString::number(index));
    }
    return {disconnectTotal / repeats, connectTotal / repeats};
}

double us(double seconds) {
    return seconds * 1e6;
}

} // namespace

int main() {
    constexpr int kSmall = 1000, kLarge = 10000, kSplit = kLarge / kSmall;
    constexpr int kSmallRepeats = 21, kLargeRepeats = 9, kEditRepeats = 2000;
    Schemas schemas;

    // An untimed round so first-use costs are not billed: Qt statics, and the page faults of
    // growing the heap, which alone make the first large build about three times slower.
    {
        Chain warmup;
        buildChains(schemas, 1, kLarge, warmup);
    }

    BuildFigures small = timeBuilds(schemas, 1, kSmall, kSmallRepeats);
    // The large graph's node count and memory footprint spread over small graphs: what it
    // costs beyond this is due to the size of one graph rather than to the amount of memory.
    // Run before the large graph is kept, so the peak RSS is that of one large graph.
    BuildFigures split = timeBuilds(schemas, kSplit, kSmall, kLargeRepeats);
    Chain large;
    BuildFigures big = timeBuilds(schemas, 1, kLarge, kLargeRepeats, &large);

    std::printf("build + settle, one change (%d/%d repeats; every 10th node a wildcard)\n",
                kSmallRepeats, kLargeRepeats);
    auto row = [](const char* label, int nodes, const BuildFigures& f) {
        std::printf("  %-18s best %8.3f ms  median %8.3f ms  %6.3f us/node (median)\n", label,
                    f.best * 1e3, f.median * 1e3, us(f.median) / nodes);
    };
    row("N=1000", kSmall, small);
    row("N=10000", kLarge, big);
    row("10 graphs x 1000", kLarge, split);
    std::printf("  ratio T(%d)/T(%d): %.2f (median), %.2f (best); linear is 10\n", kLarge, kSmall,
                big.median / small.median, big.best / small.best);
    std::printf("  ratio T(%d)/T(%d x %d): %.2f (median); 1 means size-independent\n", kLarge,
                kSplit, kSmall, big.median / split.median);

    // A plain Int->Int connection and one feeding a wildcard, both mid-chain.
    int plainIndex = kLarge / 2 + 2;
    int wildcardIndex = kLarge / 2 + 5;
    if (isWildcardIndex(plainIndex) || isWildcardIndex(plainIndex - 1) ||
        !isWildcardIndex(wildcardIndex))
        fail("edit positions do not match the chain layout");
    EditFigures plain = timeEdits(large, plainIndex, kEditRepeats);
    EditFigures wild = timeEdits(large, wildcardIndex, kEditRepeats);
    requireChainConnected(large);
    requireConsistent(*large.project, "inconsistent after edits:");

    std::printf("single edits in the N=%d graph (%d repeats each, mean)\n", kLarge, kEditRepeats);
    for (auto [label, f] :
         {std::pair{"Int -> Int     ", plain}, std::pair{"Int -> wildcard", wild}}) {
        std::printf("  %s  disconnect %7.3f us  connect %7.3f us  per edit %7.3f us\n", label,
                    us(f.disconnect), us(f.connect), us(f.perEdit()));
        std::printf("  %s  ratio build(N=%d) / edit: %.0f\n", label, kLarge,
                    big.median / f.perEdit());
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS: %.1f MiB\n", usage.ru_maxrss / 1024.0); // ru_maxrss is in KiB
    return 0;
}
