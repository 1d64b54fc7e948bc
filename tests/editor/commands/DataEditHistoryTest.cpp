/*
 * Tests that EditHistory records edits to project data as single undoable steps: variables, custom
 * events and structs, resources and whole graphs. Each test compares the whole project, written
 * with writeProject and writeJson, before and after an edit, an undo and a redo. It also checks
 * the project with expectConsistent. A stub package adds nodes whose pins come from project data,
 * so data edits reshape graphs and drop connections too. Every case ends by undoing and clearing
 * the stack, so the next one starts from the fixture's project.
 */
#include "StubSchemas.h"
#include "core/engine/Core.h"
#include "core/file/ProjectDocument.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/values/Error.h"
#include "core/values/JsonWriter.h"
#include "editor/commands/EditHistory.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;
using lattiscope::testing::makeSchema;

namespace {

// Nodes that read project data, as variable and custom event nodes do: their pins follow a
// project variable and a custom event chosen by id, and a resource type holds numbers.
PackageFactory dataStubs() {
    // Returns a factory that builds the package when Core registers it: two schemas and one
    // resource type.
    return [](Core&) {
        auto package = std::make_unique<Package>("Data Stubs");
        package->createSchema(makeSchema(
            "Read Variable",
            [](IOContext& ctx) {
                // The dependency is declared before the lookup, so it is declared even when the id
                // matches no variable and no output pin is made.
                ctx.dependOn({DataTopic::Kind::ProjectVariables});
                if (Variable* v = ctx.project().variable(ctx.getProperty("variable").toInt()))
                    ctx.io().dataOutput("value", v->type(), v->name());
                return std::any();
            },
            {PropertyDecl::value("variable", "Variable", intType(), Value(int64_t(0)))}));
        package->createSchema(makeSchema(
            "Receive Event",
            [](IOContext& ctx) {
                // Output pins are named by the field's id, which is why the fixture connects them
                // through QString::number of that id.
                int64_t id = ctx.getProperty("event").toInt();
                ctx.dependOn({DataTopic::Kind::CustomEvent, id});
                if (CustomEvent* e = ctx.project().customEvent(id))
                    for (const auto& field : e->fields())
                        ctx.io().dataOutput(QString::number(field.id), field.type, field.name);
                return std::any();
            },
            {PropertyDecl::value("event", "Event", intType(), Value(int64_t(0)))}));
        package->registerResourceType(ResourceType::ofType("Number", intType()));
        return package;
    };
}

// A project with a variable read by a node wired to a step, a custom event whose field feeds
// another step, a struct used by a variable and by another struct, a resource, and a second
// graph with nodes, a connection and a variable of its own.
struct DataEditHistoryTest : ::testing::Test {
    Core core;
    Package& stubs = core.registerPackage(lattiscope::testing::stubPackage());
    Package& data = core.registerPackage(dataStubs());
    Project& project = core.project();
    EditHistory history{core, [] {}};
    Graph& graph = project.createGraph({std::nullopt, "Main"});
    Graph& other = project.createGraph({std::nullopt, "Other"});
    // Holds the variable's id; most cases edit this variable or the node that reads it.
    int64_t count = project.createVariable("Count", intType(), Value(int64_t(5)));
    CustomEvent& event = project.createCustomEvent();
    CustomStruct& point = project.createCustomStruct();
    CustomStruct& line = project.createCustomStruct();
    // Set in the constructor once the graph's nodes exist.
    Node* reader = nullptr;
    Node* receiver = nullptr;
    // Initialized after data, which is declared earlier, so the package's resource list already
    // exists.
    const std::shared_ptr<const ResourceType> number = data.resources().front();

    DataEditHistoryTest() {
        auto change = project.change();
        // The event gets one Int field, the field that receiver's output is wired from below.
        event.createField();
        event.editFieldType(event.fields().front().id, intType());
        int64_t x = point.addField();
        // Struct fields are addressed by a string id here, while event fields take the integer id.
        point.editFieldType(QString::number(x), intType());
        int64_t from = line.addField();
        // line's field holds a point, so deleting point touches both line and the Origin variable
        // made below.
        line.editFieldType(QString::number(from),
                           std::make_shared<StructType>(project.customStruct(point.id())));
        TypePtr pointType = std::make_shared<StructType>(project.customStruct(point.id()));
        project.createVariable("Origin", pointType, pointType->defaultValue());
        graph.createVariable("Local", stringType(), Value(QString("hi")));
        other.createVariable("Elsewhere", intType(), Value(int64_t(1)));

        reader = graph.createNode(*data.schema("Read Variable"), {0, 0});
        // Points reader at count, which gives it an Int output pin with id "value".
        reader->setProperty("variable", Value(count));
        receiver = graph.createNode(*data.schema("Receive Event"), {0, 200});
        receiver->setProperty("event", Value(event.id()));
        Node* step = graph.createNode(*stubs.schema("Step"), {200, 0});
        Node* next = graph.createNode(*stubs.schema("Step"), {200, 200});
        graph.connectPins(*reader->output("value"), *step->input("in"));
        graph.connectPins(*receiver->output(QString::number(event.fields().front().id)),
                          *next->input("in"));
        Node* a = other.createNode(*stubs.schema("Step"), {0, 0});
        Node* b = other.createNode(*stubs.schema("Step"), {200, 0});
        other.connectPins(*a->output("exec"), *b->input("exec"));
        // The resource's single item, which later cases rename and delete.
        project.createResource(number, "Port");
    }

