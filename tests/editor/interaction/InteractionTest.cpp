#include "StubSchemas.h"
#include "core/engine/Core.h"
#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/BoxResize.h"
#include "editor/interaction/EditorShortcuts.h"
#include "editor/interaction/InteractionController.h"
#include "editor/interaction/Selection.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;
using Kind = Hit::Kind;
using Status = InteractionState::Status;
using PinStatus = InteractionState::PinStatus;

namespace {

// One graph with an Event node, two Steps and a Keys node, all measured 100 × 50, a comment
// box around the Event node, and the rules of one canvas over it.
struct InteractionTest : ::testing::Test {
    Core core;
    Package& stubs = core.registerPackage(lattiscope::testing::stubPackage());
    Graph& graph = core.project().createGraph();
    EditorContext context{core, nullptr};
    std::optional<QRectF> shownRect;
    InteractionController rules{
        context, graph, {[this](std::optional<QRectF> r) { shownRect = r; }, {}, {}}};
    Node* event = add("Event", {0, 0});
    Node* a = add("Step", {200, 0});
    Node* b = add("Step", {400, 0});
    Node* keys = add("Keys", {600, 0});
    int64_t box = graph.createCommentBox({-10, -10}, {150, 100}, "Box").id;

    Node* add(const QString& schema, QPointF at) {
        Node* node = graph.createNode(*stubs.schema(schema), at);
        context.setNodeSize(graph.id(), node->id(), {100, 50});
        return node;
    }
    std::vector<ItemRef> selection() { return selectionOf(context, graph.id()); }
    static ItemRef node(const Node* n) { return {ItemRef::Type::Node, n->id()}; }
    GraphPin pin(const Node* n, PinDirection direction, const QString& id) {
        return {graph.id(), {n->id(), direction, id}};
    }
    Pointer at(QPointF graphPoint, Hit hit = {}, Qt::KeyboardModifiers mods = {},
               Qt::MouseButton button = Qt::LeftButton) {
        return {graphPoint, graphPoint, button, mods, hit};
    }
    Hit header(const Node* n) { return {Kind::NodeHeader, n->id(), {}, {}}; }
    Hit glyph(const GraphPin& p) { return {Kind::Pin, 0, p, {}}; }
    // Press on a header, move to the points, release at the last.
    void drag(const Node* n, std::vector<QPointF> path, Qt::KeyboardModifiers mods = {}) {
        rules.press(at(path.front(), header(n), mods));
        for (size_t i = 1; i < path.size(); ++i)
            rules.move(at(path[i], header(n), mods));
        rules.release(at(path.back(), header(n), mods));
    }
};

} // namespace

TEST_F(InteractionTest, HeaderPressesSelectAndDragByTheSnappedDisplacement) {
    // With nothing selected the first press only selects.
    drag(a, {{210, 5}, {260, 40}});
    EXPECT_EQ(selection(), std::vector<ItemRef>{node(a)});
    EXPECT_EQ(a->state().position, QPointF(200, 0));

    struct Case {
        const char* name;
        QPointF to;
        Qt::KeyboardModifiers mods;
        QPointF expected;
    };
    const Case cases[] = {
        {"snapped to the grid", {240, 18}, {}, {225, 25}},
        {"Shift: exact", {222, 18}, Qt::ShiftModifier, {212, 13}},
        {"small moves snap to nothing", {214, 16}, {}, {200, 0}},
    };
    for (const auto& c : cases) {
        a->setPosition({200, 0});
        drag(a, {{210, 5}, c.to}, c.mods);
        EXPECT_EQ(a->state().position, c.expected) << c.name;
    }
}

TEST_F(InteractionTest, ClicksWithoutMovingChangeTheSelection) {
    select(context, graph.id(), {node(a), node(b)});
    drag(a, {{210, 5}}); // a plain click on a selected item of several keeps only it
    EXPECT_EQ(selection(), std::vector<ItemRef>{node(a)});
    drag(b, {{410, 5}}, Qt::ControlModifier); // Ctrl adds
    EXPECT_EQ(selection(), (std::vector<ItemRef>{node(a), node(b)}));
    drag(a, {{210, 5}}, Qt::MetaModifier); // Cmd removes a selected one
    EXPECT_EQ(selection(), std::vector<ItemRef>{node(b)});
}

TEST_F(InteractionTest, ACommentBoxCarriesTheNodesWhollyInsideIt) {
    Node* overlapping = add("Step", {100, 0}); // reaches out of the box
    select(context, graph.id(), {{ItemRef::Type::CommentBox, box}});
    Hit boxHeader{Kind::BoxHeader, box, {}, {}};
    rules.press(at({0, -5}, boxHeader));
    rules.move(at({50, 45}, boxHeader));
    rules.release(at({50, 45}, boxHeader));
    EXPECT_EQ(graph.commentBox(box)->position, QPointF(40, 40));
    EXPECT_EQ(event->state().position, QPointF(50, 50));
    EXPECT_EQ(overlapping->state().position, QPointF(100, 0));

    // The whole drag is one step.
    context.history().undo();
    EXPECT_EQ(graph.commentBox(box)->position, QPointF(-10, -10));
    EXPECT_EQ(graph.node(event->id())->state().position, QPointF(0, 0));
    lattiscope::testing::expectConsistent(core.project());
}

