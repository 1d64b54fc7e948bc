/*
 * Tests copying, encoding and pasting of editor clipboard items. A selection of nodes and comment
 * boxes is copied from an EditorContext, turned into text and decoded back, then pasted into the
 * graph at a chosen point. The fixture builds one graph, opens it in the context and gives every
 * node a fixed size. Each test picks items with select() before copySelection reads them. Graph
 * and project items take the same encode and decode path and are then pasted into Core.
 */
#include "StubSchemas.h"
#include "core/engine/Core.h"
#include "core/file/ProjectWriter.h"
#include "core/graph/Project.h"
#include "core/values/Error.h"
#include "core/values/JsonWriter.h"
#include "editor/clipboard/ClipboardActions.h"
#include "editor/context/EditorContext.h"
#include "editor/interaction/Selection.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;
namespace json = boost::json;

namespace {

// A graph with a chain Event → Step → Step where the last Step sits outside a comment box
// around the first two; every node is measured 100 × 50.
struct ClipboardTest : ::testing::Test {
    Core core;
    Package& stubs = core.registerPackage(lattiscope::testing::stubPackage());
    Graph& graph = core.project().createGraph();
    // Declared before the node members, which are initialized in declaration order and call add();
    // add's setNodeSize needs this context.
    EditorContext context{core, nullptr};
    Node* event = add("Event", {100, 300});
    Node* first = add("Step", {250, 50});
    Node* outside = add("Step", {900, 50});
    int64_t box = graph.createCommentBox({50, 0}, {400, 400}, "Box").id;

    ClipboardTest() {
        // The three connections are made while this change object from project().change() is
        // alive.
        auto change = core.project().change();
        graph.connectPins(*event->output("exec"), *first->input("exec"));
        graph.connectPins(*event->output("value"), *first->input("in"));
        graph.connectPins(*first->output("exec"), *outside->input("exec"));
        context.openGraph(graph.id());
    }
    Node* add(const QString& schema, QPointF at) {
        Node* node = graph.createNode(*stubs.schema(schema), at);
        context.setNodeSize(graph.id(), node->id(), {100, 50});
        return node;
    }
    void selectItems(std::vector<ItemRef> items) { select(context, graph.id(), std::move(items)); }
    // Copies the current selection, sends it through encodeClipboardItem and decodeClipboardItem,
    // and returns it as a SelectionItem. The checks are non-fatal, so std::get throws if the
    // decoded item is of another kind.
    SelectionItem roundTrip() {
        auto copied = copySelection(context);
        EXPECT_TRUE(copied);
        auto item = decodeClipboardItem(encodeClipboardItem(copied->item));
        EXPECT_TRUE(std::holds_alternative<SelectionItem>(item));
        return std::get<SelectionItem>(item);
    }
};

} // namespace

TEST_F(ClipboardTest, SelectionsCopyTheirOriginAndOnlyInnerConnections) {
    selectItems({{ItemRef::Type::Node, event->id()}, {ItemRef::Type::Node, first->id()}});
    auto copied = copySelection(context);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->count, 2);
    // The origin takes the smallest x and the smallest y over the selection: the event at (100,
    // 300) and first at (250, 50) give [100, 50].
    EXPECT_EQ(writeJson(copied->item.at("origin")), "[100,50]");
    SelectionItem item = roundTrip();
    ASSERT_EQ(item.nodes.size(), 2u);
    EXPECT_EQ(item.connections.size(), 2u); // not the one to the node outside
}

TEST_F(ClipboardTest, ACommentBoxCarriesItsNodesAndPastesWithFreshIdsEachTime) {
    selectItems({{ItemRef::Type::CommentBox, box}});
    SelectionItem item = roundTrip();
    ASSERT_EQ(item.nodes.size(), 2u);
    ASSERT_EQ(item.commentBoxes.size(), 1u);
    // The box at (50, 0) lies furthest left, so its x sets the origin's x.
    EXPECT_EQ(item.origin.x, 50);

    size_t before = graph.nodes().size();
    pasteSelection(context, graph, item, {1000, 1000});
    pasteSelection(context, graph, item, {2000, 1000});
    // Each paste adds the two nodes inside the box, one new box and their two connections. That
    // gives 1 + 2 boxes and 3 + 2 × 2 connections.
    EXPECT_EQ(graph.nodes().size(), before + 4);
    EXPECT_EQ(graph.commentBoxes().size(), 3u);
    EXPECT_EQ(graph.connections().entries().size(), 3u + 2 * 2);
    // The same layout relative to each paste point.
    std::vector<QPointF> positions;
    // The fixture's three nodes come first, so the ids from 4 on are the pasted ones.
    for (const auto& [id, node] : graph.nodes())
        if (id >= 4) positions.push_back(node->state().position);
    // Offsets from the origin (50, 0) are (50, 300) for the event and (200, 50) for the step. The
    // paste at (1000, 1000) therefore puts them at (1050, 1300) and (1200, 1050).
    EXPECT_EQ(positions,
              (std::vector<QPointF>{{1050, 1300}, {1200, 1050}, {2050, 1300}, {2200, 1050}}));
    lattiscope::testing::expectConsistent(core.project());

    context.history().undo(); // a paste is one step
    EXPECT_EQ(graph.nodes().size(), before + 2);
}

