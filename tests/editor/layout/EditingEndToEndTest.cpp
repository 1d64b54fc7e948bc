/*
 * Drives a shown Editor with real mouse and key events, end to end. It covers dropping a dragged
 * pin to add a connected node, Ctrl+Shift+K opening and moving the schema menu, the menu's
 * placement and fade-in, renaming in place, pasting by pointer position, and the menu's
 * description. PinDrop builds a graph holding an Event node and waits until its exec output has a
 * position on the canvas. ShownEditor builds a graph holding one Step node. Points move between
 * graph space and viewport space through toScreenSpace and toGraphSpace, offset by the context's
 * canvasOffset.
 */
#include "EventLoop.h"
#include "StubSchemas.h"
#include "core/engine/Core.h"
#include "core/graph/Project.h"
#include "core/schemas/Package.h"
#include "core/schemas/SchemaHelpers.h"
#include "editor/canvas/GraphCanvas.h"
#include "editor/layout/Editor.h"
#include "editor/layout/EditorClipboard.h"
#include "editor/schemamenu/SchemaMenu.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;

namespace {

// A pointer move with the left button held (QTest moves carry no buttons offscreen).
void dragTo(QWidget* surface, QPoint pos) {
    // The event's button is NoButton, but its held buttons include LeftButton, so the canvas sees
    // a drag in progress rather than a new press.
    QMouseEvent move(QEvent::MouseMove, pos, surface->mapToGlobal(pos), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
}

} // namespace

namespace {

// Real mouse and key events: drag from the event's exec output into empty space and pick
// "Step" from the menu that opens there.
struct PinDrop : ::testing::Test {
    // The members are initialised in declaration order, and each one uses those above it: the
    // package, then the graph, the node, the editor, its context, and finally the pin reference.
    Core core;
    Package& stubs = core.registerPackage(lattiscope::testing::stubPackage());
    Graph& graph = core.project().createGraph();
    Node* event = graph.createNode(*stubs.schema("Event"), {40, 40});
    Editor editor{core, nullptr};
    EditorContext& context = editor.context();
    GraphPin out{graph.id(), {event->id(), PinDirection::Output, "exec"}};

    void SetUp() override {
        editor.resize(1200, 800);
        editor.show();
        // The editor must be exposed and its canvas built before pin positions exist.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        ASSERT_TRUE(editor.canvas());
        // The test polls until the canvas reports where the exec output sits, because every drag
        // below starts from that point.
        ASSERT_TRUE(
            lattiscope::testing::waitFor([&] { return context.pinPosition(out).has_value(); }));
    }
    // toScreenSpace yields a point that includes canvasOffset. Subtracting the offset makes the
    // point relative to the viewport, and toGraph reverses this by adding the offset back before
    // converting.
    QPoint toViewport(QPointF graphPoint) {
        return (toScreenSpace(*context.currentGraphState(), context.canvasOffset, graphPoint) -
                context.canvasOffset)
            .toPoint();
    }
    QPointF toGraph(QPoint viewportPoint) {
        return toGraphSpace(*context.currentGraphState(), context.canvasOffset,
                            QPointF(viewportPoint) + context.canvasOffset);
    }
    // The node added, or nullptr.
    Node* dropStepAt(QPoint drop) {
        // The press lands on the pin glyph. The pointer passes through a point 40 by 20 pixels
        // away before reaching the drop point, where the button is released.
        QPoint glyph = toViewport(*context.pinPosition(out));
        QWidget* surface = editor.canvas()->viewport();
        QTest::mousePress(surface, Qt::LeftButton, {}, glyph);
        dragTo(surface, glyph + QPoint(40, 20));
        dragTo(surface, drop);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, drop);

        // When no menu appears, the helper returns nullptr, so the caller's ASSERT fails instead
        // of the test carrying on.
        if (!lattiscope::testing::waitFor([&] { return editor.schemaMenu() != nullptr; }))
            return nullptr;
        EXPECT_EQ(context.state().pinStatus, InteractionState::PinStatus::SchemaMenuOpen);
        SchemaMenu* menu = editor.schemaMenu();
        // Typing "step" filters the list. The first Down reaches the package heading, the second
        // reaches the Step entry, and Return adds it.
        QTest::keyClicks(menu->searchField(), "step");
        QTest::keyClick(menu->searchField(), Qt::Key_Down); // the package group
        QTest::keyClick(menu->searchField(), Qt::Key_Down); // "Step"
        QTest::keyClick(menu->searchField(), Qt::Key_Return);
        // Exactly two nodes means the drop added one. The added node is taken as the last entry of
        // nodes().
        if (graph.nodes().size() != 2u) return nullptr;
        EXPECT_TRUE(context.state().isIdle());
        return std::prev(graph.nodes().end())->second.get();
    }
};

} // namespace

