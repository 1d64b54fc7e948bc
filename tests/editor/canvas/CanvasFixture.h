/*
 * Shared base for the canvas tests. It builds a core with its project and one graph, and an editor
 * context that opens that graph. It also builds a visible-size canvas whose scale and translate
 * changes are written into the context's graph state and then read back with `syncView`. `schema`
 * turns a short pin-building lambda into a node kind, and `step` is the kind with execution and
 * integer data pins on both sides that most tests place. Members depend on each other in
 * declaration order, and `TearDown` destroys the canvas before the context it was built on.
 */
#pragma once

#include "core/engine/Core.h"
#include "core/graph/Project.h"
#include "editor/canvas/GraphCanvas.h"

#include <gtest/gtest.h>
#include <memory>

// A project with one graph open in a canvas whose owner stores the view in the tab state,
// and node kinds built from a few lines each.
namespace lattiscope::editor::testing {

// The name and kind are stored as given; `pins` runs each time the node's IO is created.
inline NodeSchema schema(QString name, std::optional<SchemaKind> kind,
                         std::function<void(IOBuilder&)> pins) {
    NodeSchema s;
    s.name = std::move(name);
    s.kind = kind;
    // Captures `pins` by value so the schema can outlive the caller's lambda; it returns an empty
    // `std::any` because these kinds keep no per-node data.
    s.createIO = [pins](IOContext& ctx) {
        pins(ctx.io());
        return std::any();
    };
    return s;
}

class CanvasFixture : public ::testing::Test {
protected:
    // Declaration order matters here: `project` and `graph` are initialised from the members
    // declared above them.
    Core core;
    Project& project = core.project();
    Graph& graph = project.createGraph();
    std::unique_ptr<EditorContext> context;
    std::unique_ptr<GraphCanvas> canvas;

    NodeSchema step = schema("Step", SchemaKind::Exec, [](IOBuilder& io) {
        io.execInput("exec");
        io.execOutput("next");
        io.dataInput("in", intType(), "In");
        io.dataOutput("out", intType(), "Out");
    });

    void SetUp() override {
        context = std::make_unique<EditorContext>(core, nullptr);
        // The graph is opened before the canvas is built on the context.
        context->openGraph(graph.id());
        canvas = std::make_unique<GraphCanvas>(*context, graph, callbacks());
        canvas->resize(800, 600);
    }
    void TearDown() override {
        canvas.reset();
        context.reset();
    }

    CanvasCallbacks callbacks() {
        CanvasCallbacks c;
        // The new value goes into the context first, so the canvas's view is always read back from
        // the stored tab state and never kept apart from it.
        c.onScaleChange = [this](double scale) {
            context->updateGraphState(graph.id(), [&](GraphViewState& s) { s.scale = scale; });
            canvas->syncView();
        };
        c.onTranslateChange = [this](QPointF translate) {
            context->updateGraphState(graph.id(),
                                      [&](GraphViewState& s) { s.translate = translate; });
            canvas->syncView();
        };
        return c;
    }

    Node* add(const NodeSchema& s, QPointF at = {}, NodeOptions options = {}) {
        return graph.createNode(s, at, std::move(options));
    }
    // Builds a graph-wide pin reference from the graph id, the node id, the side and the pin id,
    // which is the form the context's position registry takes.
    GraphPin pinOf(Node* node, PinDirection direction, const QString& id) const {
        return {graph.id(), {node->id(), direction, id}};
    }
};

} // namespace lattiscope::editor::testing