    // The project as its document, id counters included: an undo gives back the ids its
    // edit took.
    std::string snapshot() { return writeJson(writeProject(project)); }
};

} // namespace

TEST_F(DataEditHistoryTest, EveryPanelEditUndoesAndRedoesWhole) {
    const int64_t otherId = other.id(), pointId = point.id();
    const QString field = QString::number(event.fields().front().id);
    // Looked up on each call rather than held, as the entry can change between cases.
    auto resourceItem = [&]() -> ResourceItem& {
        return project.resourceEntry(*number)->items.front();
    };
    struct Case {
        const char* label;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"add a variable", [&] { project.createVariable("New", stringType(), Value(QString())); }},
        {"rename a variable (its node's pin is named after it)",
         [&] { project.variable(count)->rename("Total"); }},
        // The reader's pin becomes a text: its connection to the Int input goes.
        {"change a variable's type",
         [&] { project.variable(count)->setType(stringType(), Value(QString("x"))); }},
        {"set a variable's value", [&] { project.setVariableValue(count, Value(int64_t(9))); }},
        {"delete a variable its node reads", [&] { project.removeVariable(count); }},
        {"add and delete graph variables",
         [&] {
             graph.createVariable("Second", intType(), Value(int64_t(2)));
             // front() is the fixture's Local, so this case both adds a variable and removes one.
             graph.removeVariable(graph.variables().front()->id());
         }},
        {"add an event field", [&] { event.createField(); }},
        {"rename the event and its field",
         [&] {
             event.rename("Raid");
             event.editFieldName(field.toLongLong(), "Viewers");
         }},
        {"delete a connected event field", [&] { event.deletePin(field.toLongLong()); }},
        {"delete the event", [&] { project.deleteCustomEvent(event.id()); }},
        {"add a struct", [&] { project.createCustomStruct(); }},
        {"retype a field a variable's value holds",
         [&] { point.editFieldType(point.fields().back().id, stringType()); }},
        {"delete a struct that a variable and another struct use",
         [&] { project.deleteCustomStruct(pointId); }},
        {"add a resource", [&] { project.createResource(number, "Second"); }},
        {"edit a resource item and the default",
         [&] {
             resourceItem().name = "Renamed";
             resourceItem().value = Value(int64_t(8080));
             project.setResourceDefault(*number, std::nullopt);
             // Four changes inside one editData call; the step count check below requires that
             // they land as one step.
             project.resourceChanged(*number);
         }},
        {"delete the last resource", [&] { project.deleteResource(*number, resourceItem().id); }},
        {"add a graph", [&] { project.createGraph(); }},
        {"rename a graph", [&] { project.graph(otherId)->rename("Renamed"); }},
        {"delete a graph with its nodes and variables", [&] { project.deleteGraph(otherId); }},
        {"import a graph",
         [&] {
             StoredGraph stored = validateGraph(writeGraph(*project.graph(otherId)));
             // Reads the other graph's own document back in under a freshly generated id.
             readGraph(core, project, stored, project.generateGraphId());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string before = snapshot();
        history.editData(c.label, c.apply);
        std::string after = snapshot();
        // Guards against a case that changes nothing, which would let the undo check pass
        // trivially.
        ASSERT_NE(before, after);
        ASSERT_EQ(history.stack().count(), 1);
        history.undo();
        EXPECT_EQ(snapshot(), before);
        lattiscope::testing::expectConsistent(project);
        history.redo();
        EXPECT_EQ(snapshot(), after);
        lattiscope::testing::expectConsistent(project);
        history.undo(); // the next case starts from the same project
        EXPECT_EQ(snapshot(), before);
        // Clearing the stack keeps count() at 1 for the next case.
        history.stack().clear();
    }
}

TEST_F(DataEditHistoryTest, TypingIsOneStepAndPanelAndCanvasStepsShareTheHistory) {
    std::string start = snapshot();
    // Edits that share the key "value" merge, so three typings make one step and leave the value
    // at 123.
    for (int64_t v : {1, 12, 123})
        history.editData(
            "Set Variable Value", [&] { project.setVariableValue(count, Value(v)); }, "value");
    EXPECT_EQ(history.stack().count(), 1);
    // A canvas edit between panel edits is undone in its turn.
    history.edit("Move", [&] { reader->setPosition({50, 50}); });
    // Deleting count drops reader's pin and its connection to the step; the undo below must bring
    // both back.
    history.editData("Delete Variable", [&] { project.removeVariable(count); });
    history.undo();
    EXPECT_EQ(project.variable(count)->value(), Value(int64_t(123)));
    EXPECT_TRUE(graph.node(reader->id())->output("value")->isConnected());
    history.undo();
    EXPECT_EQ(graph.node(reader->id())->state().position, QPointF(0, 0));
    // Undoes the merged typing in one go, back to the fixture's value of 5.
    history.undo();
    EXPECT_EQ(snapshot(), start);

    // An edit that changes nothing leaves no step.
    history.editData("Rename Graph", [&] { graph.rename("Main"); });
    EXPECT_FALSE(history.canUndo());
}

// A panel edit that fails half-way is taken back whole: graphs it made go, those it deleted
// come back with their nodes and connections, and the data is as it was.
TEST_F(DataEditHistoryTest, APanelEditThatFailsHalfWayIsTakenBackWhole) {
    const std::string start = snapshot();
    const int64_t otherId = other.id();
    EXPECT_THROW(history.editData("Reshape",
                                  [&] {
                                      project.createGraph({std::nullopt, "Made"});
                                      project.deleteGraph(otherId);
                                      project.variable(count)->rename("Total");
                                      graph.rename("Renamed");
                                      // Thrown after four changes. editData lets the Error out, as
                                      // EXPECT_THROW shows, and records no step.
                                      throw Error("the rest of the edit failed");
                                  }),
                 Error);
    EXPECT_EQ(snapshot(), start);
    EXPECT_FALSE(history.canUndo());
}

// Short sequences of edits that random sequences once found undo could not take back whole.
TEST_F(DataEditHistoryTest, SequencesThatOnceBrokeUndo) {
    struct Step {
        const char* label;
        std::function<void()> apply; // none: an undo
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
    };
    const int64_t otherId = other.id(), pointId = point.id();
    // Captured by reference: one step sets it and the steps after it read it.
    int64_t box = -1;
    // Runs a step as a data edit; in the loop below, steps without apply become undos.
    auto data = [&](const Step& step) { history.editData(step.label, step.apply); };
    const Case cases[] = {
        {"a variable holds a struct deleted since, then changes type",
         {{"Change Variable Type",
           [&] {
               TypePtr type = std::make_shared<StructType>(project.customStruct(pointId));
               project.variable(count)->setType(type, type->defaultValue());
           }},
          {"Delete Custom Struct", [&] { project.deleteCustomStruct(pointId); }},
          {"Change Variable Type",
           [&] { project.variable(count)->setType(intType(), Value(int64_t(3))); }}}},
        {"a struct deleted and made again by an undo loses a field its variable holds",
         {{"Change Variable Type",
           [&] {
               TypePtr type = std::make_shared<StructType>(project.customStruct(pointId));
               project.variable(count)->setType(type, type->defaultValue());
           }},
          {"Delete Custom Struct", [&] { project.deleteCustomStruct(pointId); }},
          {"Undo", nullptr},
          {"Delete Field",
           [&] {
               // The struct here is the one the earlier undo brought back, and the variable still
               // holds a point of it.
               CustomStruct& made = *project.customStruct(pointId);
               made.removeField(made.fields().front().id);
           }}}},
        {"a comment box edited before its graph was deleted",
         {{"Add Comment Box",
           [&] {
               box = project.graph(otherId)->createCommentBox({0, 0}, {100, 100}, "C").id;
           }},
          {"Tint", [&] { project.graph(otherId)->editCommentBox(box)->tint = "#123456"; }},
          {"Delete Graph", [&] { project.deleteGraph(otherId); }}}},
        {"a connection made again, so last in the table",
         {{"Reconnect",
           [&] {
               // In the fixture, reader's output has one connection, to the first Step's "in".
               auto& value = *pinAs<DataOutput>(reader->output("value"));
               DataInput& in = *value.connections().front();
               graph.disconnectPin(value);
               // Reconnecting the same pins puts the connection last in the table, so undo and
               // redo must keep that order for the snapshots to match.
               graph.connectPins(value, in);
           }}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string start = snapshot();
        for (const Step& step : c.steps)
            step.apply ? data(step) : history.undo();
        // The state that redoing everything must reach again.
        const std::string end = snapshot();
        while (history.canUndo()) {
            history.undo();
            // Checked after each single undo, not only at the end.
            lattiscope::testing::expectConsistent(project);
        }
        EXPECT_EQ(snapshot(), start);
        while (history.canRedo()) {
            history.redo();
            lattiscope::testing::expectConsistent(project);
        }
        EXPECT_EQ(snapshot(), end);
        while (history.canUndo())
            history.undo();
        // Emptied after undoing everything, so the next case starts from the fixture.
        history.stack().clear();
    }
}