TEST_F(PinDrop, DroppingAPinOnTheCanvasAddsAConnectedNode) {
    // The drop lands 300 pixels right of the pin and 150 pixels below it.
    QPoint drop = toViewport(*context.pinPosition(out)) + QPoint(300, 150);
    Node* added = dropStepAt(drop);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->schema().name, "Step");
    ASSERT_EQ(graph.connections().entries().size(), 1u);
    // The single connection's first input is the new node's exec input.
    EXPECT_EQ(graph.connections().entries().front().inputs.front(),
              (PinRef{added->id(), PinDirection::Input, "exec"}));
    // The connected pin sits where the drag ended.
    QPointF dropPoint = toGraph(drop);
    auto centre = context.pinPosition({graph.id(), {added->id(), PinDirection::Input, "exec"}});
    ASSERT_TRUE(centre);
    // The tolerance is half a graph unit on each axis.
    EXPECT_NEAR(centre->x(), dropPoint.x(), 0.5);
    EXPECT_NEAR(centre->y(), dropPoint.y(), 0.5);
    EXPECT_EQ(context.currentGraphState()->selectedItemIds,
              (std::vector<ItemRef>{{ItemRef::Type::Node, added->id()}}));

    // Adding and placing is one step.
    context.history().undo();
    EXPECT_EQ(graph.nodes().size(), 1u);
    EXPECT_TRUE(graph.connections().empty());
    lattiscope::testing::expectConsistent(core.project());
}

TEST_F(PinDrop, ANodeAddedAtTheCanvasEdgeLandsWhollyInside) {
    QSize viewport = editor.canvas()->viewport()->size();
    // The drop lands 4 pixels in from the viewport's bottom-right corner, so a node placed there
    // as-is would stick out past the edges.
    Node* added = dropStepAt({viewport.width() - 4, viewport.height() - 4});
    ASSERT_TRUE(added);
    EXPECT_EQ(graph.connections().entries().size(), 1u) << "moved in, it stays connected";
    auto size = context.nodeSize(graph.id(), added->id());
    ASSERT_TRUE(size);
    QRectF node(added->state().position, *size);
    // The viewport's corners are converted into the visible rectangle in graph coordinates.
    QRectF visible(toGraph({0, 0}), toGraph({viewport.width(), viewport.height()}));
    EXPECT_TRUE(visible.contains(node)) << "the node lies partly outside the canvas";

    // One undo takes the node away whole, its move in included.
    context.history().undo();
    EXPECT_EQ(graph.nodes().size(), 1u);
}

namespace {

// An editor over one graph with one node, shown offscreen.
struct ShownEditor : ::testing::Test {
    Core core;
    Package& stubs = core.registerPackage(lattiscope::testing::stubPackage());
    Graph& graph = core.project().createGraph();
    Node* step = graph.createNode(*stubs.schema("Step"), {40, 40});
    Editor editor{core, nullptr};

    void SetUp() override {
        editor.resize(1200, 800);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }
    // Moves the pointer over the canvas, as the system and the canvas both see it.
    void pointAt(QPoint viewportPos) {
        QWidget* surface = editor.canvas()->viewport();
        QCursor::setPos(surface->mapToGlobal(viewportPos));
        QMouseEvent move(QEvent::MouseMove, viewportPos, surface->mapToGlobal(viewportPos),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
    }
    void pressKeys(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        // The key goes to the focused widget, such as the menu's search field once the menu is
        // open. Only when nothing has focus does it go to the editor.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &editor, key,
                        modifiers);
    }
};

} // namespace

