// Canvas figures at the window's real canvas size (1,600 x 1,000): building the scene for
// large graphs and drawing one frame, zoomed in (about 100 nodes in view) and zoomed fully
// out (about 2,500 nodes in view, drawn as boxes with their titles); a zoom step, which
// draws every picture again; and a frame of a node drag. Run offscreen.
#include "BenchTiming.h"
#include "core/engine/Core.h"
#include "core/graph/Project.h"
#include "editor/canvas/GraphCanvas.h"
#include "editor/interaction/Pointer.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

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
// The canvas of a 1,600 x 1,000 window: ten columns and ten rows of nodes at scale 1.
constexpr int kCanvasWidth = 1600, kCanvasHeight = 1000;
constexpr double kFrameBudgetMs = 1000.0 / 60; // a frame of a 60 Hz screen
constexpr double kNearFrameGoalMs = 8;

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

void showAt(GraphCanvas& canvas, EditorContext& context, int64_t graphId, double scale) {
    context.updateGraphState(graphId, [&](GraphViewState& s) {
        s.scale = scale;
        s.translate = {0, 0};
    });
    canvas.syncView();
    canvas.refreshConnections();
    // The application paints from its event loop, after the scene has taken in its queued
    // updates (its grown bounds, which the item index is laid out on); a frame drawn before
    // that turn searches an index built for a stale scene rect and visits every item.
    QCoreApplication::processEvents();
}

double renderMs(GraphCanvas& canvas, QImage& image) {
    auto start = Clock::now();
    QPainter painter(&image);
    canvas.render(&painter);
    painter.end();
    return 1000 * secondsSince(start);
}