TEST_F(ClipboardTest, TextBeyondLatin1IsEscapedAndReadsBack) {
    first->setName("Scene 🎬 ñ");
    selectItems({{ItemRef::Type::Node, first->id()}});
    auto copied = copySelection(context);
    QString text = encodeClipboardItem(copied->item);
    QByteArray json = QByteArray::fromBase64(text.toLatin1());
    // The emoji lies beyond the Basic Multilingual Plane and is written as a JSON surrogate-pair
    // escape. The encoded text as a whole is base64, so toLatin1 loses nothing.
    EXPECT_TRUE(json.contains("\\ud83c\\udfac")) << json.toStdString();
    EXPECT_TRUE(json.contains("\xf1")); // Latin-1 stays one byte
    SelectionItem item = std::get<SelectionItem>(decodeClipboardItem(text));
    EXPECT_EQ(item.nodes.front().name, "Scene 🎬 ñ");
}

TEST_F(ClipboardTest, BadTextAndUnknownSchemasFailWithoutHarm) {
    const char* bad[] = {"not base64 at all!", "bm90IGpzb24=" /* "not json" */,
                         "eyJ0eXBlIjoic2VsZWN0aW9uIn0=" /* {"type":"selection"} */};
    for (const char* text : bad)
        EXPECT_THROW(decodeClipboardItem(text), Error) << text;

    // An empty selection copies, but its origin of nulls does not paste.
    selectItems({});
    auto empty = copySelection(context);
    EXPECT_EQ(empty->count, 0);
    EXPECT_THROW(decodeClipboardItem(encodeClipboardItem(empty->item)), Error);

    selectItems({{ItemRef::Type::Node, event->id()}, {ItemRef::Type::Node, first->id()}});
    SelectionItem item = roundTrip();
    // Renaming the second node's package leaves its schema unresolved, so the paste throws
    // part-way through.
    item.nodes[1].package = "Gone";
    size_t before = graph.nodes().size();
    EXPECT_THROW(pasteSelection(context, graph, item, {0, 0}), Error);
    EXPECT_EQ(graph.nodes().size(), before + 1); // the node before it stays, nothing else
    // Still the fixture's three connections: none from the pasted pair are added.
    EXPECT_EQ(graph.connections().entries().size(), 3u);
}

TEST_F(ClipboardTest, GraphsPasteUnderANewIdAndProjectsReplaceTheProject) {
    core.project().name = "Copied";
    // Written before the graph paste below, so this item holds a project with one graph; the final
    // size check relies on that.
    json::object projectItem{{"type", "project"}, {"project", writeProject(core.project())}};

    auto item = decodeClipboardItem(encodeClipboardItem(graphItem(graph)));
    ASSERT_TRUE(std::holds_alternative<GraphItem>(item));
    pasteGraph(core, std::get<GraphItem>(item).graph);
    ASSERT_EQ(core.project().graphs().size(), 2u);
    // The pasted graph is read as the last entry of graphs().
    Graph& copy = *std::prev(core.project().graphs().end())->second;
    EXPECT_NE(copy.id(), graph.id());
    EXPECT_EQ(copy.nodes().size(), graph.nodes().size());
    EXPECT_EQ(copy.connections().entries().size(), graph.connections().entries().size());
    lattiscope::testing::expectConsistent(core.project());

    auto project = decodeClipboardItem(encodeClipboardItem(projectItem));
    ASSERT_TRUE(std::holds_alternative<ProjectItem>(project));
    Project* before = &core.project();
    pasteProject(core, std::get<ProjectItem>(project).project);
    // pasteProject puts a different Project object in place rather than editing the current one.
    EXPECT_NE(&core.project(), before);
    EXPECT_EQ(core.project().name, "Copied");
    EXPECT_EQ(core.project().graphs().size(), 1u);
}
