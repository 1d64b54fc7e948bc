/*
 * Tests the editor's layout pieces. It covers chooseRightSidebar's pick for a graph and selection,
 * the centre stack switching between a placeholder label and a canvas, sidebar widths and open
 * sections, tab close buttons, and the sliding tab highlight. The fixture gives every test a
 * KeyValueStore in a fresh temporary directory. Nothing is stored at the start, and a second
 * Editor built on the same store sees what the first one saved.
 */
#include "EventLoop.h"
#include "StubSchemas.h"
#include "core/engine/Core.h"
#include "core/graph/Project.h"
#include "core/services/KeyValueStore.h"
#include "editor/canvas/GraphCanvas.h"
#include "editor/layout/Editor.h"
#include "editor/layout/GraphTabBar.h"
#include "editor/layout/ResizeDivider.h"
#include "editor/layout/RightSidebarChoice.h"
#include "editor/layout/Sidebar.h"
#include "editor/layout/SidebarSection.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;

namespace {

struct LayoutTest : ::testing::Test {
    // dir is declared before store because store is built from dir.path().
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    Core core;
    lattiscope::testing::StubSchemas stubs;
};

} // namespace

TEST_F(LayoutTest, RightSidebarFollowsTheExistingSelection) {
    Graph& graph = core.project().createGraph();
    Node* plain = graph.createNode(stubs.step, {0, 0});
    int64_t box = graph.createCommentBox({0, 0}, {10, 10}, "Box").id;
    using T = ItemRef::Type;
    struct Case {
        const Graph* graph;
        std::vector<ItemRef> selection;
        RightSidebarChoice expected;
    };
    const ItemRef plainRef{T::Node, plain->id()}, boxRef{T::CommentBox, box};
    // Each expected choice is written as name, two section lists, an optional text and an item.
    // Two selected items fall back to Graph with the "Multiple Items Selected" text, an empty
    // first list and no item.
    const Case cases[] = {
        {nullptr, {}, {"Blank", {}, {}, {}, {}}},
        {&graph, {}, {"Graph", {"Graph Variables"}, {"Graph Variables"}, {}, {}}},
        {&graph,
         {plainRef},
         {"Node", {"Node Info", "Help", "Node Properties"}, {"Node Info", "Help"}, {}, plainRef}},
        {&graph, {boxRef}, {"Comment Box", {"Comment Box Info"}, {"Comment Box Info"}, {}, boxRef}},
        {&graph,
         {plainRef, boxRef},
         {"Graph", {}, {"Graph Variables"}, "Multiple Items Selected", {}}},
        // Items that are gone do not count.
        {&graph,
         {{T::Node, 999}, boxRef},
         {"Comment Box", {"Comment Box Info"}, {"Comment Box Info"}, {}, boxRef}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseRightSidebar(c.graph, c.selection), c.expected)
            << c.expected.name.toStdString() << " " << c.selection.size();
}

TEST_F(LayoutTest, CentreShowsTheCurrentTabOrNoGraphSelected) {
    Editor editor(core, &store);
    auto* centre = editor.findChild<QStackedWidget*>();
    auto shown = [&] { return centre->currentWidget(); };
    ASSERT_TRUE(qobject_cast<QLabel*>(shown()));
    EXPECT_EQ(qobject_cast<QLabel*>(shown())->text(), "No graph selected");

    int64_t id;
    {
        // The graph is created while the object returned by change() is alive, and that object
        // ends with the block.
        auto change = core.project().change();
        id = core.project().createGraph().id();
    }
    editor.context().openGraph(id);
    ASSERT_NE(editor.canvas(), nullptr);
    // Opening the graph switches the stack to its canvas and adds one tab.
    EXPECT_EQ(shown(), static_cast<QWidget*>(editor.canvas()));
    EXPECT_EQ(editor.findChild<QTabBar*>("graph-tabs")->count(), 1);

    // Deleting the graph closes its tab and its canvas.
    core.project().deleteGraph(id);
    EXPECT_EQ(editor.canvas(), nullptr);
    EXPECT_EQ(editor.findChild<QTabBar*>("graph-tabs")->count(), 0);
    EXPECT_TRUE(qobject_cast<QLabel*>(shown()));
}

TEST_F(LayoutTest, SidebarsKeepTheirMinimumWidthAndRememberSections) {
    {
        Editor editor(core, &store);
        auto* left = editor.findChild<ResizeDivider*>("left-divider");
        ASSERT_TRUE(left);
        left->onPress();
        // Dragging by -100 from the starting width sets the stored width to 150. The sidebar's
        // container is still drawn 250 wide.
        left->onDrag(-100); // narrower than the minimum: drawn at the minimum
        EXPECT_EQ(editor.context().leftSidebar().width, 150);
        auto* leftSidebar = editor.findChild<Sidebar*>("sidebar-Project");
        EXPECT_EQ(leftSidebar->parentWidget()->width(), 250);
        left->onRelease(); // and stored as the minimum on release
        EXPECT_EQ(editor.context().leftSidebar().width, 250);

        left->onPress();
        // The next drag starts from the stored 250, so +80 makes 330.
        left->onDrag(80);
        left->onRelease();
        EXPECT_EQ(leftSidebar->parentWidget()->width(), 330);

        // The print output shows from the start, until the user closes it.
        EXPECT_TRUE(leftSidebar->section("Graphs")->isOpen());
        EXPECT_TRUE(leftSidebar->section("Print Output")->isOpen());
        leftSidebar->section("Print Output")->findChild<QToolButton*>()->click();
    }
    // A new Editor over the same store restores the 330 width and the closed "Print Output"
    // section.
    Editor again(core, &store);
    auto* leftSidebar = again.findChild<Sidebar*>("sidebar-Project");
    EXPECT_EQ(again.context().leftSidebar().width, 330);
    EXPECT_FALSE(leftSidebar->section("Print Output")->isOpen());
    EXPECT_TRUE(leftSidebar->section("Graphs")->isOpen());
}

TEST_F(LayoutTest, TabCloseButtonsShowOnlyOverTheirTab) {
    Editor editor(core, &store);
    for (int i = 0; i < 2; ++i) {
        int64_t id;
        {
            auto change = core.project().change();
            id = core.project().createGraph().id();
        }
        editor.context().openGraph(id);
    }
    auto* tabs = editor.findChild<QTabBar*>("graph-tabs");
    ASSERT_EQ(tabs->count(), 2);
    // isVisibleTo checks the button relative to the tab bar, which works even though this editor
    // is never shown.
    auto visible = [&](int tab) {
        return tabs->tabButton(tab, QTabBar::RightSide)->isVisibleTo(tabs);
    };
    QPoint overSecond = tabs->tabRect(1).center();
    // A button-less move over the centre of tab 1 reveals only that tab's close button. A Leave
    // event then hides it again.
    QMouseEvent move(QEvent::MouseMove, overSecond, tabs->mapToGlobal(overSecond), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &move);
    EXPECT_FALSE(visible(0));
    EXPECT_TRUE(visible(1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tabs, &leave);
    EXPECT_FALSE(visible(1));
}

TEST_F(LayoutTest, TheCurrentTabHighlightSlidesToTheNewTab) {
    Editor editor(core, &store);
    editor.resize(1200, 800);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    for (const char* name : {"First", "Second", "Third"}) {
        int64_t id;
        {
            auto change = core.project().change();
            Graph& graph = core.project().createGraph();
            graph.rename(name);
            id = graph.id();
        }
        editor.context().openGraph(id);
    }
    auto* tabs = editor.findChild<GraphTabBar*>("graph-tabs");
    ASSERT_EQ(tabs->count(), 3);
    // The highlight is first allowed to settle on tab 0.
    editor.context().setCurrentGraphIndex(0);
    ASSERT_TRUE(lattiscope::testing::waitFor(
        [&] { return tabs->highlightRect() == QRectF(tabs->tabRect(0)); }));

    editor.context().setCurrentGraphIndex(2);
    // Right after the switch, the highlight is still on tab 0, so it moves over time rather than
    // jumping.
    EXPECT_EQ(tabs->highlightRect(), QRectF(tabs->tabRect(0))); // it starts where it was
    ASSERT_TRUE(lattiscope::testing::waitFor(
        [&] { return tabs->highlightRect() == QRectF(tabs->tabRect(2)); }));

    // Drawn under the tab's text: the spot inside the left padding is lighter than elsewhere.
    QImage shown = tabs->grab().toImage();
    auto spot = [&](int tab) {
        QRect r = tabs->tabRect(tab);
        // Samples the grey value 4 pixels into a tab's left padding, at its vertical centre.
        return qGray(shown.pixel(r.left() + 4, r.center().y()));
    };
    EXPECT_GT(spot(2), spot(1));
}
