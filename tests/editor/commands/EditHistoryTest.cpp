#include "editor/commands/EditHistory.h"

#include "StubSchemas.h"
#include "core/engine/Core.h"
#include "core/file/ProjectWriter.h"
#include "core/values/Error.h"
#include "core/values/JsonWriter.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;

namespace {

// A graph with a chain Event → Step → Step, a comment box around the first two nodes, two
// Keys nodes connected both ways below, and a history whose saves are counted.
struct EditHistoryTest : ::testing::Test {
    Core core;
    Package& stubs = core.registerPackage(lattiscope::testing::stubPackage());
    Graph& graph = core.project().createGraph();
    int saves = 0;
    EditHistory history{core, [this] { ++saves; }};
    Node* event = graph.createNode(*stubs.schema("Event"), {0, 0});
    Node* first = graph.createNode(*stubs.schema("Step"), {200, 0});
    Node* second = graph.createNode(*stubs.schema("Step"), {400, 0});
    int64_t box = graph.createCommentBox({-10, -10}, {350, 100}, "Start").id;
    Node* keys = graph.createNode(*stubs.schema("Keys"), {0, 200});
    Node* otherKeys = graph.createNode(*stubs.schema("Keys"), {200, 200});

    EditHistoryTest() {
        auto change = core.project().change();
        graph.connectPins(*event->output("exec"), *first->input("exec"));
        graph.connectPins(*event->output("value"), *first->input("in"));
        graph.connectPins(*first->output("exec"), *second->input("exec"));
        graph.connectPins(*keys->output("out"), *otherKeys->input("key0"));
        graph.connectPins(*otherKeys->output("out"), *keys->input("key1"));
    }

    // The graph as its document, id counter included: an undo gives back the ids its edit
    // took.
    std::string snapshot() { return writeJson(writeGraph(graph)); }
};

} // namespace