TEST_F(ShownEditor, CtrlShiftKTogglesTheMenuAtThePointer) {
    pointAt({500, 400});
    pressKeys(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(editor.schemaMenu());
    // The first position is kept to compare against after the pointer moves.
    QPointF first = editor.context().state().menu->position;
    pressKeys(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier); // same place: closes
    EXPECT_TRUE(editor.context().state().isIdle());

    pressKeys(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    pointAt({600, 450}); // moved: the menu moves instead of closing
    pressKeys(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(editor.context().state().status, InteractionState::Status::SchemaMenuOpen);
    // The pointer moved by (100, 50) in the viewport, and the menu position shifts by the same
    // amount.
    EXPECT_EQ(editor.context().state().menu->position, first + QPointF(100, 50));

    // Deleting the menu's graph closes it.
    core.project().deleteGraph(graph.id());
    EXPECT_TRUE(editor.context().state().isIdle());
}

// The pointer's own place counts, not the last place the canvas saw it.
TEST_F(ShownEditor, CtrlShiftKOpensWhereThePointerIsNow) {
    // Only QCursor is set and no move is sent to the canvas, so the menu has to read where the
    // pointer is now. When no menu opens, the lambda returns (-1, -1).
    auto openAt = [&](QPoint inWindow) {
        QCursor::setPos(editor.mapToGlobal(inWindow));
        pressKeys(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        const InteractionState& state = editor.context().state();
        EXPECT_EQ(state.status, InteractionState::Status::SchemaMenuOpen);
        return state.menu ? state.menu->position : QPointF(-1, -1);
    };
    // Over the left sidebar before the pointer ever crossed the canvas.
    EXPECT_EQ(openAt({100, 300}), QPointF(100, 300));
    // Seen over the canvas, then moved over the right sidebar: the menu moves there.
    pointAt({400, 300});
    EXPECT_EQ(openAt({1150, 300}), QPointF(1150, 300));
}

// The asked point (500, 300) gives a top-left of (482, 282), 18 pixels up and left. At the bottom,
// the y is clamped to 800 - 480 = 320. At the right, the x is clamped to 1200 - 320 = 880. At (5,
// 5), both 5 - 18 values are clamped to 0.
TEST_F(ShownEditor, TheMenuStaysInsideTheWindowNearItsEdges) {
    struct Case {
        const char* where;
        QPointF asked;
        QPoint topLeft; // the menu is 320 × 480, the window 1200 × 800
    };
    const Case cases[] = {
        {"in the open", {500, 300}, {482, 282}},
        {"near the bottom", {500, 790}, {482, 320}},
        {"near the right", {1190, 100}, {880, 82}},
        {"in the bottom-right corner", {1199, 799}, {880, 320}},
        {"in the top-left corner", {5, 5}, {0, 0}},
    };
    for (const Case& c : cases) {
        InteractionState open;
        open.status = InteractionState::Status::SchemaMenuOpen;
        open.menu = MenuRequest{c.asked, graph.id()};
        editor.context().setState(open);
        ASSERT_TRUE(editor.schemaMenu()) << c.where;
        EXPECT_EQ(editor.schemaMenu()->geometry().topLeft(), c.topLeft) << c.where;
        // The stored position stays the asked point even when the menu is shifted to fit.
        EXPECT_EQ(editor.context().state().menu->position, c.asked) << c.where; // nodes go there
        // The state returns to idle between cases, so each case opens a fresh menu.
        editor.context().setState(InteractionState::idle());
    }
}

TEST_F(ShownEditor, TheMenuZoomsAndFadesInAndTakesKeysMeanwhile) {
    // Asked for at (500, 300), the 320 × 480 menu sits at (482, 282).
    const QPoint inside(482 + 4, 282 + 240), belowIt(482 + 160, 282 + 480 + 6);
    auto shade = [&](QPoint at) { return editor.grab().toImage().pixelColor(at); };
    // The canvas pixels are captured before the menu opens, for comparison later.
    const QColor canvasInside = shade(inside), canvasBelow = shade(belowIt);

    InteractionState open;
    open.status = InteractionState::Status::SchemaMenuOpen;
    open.menu = MenuRequest{{500, 300}, graph.id()};
    editor.context().setState(open);
    SchemaMenu* menu = editor.schemaMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isEntering());
    // While entering, the menu leaves the pixel unchanged. Keys typed during this time still reach
    // its search field.
    EXPECT_EQ(shade(inside), canvasInside); // nothing of it shows yet
    QTest::keyClicks(menu->searchField(), "st");

    ASSERT_TRUE(lattiscope::testing::waitFor([&] { return !menu->isEntering(); }));
    EXPECT_EQ(menu->searchField()->text(), "st");
    // Once the animation ends, the pixel shows the menu's background, (23, 23, 23).
    EXPECT_EQ(shade(inside), QColor(23, 23, 23));
    EXPECT_LT(shade(belowIt).lightness(), canvasBelow.lightness()); // its shadow
}

TEST_F(ShownEditor, RenamingInPlaceFallsBackToTheSchemaName) {
    // startRename focuses a QLineEdit that is prefilled with the schema name.
    editor.canvas()->startRename({ItemRef::Type::Node, step->id()});
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Step");
    QTest::keyClicks(field, "Counter");
    EXPECT_EQ(field->text(), "Counter");
    // Editing keys stay in the field: the node keeps its place and its selection.
    editor.context().updateGraphState(graph.id(), [&](GraphViewState& s) {
        s.selectedItemIds = {{ItemRef::Type::Node, step->id()}};
    });
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(step->state().position, QPointF(40, 40));
    ASSERT_TRUE(graph.node(step->id()));
    field->selectAll();
    // Emptying the field brings back "Step". Typing " two" afterwards then gives "Step two".
    QTest::keyClick(field, Qt::Key_Backspace); // emptied: the schema's name comes back
    EXPECT_EQ(field->text(), "Step");
    QTest::keyClicks(field, " two");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(step->state().name, "Step two");
    // Undo restores the name the node had before the rename was committed.
    editor.context().history().undo();
    EXPECT_EQ(graph.node(step->id())->state().name, "Step");
}

TEST_F(ShownEditor, PasteFollowsWhereThePointerIs) {
    EditorContext& context = editor.context();
    context.updateGraphState(graph.id(), [&](GraphViewState& s) {
        s.selectedItemIds = {{ItemRef::Type::Node, step->id()}};
    });
    // The clipboard is given a pointer position fixed at (400, 300) and a text sink that does
    // nothing.
    EditorClipboard clipboard(
        context, [] { return QPointF(400, 300); }, [](const QString&) {});
    ASSERT_TRUE(clipboard.copySelection());

    // Over a sidebar a selection is ignored...
    context.pointerOverCanvas = false;
    // With the pointer off the canvas, the node paste adds nothing.
    clipboard.paste();
    EXPECT_EQ(graph.nodes().size(), 1u);
    // ...over the canvas it lands with its top-left 10 pixels up and left of the pointer.
    context.pointerOverCanvas = true;
    clipboard.paste();
    ASSERT_EQ(graph.nodes().size(), 2u);
    const GraphViewState& view = *context.currentGraphState();
    // The expected place is the pointer (400, 300) minus 10 on each axis, that is (390, 290),
    // converted into graph space.
    QPointF expected = toGraphSpace(view, context.canvasOffset, QPointF(390, 290));
    EXPECT_EQ(std::prev(graph.nodes().end())->second->state().position, expected);

    // A graph pastes wherever the pointer is.
    context.pointerOverCanvas = false;
    // Even with the pointer off the canvas, the graph paste adds a second graph.
    clipboard.copyGraph(graph.id());
    clipboard.paste();
    EXPECT_EQ(core.project().graphs().size(), 2u);
}

// The menu says what the highlighted node does, and follows the highlight.
TEST_F(ShownEditor, TheMenuDescribesTheHighlightedNode) {
    // The package is registered after the editor is built, and the menu opened afterwards lists
    // it.
    core.registerPackage([](Core&) {
        auto p = std::make_unique<Package>("Helped");
        p->createSchema(
            described(pureNode("Helpful Thing", {}, {}, [](const Values&) { return Values{}; }),
                      "Does the helpful thing."));
        return p;
    });
    InteractionState open;
    open.status = InteractionState::Status::SchemaMenuOpen;
    open.menu = MenuRequest{{500, 300}, graph.id()};
    editor.context().setState(open);
    SchemaMenu* menu = editor.schemaMenu();
    ASSERT_TRUE(menu);
    // Down until a node, past the package's heading.
    auto highlightANode = [&] {
        for (size_t i = 0; i < menu->model().items().size(); ++i) {
            menu->handleKey(Qt::Key_Down, Qt::NoModifier);
            if (auto at = menu->model().active(); at && menu->model().items()[*at].schema) return;
        }
    };
    QTest::keyClicks(menu->searchField(), "helpful");
    // Before anything is highlighted, the description is empty.
    EXPECT_EQ(menu->descriptionLabel()->text(), "") << "nothing highlighted yet";
    highlightANode();
    EXPECT_EQ(menu->descriptionLabel()->text(), "Does the helpful thing.");
    menu->searchField()->clear();
    QTest::keyClicks(menu->searchField(), "step");
    highlightANode();
    // Step has no description, so the label is cleared rather than keeping the old text.
    EXPECT_EQ(menu->descriptionLabel()->text(), "") << "Step says nothing of itself";
}
