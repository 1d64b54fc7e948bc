// Canvas figures: building the scene for large graphs and drawing one frame, zoomed in
// (about 100 nodes in view) and zoomed fully out. Run offscreen.
#include "BenchTiming.h"
#include "core/Core.h"
#include "core/Project.h"
#include "editor/canvas/GraphCanvas.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>

using namespace lattiscope;
using namespace lattiscope::editor;

namespace {

using namespace lattiscope::bench;

NodeSchema stepSchema() {
    NodeSchema s;
    s.name = "Step";
    s.kind = SchemaKind::Exec;
    s.createIO = [](IOContext& ctx) {
        ctx.io().execInput("exec");
        ctx.io().execOutput("next");
        ctx.io().dataInput("in", intType(), "In");
        ctx.io().dataOutput("out", intType(), "Out");
        return std::any();
    };
    return s;
}

constexpr double kSpacingX = 160, kSpacingY = 100;
constexpr int kColumns = 50;

// A grid of nodes, each chained to the previous one by exec and data.
void buildGraph(Graph& graph, const NodeSchema& schema, int count) {
    auto change = graph.project().change();
    Node* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        QPointF at((i % kColumns) * kSpacingX, (i / kColumns) * kSpacingY);
        Node* node = graph.createNode(schema, at);
        if (previous) {
            graph.connectPins(*previous->output("next"), *node->input("exec"));
            graph.connectPins(*previous->output("out"), *node->input("in"));
        }
        previous = node;
    }
}

double frameMs(GraphCanvas& canvas, EditorContext& context, int64_t graphId, double scale) {
    context.updateGraphState(graphId, [&](GraphViewState& s) {
        s.scale = scale;
        s.translate = {0, 0};
    });
    canvas.syncView();
    canvas.refreshConnections();
    QImage image(canvas.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    {
        // The first frame after a change builds the scene's item index.
        QPainter warmUp(&image);
        canvas.render(&warmUp);
    }
    constexpr int kFrames = 5;
    auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        QPainter painter(&image);
        canvas.render(&painter);
    }
    return 1000 * secondsSince(start) / kFrames;
}

struct Figures {
    double buildMs, frameMs, farFrameMs;
};

Figures measure(int count) {
    Core core;
    NodeSchema schema = stepSchema();
    Graph& graph = core.project().createGraph();
    buildGraph(graph, schema, count);
    EditorContext context(core, nullptr);
    context.openGraph(graph.id());

    auto start = Clock::now();
    GraphCanvas canvas(context, graph, {});
    canvas.refreshConnections();
    double buildMs = 1000 * secondsSince(start);
    // About ten columns and ten rows of nodes at scale 1.
    canvas.resize(int(10 * kSpacingX), int(10 * kSpacingY));
    return {buildMs, frameMs(canvas, context, graph.id(), 1),
            frameMs(canvas, context, graph.id(), kMinScale)};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Figures small = measure(1000);
    Figures large = measure(5000);
    for (auto [count, f] : {std::pair{1000, small}, std::pair{5000, large}})
        std::printf("%5d nodes: build scene %8.1f ms, frame at scale 1 %6.2f ms, "
                    "frame at scale %.1f %7.2f ms\n",
                    count, f.buildMs, f.frameMs, kMinScale, f.farFrameMs);
    std::printf("frame time at scale 1, 5000 / 1000 nodes: %.2f\n", large.frameMs / small.frameMs);
    return 0;
}