TEST_F(EditHistoryTest, EveryKindOfEditUndoesAndRedoesWhole) {
    MeasureFn measure = [](const Node&) { return QSizeF(100, 50); };
    struct Case {
        const char* label;
        std::function<void()> apply;
    };
    const int64_t e = event->id(), a = first->id(), b = second->id(), k = keys->id();
    const Case cases[] = {
        {"move",
         [&] {
             graph.node(a)->setPosition({225, 50});
             graph.node(b)->setPosition({425, 50});
             graph.editCommentBox(box)->position = {15, 40};
         }},
        {"rename and fold",
         [&] {
             graph.node(a)->setName("Renamed");
             graph.node(a)->setFoldPins(true);
         }},
        {"default value",
         [&] {
             pinAs<DataInput>(graph.node(b)->input("in"))->setDefaultValue(Value(int64_t(42)));
         }},
        {"connect, replacing a connection",
         [&] {
             graph.connectPins(*graph.node(a)->output("out"), *graph.node(b)->input("in"));
             graph.connectPins(*graph.node(b)->output("out"), *graph.node(a)->input("in"));
         }},
        {"disconnect", [&] { graph.disconnectPin(*graph.node(e)->output("exec")); }},
        // Another count changes the node's making: an undo makes it again, with the
        // connections the edit left alone.
        {"a property that remakes the node",
         [&] { graph.node(k)->setProperty("count", Value(int64_t(3))); }},
        {"connect from a node the caller did not name",
         [&] { graph.connectPins(*graph.node(e)->output("value"), *graph.node(b)->input("in")); }},
        {"create",
         [&] {
             graph.createNode(*stubs.schema("Branch"), {600, 0});
             graph.createCommentBox({0, 300}, {400, 200}, "Comment");
         }},
        {"delete a connected node", [&] { graph.deleteNode(a); }},
        {"delete a box with its nodes", [&] { graph.deleteCommentbox(box, measure, true); }},
        {"comment box text and size",
         [&] {
             graph.editCommentBox(box)->text = "Renamed";
             graph.editCommentBox(box)->size = {-20, 40}; // sizes may go negative
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string before = snapshot();
        history.edit(c.label, c.apply);
        std::string after = snapshot();
        ASSERT_NE(before, after);
        history.undo();
        EXPECT_EQ(snapshot(), before);
        lattiscope::testing::expectConsistent(core.project());
        history.redo();
        EXPECT_EQ(snapshot(), after);
        lattiscope::testing::expectConsistent(core.project());
        history.undo(); // the next case starts from the same graph
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(EditHistoryTest, GesturesAreOneStepAndMergedEditsToo) {
    std::string start = snapshot();
    history.begin();
    for (int x = 205; x <= 300; x += 5)
        first->setPosition({double(x), 0});
    history.commit("Move");
    EXPECT_EQ(history.stack().count(), 1);

    // A gesture that changed nothing leaves no step.
    history.begin();
    history.commit("Move");
    EXPECT_EQ(history.stack().count(), 1);

    auto* input = pinAs<DataInput>(second->input("in"));
    for (int64_t v : {1, 12, 123})
        history.edit(
            "Edit value", [&] { input->setDefaultValue(Value(v)); }, "value:in");
    EXPECT_EQ(history.stack().count(), 2);
    saves = 0;
    history.undo();
    EXPECT_TRUE(
        pinAs<DataInput>(graph.node(second->id())->input("in"))->defaultValue().isAbsent() ||
        pinAs<DataInput>(graph.node(second->id())->input("in"))->defaultValue() ==
            Value(int64_t(0)));
    history.undo();
    EXPECT_EQ(snapshot(), start);
    EXPECT_EQ(saves, 2); // an undone edit asks for a save like the edit did
}

// Runs go on while a drag lasts; what they set is theirs, not the drag's to take back.
TEST_F(EditHistoryTest, AVariableARunSetsDuringAGestureStaysWhenTheGestureIsUndone) {
    Project& project = core.project();
    int64_t score = project.createVariable("Score", intType(), Value(int64_t(1)));
    history.begin();
    first->setPosition({300, 0});
    project.setVariableValue(score, Value(int64_t(7)));
    history.commit("Move");
    history.undo();
    EXPECT_EQ(graph.node(first->id())->state().position, QPointF(200, 0));
    EXPECT_EQ(project.variable(score)->value(), Value(int64_t(7)));
}

TEST_F(EditHistoryTest, EachEditRequestsASaveAndTheHistoryKeepsTheLatestSteps) {
    const int64_t id = first->id();
    for (int i = 0; i < EditHistory::kUndoLimit + 20; ++i)
        history.edit("Move", [&] { graph.node(id)->setPosition({double(i), 0}); });
    EXPECT_EQ(saves, EditHistory::kUndoLimit + 20);
    EXPECT_EQ(history.stack().count(), EditHistory::kUndoLimit);
    while (history.canUndo())
        history.undo();
    // The oldest steps are gone: the node stays where the oldest kept step found it.
    EXPECT_EQ(graph.node(id)->state().position, QPointF(19, 0));

    // A stream of edits whose caller saves when it stops requests nothing itself.
    saves = 0;
    history.edit(
        "Rename", [&] { graph.node(id)->setName("Quiet"); }, {}, EditHistory::Autosave::ByCaller);
    EXPECT_EQ(saves, 0);
}

TEST_F(EditHistoryTest, EditsOfADeletedGraphAreSkipped) {
    history.edit("Rename", [&] { first->setName("X"); });
    core.project().deleteGraph(graph.id());
    history.undo(); // nothing to change, nothing breaks
    history.redo();
    EXPECT_TRUE(core.project().graphs().empty());
}

// An edit that fails half-way applies not at all: what it did so far is taken back, no step is
// recorded, and its error goes on to the caller.
TEST_F(EditHistoryTest, AnEditThatFailsHalfWayIsTakenBackWhole) {
    const std::string start = snapshot();
    const int64_t a = first->id(), b = second->id(), k = keys->id();
    struct Case {
        const char* label;
        std::function<void()> partly;
    };
    const Case cases[] = {
        {"move",
         [&] {
             graph.node(a)->setPosition({500, 500});
             graph.editCommentBox(box)->text = "Moved";
         }},
        {"add and connect",
         [&] {
             Node* added = graph.createNode(*stubs.schema("Step"), {600, 0});
             graph.connectPins(*graph.node(b)->output("exec"), *added->input("exec"));
             graph.createCommentBox({600, 0}, {100, 100}, "New");
         }},
        {"delete", [&] { graph.deleteNode(b); }},
        {"disconnect and rename",
         [&] {
             graph.disconnectPin(*graph.node(a)->input("in"));
             graph.disconnectPin(*graph.node(k)->input("key1"));
             graph.node(a)->setName("Half");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        saves = 0;
        EXPECT_THROW(history.edit(c.label,
                                  [&] {
                                      c.partly();
                                      throw Error("the rest of the edit failed");
                                  }),
                     Error);
        EXPECT_EQ(snapshot(), start);
        EXPECT_FALSE(history.canUndo());
    }
}

// An undo or redo that cannot put its state back leaves the model between two steps: the
// history, which would lead elsewhere from there, is cleared and the user is told.
TEST_F(EditHistoryTest, AStepThatCannotBePutBackClearsTheHistoryAndIsTold) {
    QStringList told;
    history.tell = [&](const QString& message) { told << message; };
    history.edit("Rename", [&] { first->setName("Kept"); });
    Node* added = nullptr;
    history.edit("Add", [&] { added = graph.createNode(*stubs.schema("Step"), {0, 400}); });
    // The package behind the node cannot let it go.
    added->onDispose([] { throw Error("the node's package failed"); });
    history.undo();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("Undo or redo failed (the node's package failed)"))
        << told[0].toStdString();
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
}

// An undo or redo says which step it made and where: the graph and the items it changed that
// exist afterwards (both ends of a connection), so the editor can bring them into view.
TEST_F(EditHistoryTest, EachStepSaysWhereItLanded) {
    std::vector<StepShown> steps;
    history.shown = [&](const StepShown& step) { steps.push_back(step); };
    graph.rename("Alerts");
    const int64_t a = first->id(), b = second->id();
    history.edit("Disconnect", [&] { graph.disconnectPin(*second->input("exec")); });
    history.edit("Delete", [&] { graph.deleteNode(b); });

    history.undo();
    history.undo();
    history.redo();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].text, "Undo Delete in Alerts");
    EXPECT_EQ(steps[0].graphId, graph.id());
    EXPECT_EQ(steps[0].nodes, std::set<int64_t>{b});
    EXPECT_EQ(steps[1].text, "Undo Disconnect in Alerts");
    EXPECT_EQ(steps[1].nodes, (std::set<int64_t>{a, b}));
    EXPECT_EQ(steps[2].text, "Redo Disconnect in Alerts");

    // A step whose graph is gone names itself only.
    core.project().deleteGraph(graph.id());
    history.undo();
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[3].text, "Undo Disconnect");
    EXPECT_FALSE(steps[3].graphId);
}