// The median frame at rest: the machine may be busy with other work now and then.
double frameMs(GraphCanvas& canvas, EditorContext& context, int64_t graphId, double scale) {
    showAt(canvas, context, graphId, scale);
    QImage image(canvas.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    renderMs(canvas, image); // the first frame after a change builds the scene's item index
    constexpr int kFrames = 9;
    std::vector<double> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(renderMs(canvas, image));
    return median(frames);
}

// A few small zoom steps about scale 1, each as the application takes it: the view and the
// curves brought up to date and the canvas painted from the event loop (every node picture
// and curve tile is drawn again), then one more frame drawn here.
double zoomStepMs(GraphCanvas& canvas, EditorContext& context, int64_t graphId) {
    QImage image(canvas.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    constexpr int kSteps = 7;
    std::vector<double> steps;
    for (int i = 1; i <= kSteps; ++i) {
        auto begin = Clock::now();
        showAt(canvas, context, graphId, 1 + 0.01 * i);
        renderMs(canvas, image);
        steps.push_back(1000 * secondsSince(begin));
    }
    return median(steps);
}

// Frames of a drag of a node in the middle of the view at scale 1: the model change, the
// canvas following it and the frame drawn after it.
double dragFrameMs(GraphCanvas& canvas, Graph& graph, EditorContext& context) {
    showAt(canvas, context, graph.id(), 1);
    Node* dragged = nullptr;
    for (const auto& [id, node] : graph.nodes())
        if (node->state().position == QPointF(5 * kSpacingX, 5 * kSpacingY)) dragged = node.get();
    QPointF start = dragged->state().position;
    QImage image(canvas.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    renderMs(canvas, image);
    constexpr int kSteps = 21;
    std::vector<double> frames;
    for (int i = 1; i <= kSteps; ++i) {
        auto begin = Clock::now();
        {
            auto change = graph.project().change();
            dragged->setPosition(start + QPointF(i * kGridStep, i * kGridStep));
        }
        canvas.refreshConnections();
        QPainter painter(&image);
        canvas.render(&painter);
        painter.end();
        frames.push_back(1000 * secondsSince(begin));
    }
    auto change = graph.project().change();
    dragged->setPosition(start);
    return median(frames);
}

// One pointer move of a drag of one node, as the drag does it: a model change that settles
// and brings the canvas up to date.
double dragStepMs(GraphCanvas& canvas, Graph& graph, EditorContext& context) {
    Node& node = *graph.nodes().begin()->second;
    QPointF start = node.state().position;
    context.history().begin();
    constexpr int kSteps = 41;
    std::vector<double> steps;
    for (int i = 1; i <= kSteps; ++i) {
        auto begin = Clock::now();
        {
            auto change = graph.project().change();
            node.setPosition(start + QPointF(i * kGridStep, 0));
        }
        canvas.refreshConnections();
        steps.push_back(1000 * secondsSince(begin));
    }
    context.history().commit("Move");
    return median(steps);
}

// Undoing and redoing that drag, with the canvas following.
double undoMs(GraphCanvas& canvas, EditorContext& context) {
    constexpr int kRounds = 11;
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        auto begin = Clock::now();
        i % 2 ? context.history().redo() : context.history().undo();
        canvas.refreshConnections();
        times.push_back(1000 * secondsSince(begin));
    }
    return median(times);
}

struct Figures {
    double buildMs, frameMs, farFrameMs, zoomStepMs, dragFrameMs, dragMs, undoMs;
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
    // Shown but never put on a screen: the viewport takes the canvas's size as in the window,
    // and only the frames drawn here paint.
    canvas.resize(kCanvasWidth, kCanvasHeight);
    canvas.setAttribute(Qt::WA_DontShowOnScreen);
    canvas.show();
    QCoreApplication::processEvents();
    if (canvas.viewport()->size() != QSize(kCanvasWidth, kCanvasHeight)) std::abort();
    double frame = frameMs(canvas, context, graph.id(), 1);
    double farFrame = frameMs(canvas, context, graph.id(), kMinScale);
    double zoomStep = zoomStepMs(canvas, context, graph.id());
    double dragFrame = dragFrameMs(canvas, graph, context);
    double drag = dragStepMs(canvas, graph, context);
    return {buildMs, frame, farFrame, zoomStep, dragFrame, drag, undoMs(canvas, context)};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Figures small = measure(1000);
    Figures large = measure(5000);
    std::printf("canvas %d x %d\n", kCanvasWidth, kCanvasHeight);
    for (auto [count, f] : {std::pair{1000, small}, std::pair{5000, large}})
        std::printf("%5d nodes: build scene %8.1f ms, frame at scale 1 %6.2f ms, "
                    "frame at scale %.1f %7.2f ms\n",
                    count, f.buildMs, f.frameMs, kMinScale, f.farFrameMs);
    for (auto [count, f] : {std::pair{1000, small}, std::pair{5000, large}})
        std::printf("%5d nodes: zoom step %6.2f ms, frame of a node drag %6.2f ms\n", count,
                    f.zoomStepMs, f.dragFrameMs);
    for (auto [count, f] : {std::pair{1000, small}, std::pair{5000, large}})
        std::printf("%5d nodes: drag step %6.3f ms, undo or redo of the drag %6.3f ms\n", count,
                    f.dragMs, f.undoMs);
    double nearFrame = std::max(small.frameMs, large.frameMs);
    std::printf("frame at scale 1: %.2f ms, %.2f of the %.0f ms goal: %s\n", nearFrame,
                nearFrame / kNearFrameGoalMs, kNearFrameGoalMs,
                nearFrame <= kNearFrameGoalMs ? "met" : "MISSED");
    std::printf("5000-node frame at scale %.1f: %.2f ms, %.2f of the %.1f ms goal (60 Hz): %s\n",
                kMinScale, large.farFrameMs, large.farFrameMs / kFrameBudgetMs, kFrameBudgetMs,
                large.farFrameMs <= kFrameBudgetMs ? "met" : "MISSED");
    std::printf("frame time at scale 1, 5000 / 1000 nodes: %.2f (goal <= 1.1)\n",
                large.frameMs / small.frameMs);
    std::printf("drag step, 5000 / 1000 nodes: %.2f (goal <= 1.2); 5000-node drag step under "
                "2 ms: %s\n",
                large.dragMs / small.dragMs, large.dragMs < 2 ? "met" : "MISSED");
    std::printf("undo, 5000 / 1000 nodes: %.2f (goal <= 1.2)\n", large.undoMs / small.undoMs);
    return 0;
}
