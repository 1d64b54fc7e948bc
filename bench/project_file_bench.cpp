// Timings of the project file: writing a 10,000-node graph (model to document, document to
// text, compact and indented) and reading it back (parse, validate, build the project). Each
// is set against Boost.JSON alone doing the text part of the same work on the same document
// in the same run, so the ratios show what our layers cost beyond the JSON library.

#include "BenchTiming.h"
#include "core/engine/Core.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/schemas/IOBuilder.h"
#include "core/values/JsonWriter.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace lattiscope;

namespace {

using namespace lattiscope::bench;

constexpr int kNodes = 10000;
constexpr int kRepeats = 9;

[[noreturn]] void fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "project_file_bench: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// Median seconds of the repeats; one untimed run first so first-use costs are not billed.
double timeMedian(const std::function<void()>& work) {
    work();
    std::vector<double> times;
    for (int r = 0; r < kRepeats; ++r) {
        auto start = Clock::now();
        work();
        times.push_back(secondsSince(start));
    }
    return median(std::move(times));
}

std::unique_ptr<Package> benchPackage(Core&) {
    auto p = std::make_unique<Package>("Bench");
    NodeSchema step;
    step.name = "Step";
    step.kind = SchemaKind::Exec; // the package adds the exec input and output
    step.createIO = [](IOContext& ctx) -> std::any {
        ctx.io().dataInput("in", intType());
        ctx.io().dataOutput("out", intType());
        return {};
    };
    step.runNow = [](RunArgs&) {};
    p->createSchema(std::move(step));
    return p;
}

// A chain of Step nodes, each fed its Int by the one before; the first exec link brings the
// connections to one per node.
void buildChain(Core& core) {
    const NodeSchema* step = core.schema("Bench", "Step");
    Project& project = core.project();
    project.name = "Bench";
    Graph& graph = project.createGraph({std::nullopt, "Chain"});
    auto change = project.change();
    std::vector<Node*> nodes;
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        NodeOptions options;
        options.name = "Step " + QString::number(i);
        Node* node = graph.createNode(*step, QPointF(i * 200.0, (i % 7) * 37.5), options);
        pinAs<DataInput>(node->input("in"))->setDefaultValue(int64_t(i));
        if (i > 0 && !graph.connectPins(*nodes.back()->output("out"), *node->input("in")))
            fail("data connection refused at node", QString::number(i));
        nodes.push_back(node);
    }
    if (!graph.connectPins(*nodes[0]->output("exec"), *nodes[1]->input("exec")))
        fail("exec connection refused");
}

void printRow(const char* label, double ours, double bare) {
    std::printf("  %-44s %8.2f ms  bare %8.2f ms  ratio %5.2f\n", label, ours * 1e3, bare * 1e3,
                ours / bare);
}

} // namespace

int main() {
    Core core;
    core.registerPackage(benchPackage);
    buildChain(core);
    const Project& project = core.project();
    size_t connections = 0;
    for (const auto& entry : project.graph(0)->connections().entries())
        connections += entry.inputs.size();
    if (project.graph(0)->nodes().size() != size_t(kNodes) || connections != size_t(kNodes))
        fail("unexpected graph size");

    // The document and texts every timed step below works on.
    const boost::json::value document = writeProject(project);
    const std::string compact = writeJson(document, JsonStyle::Compact);
    const std::string indented = writeJson(document, JsonStyle::Indented);
    // What was written must read back to the same bytes, or the timings mean nothing.
    if (writeJson(writeProject(*readProjectText(core, QByteArray::fromStdString(indented))),
                  JsonStyle::Indented) != indented)
        fail("the project does not read back to the same text");

    // Sinks the results, so no timed work can be dropped as unused.
    size_t sink = 0;

    double toDocument = timeMedian([&] { sink += writeProject(project).size(); });
    double compactText = timeMedian([&] { sink += writeJson(document).size(); });
    double indentedText =
        timeMedian([&] { sink += writeJson(document, JsonStyle::Indented).size(); });
    double bareSerialize = timeMedian([&] { sink += boost::json::serialize(document).size(); });

    // Reading: text to document, document to stored form, stored form to a project.
    auto timeRead = [&](const std::string& text, double& parse, double& validate, double& read,
                        double& bareParse) {
        const QByteArray bytes = QByteArray::fromStdString(text);
        const boost::json::value parsed = parseJson(bytes);
        const StoredProject stored = validateProject(parsed);
        parse = timeMedian([&] { sink += parseJson(bytes).is_object(); });
        validate = timeMedian([&] { sink += validateProject(parsed).graphs.size(); });
        read = timeMedian([&] { sink += readProject(core, stored)->graphs().size(); });
        bareParse = timeMedian([&] { sink += boost::json::parse(text).is_object(); });
    };
    double parseC, validateC, readC, bareParseC, parseI, validateI, readI, bareParseI;
    timeRead(compact, parseC, validateC, readC, bareParseC);
    timeRead(indented, parseI, validateI, readI, bareParseI);

    std::printf("project file, one graph of %d nodes and %zu connections; median of %d\n", kNodes,
                connections, kRepeats);
    std::printf("  text: %.2f MiB compact, %.2f MiB indented\n", compact.size() / 1048576.0,
                indented.size() / 1048576.0);
    std::printf("write (bare: boost::json::serialize of the same document)\n");
    std::printf("  %-44s %8.2f ms\n", "writeProject (model to document)", toDocument * 1e3);
    printRow("writeJson compact", compactText, bareSerialize);
    printRow("writeJson indented", indentedText, bareSerialize);
    printRow("writeProject + writeJson compact", toDocument + compactText, bareSerialize);
    printRow("writeProject + writeJson indented", toDocument + indentedText, bareSerialize);
    std::printf("read (bare: boost::json::parse of the same text)\n");
    for (auto [style, parse, validate, read, bare] :
         {std::tuple{"compact", parseC, validateC, readC, bareParseC},
          std::tuple{"indented", parseI, validateI, readI, bareParseI}}) {
        std::printf("  %s text\n", style);
        printRow("  parseJson", parse, bare);
        std::printf("  %-44s %8.2f ms\n", "  validateProject", validate * 1e3);
        std::printf("  %-44s %8.2f ms\n", "  readProject", read * 1e3);
        printRow("  parseJson + validateProject + readProject", parse + validate + read, bare);
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS: %.1f MiB\n", usage.ru_maxrss / 1024.0); // ru_maxrss is in KiB
    return sink == 0; // never: every step produced something
}