TEST_F(InteractionTest, RubberBandSelectsWhatLiesWhollyInside) {
    select(context, graph.id(), {node(keys)});
    EXPECT_FALSE(rules.press(at({150, -20})));
    EXPECT_TRUE(selection().empty());
    rules.move(at({520, 60}));
    EXPECT_EQ(selection(), (std::vector<ItemRef>{node(a), node(b)}));
    EXPECT_EQ(shownRect, QRectF(150, -20, 370, 80));
    rules.move(at({-20, 120})); // dragged the other way: the rectangle is normalised
    EXPECT_EQ(selection(), (std::vector<ItemRef>{node(event), {ItemRef::Type::CommentBox, box}}));
    rules.release(at({-20, 120}));
    EXPECT_FALSE(shownRect);
    EXPECT_EQ(selection().size(), 2u);
}

TEST(BoxResizeRules, TheOppositeCornerStays) {
    QPointF p(100, 100);
    QSizeF size(200, 100);
    struct Case {
        Qt::Corner corner;
        QPointF s;
        QRectF expected;
    };
    const Case cases[] = {
        {Qt::BottomRightCorner, {350, 250}, {100, 100, 250, 150}},
        {Qt::BottomLeftCorner, {50, 250}, {50, 100, 250, 150}},
        {Qt::TopRightCorner, {350, 50}, {100, 50, 250, 150}},
        {Qt::TopLeftCorner, {50, 50}, {50, 50, 250, 150}},
        {Qt::BottomRightCorner, {80, 90}, {100, 100, -20, -10}}, // past the corner: negative
    };
    for (const auto& c : cases)
        EXPECT_EQ(resizedBox(p, size, c.corner, c.s), c.expected) << int(c.corner);
}

TEST_F(InteractionTest, PinDragsConnectOnlyWhenDroppedOnAnotherFittingPin) {
    GraphPin out = pin(a, PinDirection::Output, "out");
    GraphPin in = pin(b, PinDirection::Input, "in");
    GraphPin text = pin(keys, PinDirection::Input, "key0");

    // Press, leave, come back, release on the same glyph: nothing, idle.
    rules.press(at({0, 0}, glyph(out)));
    EXPECT_EQ(context.state().pinStatus, PinStatus::AwaitingDragConfirmation);
    rules.pinLeft(out);
    EXPECT_EQ(context.state().pinStatus, PinStatus::DraggingPin);
    rules.pinEntered(out);
    EXPECT_EQ(context.state().pinStatus, PinStatus::AwaitingDragConfirmation);
    rules.release(at({0, 0}, glyph(out)));
    EXPECT_TRUE(context.state().isIdle());
    EXPECT_TRUE(graph.connections().empty());

    // An Int output dropped on a String input: refused, idle.
    rules.press(at({0, 0}, glyph(out)));
    rules.pinLeft(out);
    rules.pinEntered(text); // not highlighted: they cannot connect
    EXPECT_FALSE(context.hoveringPin());
    rules.release(at({0, 0}, glyph(text)));
    EXPECT_TRUE(context.state().isIdle());
    EXPECT_TRUE(graph.connections().empty());

    // Dropped on a fitting input: connected, one undo step.
    rules.press(at({0, 0}, glyph(out)));
    rules.pinLeft(out);
    rules.release(at({0, 0}, glyph(in)));
    EXPECT_EQ(graph.connections().entries().size(), 1u);
    context.history().undo();
    EXPECT_TRUE(graph.connections().empty());
    context.history().redo();
    EXPECT_EQ(graph.connections().entries().size(), 1u);
    lattiscope::testing::expectConsistent(core.project());

    // Dropped on the empty canvas: the menu opens where it was dropped.
    rules.press(at({0, 0}, glyph(out)));
    rules.pinLeft(out);
    rules.move(at({300, 200}));
    rules.release(at({300, 200}));
    EXPECT_EQ(context.state().status, Status::PinDragMode);
    EXPECT_EQ(context.state().pinStatus, PinStatus::SchemaMenuOpen);
    EXPECT_EQ(context.state().menu, (MenuRequest{{300, 200}, graph.id()}));
    EXPECT_TRUE(rules.cancel());
    EXPECT_TRUE(context.state().isIdle());

    // A double-click on a glyph removes its connections.
    rules.doubleClick(at({0, 0}, glyph(in)));
    EXPECT_TRUE(graph.connections().empty());
}

