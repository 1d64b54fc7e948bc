/*
 * Parameterised pixel comparison for the canvas's cached drawings. The fixture places three `step`
 * nodes with an execution link from a to b and a data link from b to c. Each case makes one change
 * through the model, the view state or the interaction state. The test draws twice to fill the
 * caches, applies the change, refreshes the connections and draws again. It then compares the
 * frame pixel for pixel with a new canvas on the same context and graph.
 */
#include "CanvasFixture.h"
#include "core/graph/Pin.h"

#include <QImage>
#include <QPainter>

// Nodes and curves are kept as pictures between frames. After any change, a canvas that
// drew before must show what a canvas drawing the graph for the first time shows.
using namespace lattiscope;
using namespace lattiscope::editor;
using namespace lattiscope::editor::testing;

namespace {

QImage renderFrame(GraphCanvas& canvas) {
    // The image has the viewport's size, so frames from two canvases of the same size can be
    // compared directly.
    QImage image(canvas.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    canvas.render(&painter);
    return image;
}

// Three nodes, two connections; the cases below reach in to change them.
struct PictureFixture : CanvasFixture {
    using CanvasFixture::context;
    using CanvasFixture::graph;
    using CanvasFixture::pinOf;

    Node* a = nullptr;
    Node* b = nullptr;
    Node* c = nullptr;

    void SetUp() override {
        CanvasFixture::SetUp();
        a = add(step, {20, 20});
        b = add(step, {300, 60});
        c = add(step, {560, 20});
        graph.connectPins(*a->output("next"), *b->input("exec"));
        graph.connectPins(*b->output("out"), *c->input("in"));
        // The connections are made outside a change, so the curves are rebuilt explicitly before
        // the first frame.
        canvas->refreshConnections();
    }
    void changeModel(const std::function<void()>& change) {
        // The guard stays alive while `change` runs; the edits are settled when it goes out of
        // scope after the call returns.
        auto settle = project.change();
        change();
    }
    void changeView(const std::function<void(GraphViewState&)>& change) {
        // The same route as the fixture's callbacks: the state is updated first and the canvas
        // reads it back.
        context->updateGraphState(graph.id(), change);
        canvas->syncView();
    }
};

struct PictureCase {
    const char* name;
    std::function<void(PictureFixture&)> change;
};

// gtest prints the parameter with this function in failure messages, so a failure shows the case
// name instead of raw bytes.
void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

class CanvasPicturesTest : public PictureFixture,
                           public ::testing::WithParamInterface<PictureCase> {};

TEST_P(CanvasPicturesTest, AFrameAfterAChangeShowsWhatAFreshCanvasShows) {
    renderFrame(*canvas); // draws the pictures
    renderFrame(*canvas); // and copies them
    GetParam().change(*this);
    // Some cases, such as the disconnect, edit the graph directly, so the curves are rebuilt
    // before the frame under test.
    canvas->refreshConnections();
    QImage after = renderFrame(*canvas);

    // Built with no callbacks on the same context, so it reads the same view and interaction state
    // as the canvas under test.
    GraphCanvas fresh(*context, graph, {});
    fresh.resize(canvas->size());
    QImage expected = renderFrame(fresh);
    ASSERT_EQ(after.size(), expected.size());
    // Compares the images pixel by pixel after the size check above.
    EXPECT_TRUE(after == expected) << GetParam().name << " left stale pixels";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CanvasPicturesTest,
    ::testing::Values(
        PictureCase{"title",
                    [](PictureFixture& f) { f.changeModel([&] { f.b->setName("Renamed"); }); }},
        PictureCase{"selection",
                    [](PictureFixture& f) {
                        f.changeView([&](GraphViewState& s) {
                            s.selectedItemIds = {{ItemRef::Type::Node, f.b->id()}};
                        });
                    }},
        PictureCase{"move",
                    [](PictureFixture& f) {
                        f.changeModel([&] { f.b->setPosition({320, 180}); });
                    }},
        PictureCase{"disconnect",
                    [](PictureFixture& f) { f.graph.disconnectPin(*f.c->input("in")); }},
        PictureCase{"field value",
                    [](PictureFixture& f) {
                        f.changeModel([&] {
                            // A value field is drawn for this unconnected integer input, so a new
                            // default changes the node's drawing.
                            pinAs<DataInput>(f.a->input("in"))->setDefaultValue(Value(int64_t(7)));
                        });
                    }},
        PictureCase{"pin states while connecting",
                    [](PictureFixture& f) {
                        InteractionState state;
                        state.status = InteractionState::Status::ConnectionAssignMode;
                        state.pin = f.pinOf(f.a, PinDirection::Output, "out");
                        // Puts the context in connection-assign mode from a's data output, which
                        // changes how pins are drawn without touching the model.
                        f.context->setState(state);
                    }},
        PictureCase{"pan by half a pixel",
                    [](PictureFixture& f) {
                        // A fractional pan shifts the drawing off the pixel grid, which a copied
                        // picture must follow exactly.
                        f.changeView([](GraphViewState& s) { s.translate += QPointF(0.5, 0.5); });
                    }},
        PictureCase{
            "zoom past the detail threshold",
            [](PictureFixture& f) { f.changeView([](GraphViewState& s) { s.scale = 0.3; }); }}),
    [](const auto& info) {
        // gtest allows only letters, digits and underscores in parameter names, so the spaces in
        // the case names are replaced.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
