#include "EventLoop.h"
#include "StubSchemas.h"
#include "core/Core.h"
#include "core/Project.h"
#include "editor/canvas/GraphCanvas.h"
#include "editor/layout/Editor.h"
#include "editor/schemamenu/SchemaMenu.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;

namespace {

// A pointer move with the left button held (QTest moves carry no buttons offscreen).
void dragTo(QWidget* surface, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, pos, surface->mapToGlobal(pos), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
}

} // namespace

// Real mouse and key events: drag from an exec output into empty space, pick a schema from
// the menu, and find the new node connected with its pin where the drag ended.
TEST(EditingEndToEnd, DroppingAPinOnTheCanvasAddsAConnectedNode) {
    Core core;
    Package& stubs = core.registerPackage(lattiscope::testing::stubPackage());
    Graph& graph = core.project().createGraph();
    Node* event = graph.createNode(*stubs.schema("Event"), {40, 40});
    Editor editor(core, nullptr);
    editor.resize(1200, 800);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EditorContext& context = editor.context();
    GraphCanvas* canvas = editor.canvas();
    ASSERT_TRUE(canvas);

    GraphPin out{graph.id(), {event->id(), PinDirection::Output, "exec"}};
    ASSERT_TRUE(lattiscope::testing::waitFor([&] { return context.pinPosition(out).has_value(); }));
    const GraphViewState& view = *context.currentGraphState();
    auto toViewport = [&](QPointF graphPoint) {
        return (toScreenSpace(view, context.canvasOffset, graphPoint) - context.canvasOffset)
            .toPoint();
    };
    QPoint glyph = toViewport(*context.pinPosition(out));
    QPoint drop = glyph + QPoint(300, 150);
    QWidget* surface = canvas->viewport();
    QTest::mousePress(surface, Qt::LeftButton, {}, glyph);
    dragTo(surface, glyph + QPoint(40, 20));
    dragTo(surface, drop);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, drop);

    ASSERT_TRUE(lattiscope::testing::waitFor([&] { return editor.schemaMenu() != nullptr; }));
    EXPECT_EQ(context.state().pinStatus, InteractionState::PinStatus::SchemaMenuOpen);

    SchemaMenu* menu = editor.schemaMenu();
    QTest::keyClicks(menu->searchField(), "step");
    QTest::keyClick(menu->searchField(), Qt::Key_Down); // the package group
    QTest::keyClick(menu->searchField(), Qt::Key_Down); // "Step"
    QTest::keyClick(menu->searchField(), Qt::Key_Return);
    ASSERT_EQ(graph.nodes().size(), 2u);
    EXPECT_TRUE(context.state().isIdle());

    Node* added = std::prev(graph.nodes().end())->second.get();
    EXPECT_EQ(added->schema().name, "Step");
    ASSERT_EQ(graph.connections().entries().size(), 1u);
    EXPECT_EQ(graph.connections().entries().front().inputs.front(),
              (PinRef{added->id(), PinDirection::Input, "exec"}));
    // The connected pin sits where the drag ended.
    QPointF dropPoint =
        toGraphSpace(view, context.canvasOffset, QPointF(drop) + context.canvasOffset);
    auto centre = context.pinPosition({graph.id(), {added->id(), PinDirection::Input, "exec"}});
    ASSERT_TRUE(centre);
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