TEST_F(InteractionTest, CtrlPressesStartTheAssignModeOnlyOnPinsThatTakeMany) {
    struct Case {
        GraphPin pin;
        Status expected;
    };
    const Case cases[] = {
        {pin(a, PinDirection::Output, "out"), Status::ConnectionAssignMode},
        {pin(a, PinDirection::Input, "exec"), Status::ConnectionAssignMode},
        {pin(a, PinDirection::Input, "in"), Status::PinDragMode},
        {pin(a, PinDirection::Output, "exec"), Status::PinDragMode},
    };
    for (const auto& c : cases) {
        rules.press(at({0, 0}, glyph(c.pin), Qt::ControlModifier));
        EXPECT_EQ(context.state().status, c.expected) << c.pin.pin.toString().toStdString();
        rules.cancel();
    }

    // In the mode every press on another glyph connects, and the mode stays.
    GraphPin value = pin(event, PinDirection::Output, "value");
    rules.press(at({0, 0}, glyph(value), Qt::ControlModifier));
    rules.press(at({0, 0}, glyph(pin(a, PinDirection::Input, "in"))));
    rules.press(at({0, 0}, glyph(pin(b, PinDirection::Input, "in"))));
    EXPECT_EQ(context.state().status, Status::ConnectionAssignMode);
    ASSERT_EQ(graph.connections().entries().size(), 1u);
    EXPECT_EQ(graph.connections().entries().front().inputs.size(), 2u);
    // A right release opens the menu inside the mode; a left press on the canvas ends it.
    rules.contextRelease({40, 40});
    EXPECT_EQ(context.state().pinStatus, PinStatus::SchemaMenuOpen);
    rules.press(at({900, 900}));
    EXPECT_TRUE(context.state().isIdle());
}

TEST_F(InteractionTest, Shortcuts) {
    bool menuToggled = false;
    EditorShortcuts keys{
        context, {{}, {}, [&] { return menuToggled = true; }, [&] { return rules.cancel(); }}};
    Graph& second = core.project().createGraph();
    context.openGraph(graph.id());
    context.openGraph(second.id());
    context.setCurrentGraphIndex(0);

    // ArrowLeft on the first tab stays there; ArrowRight goes to the next tab.
    EXPECT_TRUE(keys.handle(PhysicalKey::ArrowLeft, {}));
    EXPECT_EQ(context.currentGraphIndex(), 0);
    EXPECT_TRUE(keys.handle(PhysicalKey::ArrowRight, {}));
    EXPECT_EQ(context.currentGraphIndex(), 1);
    context.setCurrentGraphIndex(0);

    // Cmd+ArrowLeft and Shift+Alt+ArrowRight move the selection instead.
    EXPECT_FALSE(keys.handle(PhysicalKey::ArrowUp, {})); // nothing selected: left alone
    select(context, graph.id(), {node(a)});
    EXPECT_TRUE(keys.handle(PhysicalKey::ArrowLeft, Qt::MetaModifier));
    EXPECT_EQ(a->state().position, QPointF(175, 0));
    EXPECT_TRUE(keys.handle(PhysicalKey::ArrowRight, Qt::ShiftModifier | Qt::AltModifier));
    EXPECT_EQ(a->state().position, QPointF(325, 0));
    EXPECT_TRUE(keys.handle(PhysicalKey::ArrowDown, {}));
    EXPECT_EQ(a->state().position, QPointF(325, 25));

    // Folding needs Alt with Shift or Cmd.
    EXPECT_FALSE(keys.handle(PhysicalKey::BracketLeft, Qt::AltModifier));
    EXPECT_TRUE(keys.handle(PhysicalKey::BracketLeft, Qt::AltModifier | Qt::ShiftModifier));
    EXPECT_TRUE(a->state().foldPins);
    EXPECT_TRUE(keys.handle(PhysicalKey::BracketRight, Qt::AltModifier | Qt::MetaModifier));
    EXPECT_FALSE(a->state().foldPins);

    EXPECT_FALSE(keys.handle(PhysicalKey::KeyK, Qt::ControlModifier));
    EXPECT_TRUE(keys.handle(PhysicalKey::KeyK, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(menuToggled);
    EXPECT_TRUE(keys.handle(PhysicalKey::KeyB, Qt::ControlModifier));
    EXPECT_FALSE(context.leftSidebar().open);

    // Delete removes the selection; the deleted node no longer counts as selected.
    int64_t deleted = a->id();
    EXPECT_TRUE(keys.handle(PhysicalKey::Delete, {}));
    EXPECT_FALSE(graph.node(deleted));
    EXPECT_TRUE(keys.handle(PhysicalKey::Escape, {}) == false); // nothing to cancel
    context.history().undo();
    ASSERT_TRUE(graph.node(deleted));
    EXPECT_EQ(graph.node(deleted)->state().position, QPointF(325, 25));
    lattiscope::testing::expectConsistent(core.project());
}
