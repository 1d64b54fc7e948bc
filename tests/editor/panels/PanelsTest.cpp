/*
 * Drives the editor's side panels (graph list, print output, variables, custom types, resources)
 * the way a user would, and checks both the widgets and the project model they edit. Each test
 * builds a Core, an EditorContext over it and the panel under test, finds widgets by object name,
 * clicks or types into them, then reads the project back. Tests that need real pointer clicks or
 * pop-ups show the panel first. Where a panel removes widgets by deferred deletion, the test
 * flushes DeferredDelete events before counting. ResourcesTest adds a package with one resource
 * type, and the last test replays every panel edit through undo and redo.
 */
#include "EventLoop.h"
#include "PanelTestSupport.h"
#include "StubSchemas.h"
#include "core/engine/Core.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/graph/Project.h"
#include "core/values/JsonWriter.h"
#include "editor/context/EditorContext.h"
#include "editor/panels/CustomTypesPanel.h"
#include "editor/panels/DropDown.h"
#include "editor/panels/GraphListPanel.h"
#include "editor/panels/InlineEditableLabel.h"
#include "editor/panels/PrintOutputPanel.h"
#include "editor/panels/ResourcesPanel.h"
#include "editor/panels/TextField.h"
#include "editor/panels/TypePicker.h"
#include "editor/panels/VariablesPanel.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;
using lattiscope::testing::childNamed;
using lattiscope::testing::childrenNamed;
using lattiscope::testing::choosePopupEntry;

namespace {

struct PanelsTest : ::testing::Test {
    Core core;
    // Members are built in declaration order, so core must stay above context, which is
    // constructed from it, and project binds to core's project only after core exists.
    EditorContext context{core, nullptr};
    Project& project = core.project();

    // Shows the panel in a window of its own, so pointer clicks and pop-ups work.
    template <typename Panel> void show(Panel& panel) {
        panel.resize(300, 600);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }

    int64_t createGraph(const QString& name) {
        // The graph is created while the object returned by project.change() is alive, and its id
        // is read before that object goes out of scope at return.
        auto change = project.change();
        return project.createGraph({std::nullopt, name}).id();
    }

    // Returns the texts of the rows with that object name that are not hidden, in findChildren
    // order; rows the search hides are left out, so the result is what the search lets through.
    static QStringList rowNames(QWidget& panel, const char* rowName) {
        QStringList names;
        for (auto* row : lattiscope::testing::childrenNamed<InlineEditableLabel>(&panel, rowName))
            if (!row->isHidden()) names << row->text();
        return names;
    }
};

} // namespace

TEST_F(PanelsTest, GraphListFiltersByWords) {
    for (const char* name : {"Graph 2", "Graph 3", "Graph 12"})
        createGraph(name);
    GraphListPanel panel(context);
    // Each search word is matched on its own: "gra" occurs in all three names, "2" only in "Graph
    // 2" and "Graph 12", so "Graph 3" is hidden and the other two keep their creation order.
    panel.findChild<QLineEdit*>("search")->setText("gra 2");
    EXPECT_EQ(rowNames(panel, "graph-row"), QStringList({"Graph 2", "Graph 12"}));
}

TEST_F(PanelsTest, ShiftClickDeletesAGraphAtOnceAndItsTabCloses) {
    int64_t id = createGraph("Doomed");
    context.openGraph(id);
    GraphListPanel panel(context);
    show(panel);
    auto* remove =
        childNamed<InlineEditableLabel>(&panel, "graph-row")->findChild<QToolButton*>("delete");
    // With Shift held the graph is removed at once, and no confirmation box is created under the
    // panel.
    QTest::mouseClick(remove, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(project.graph(id), nullptr);
    EXPECT_EQ(panel.findChild<QMessageBox*>(), nullptr);
    // The open graph's tab state stays until the context applies its tab rules, so they are
    // applied before checking that no graph state is left.
    context.applyTabRules();
    EXPECT_TRUE(context.graphStates().empty());
}

TEST_F(PanelsTest, PlainClickOnDeleteAsksFirst) {
    int64_t id = createGraph("Kept, then deleted");
    GraphListPanel panel(context);
    show(panel);
    auto* remove = panel.findChild<QToolButton*>("delete");
    // Clicks delete, finds the confirmation box by its object name and clicks the button whose
    // text matches; the box is looked up again on each call, so each answer needs a box of its
    // own.
    auto answer = [&](const QString& button) {
        QTest::mouseClick(remove, Qt::LeftButton);
        auto* dialog = panel.findChild<QMessageBox*>("confirm-delete-graph");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Confirm Deleting Graph?");
        for (auto* b : dialog->buttons())
            if (b->text() == button) b->click();
    };
    answer("Cancel");
    EXPECT_NE(project.graph(id), nullptr);
    answer("Delete");
    EXPECT_EQ(project.graph(id), nullptr);
}

TEST_F(PanelsTest, RenamingAGraphAcceptsAnEmptyName) {
    int64_t id = createGraph("Named");
    GraphListPanel panel(context);
    show(panel);
    auto* row = childNamed<InlineEditableLabel>(&panel, "graph-row");
    row->startEditing();
    // Clearing the field and pressing Return commits the empty text: the name becomes "" instead
    // of going back to "Named".
    row->field()->clear();
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_EQ(project.graph(id)->name(), "");
}

TEST_F(PanelsTest, CreatingAGraphOpensIt) {
    GraphListPanel panel(context);
    // One click both adds the graph and opens it: with id 1 the name would be "Graph 1", and the
    // context's current graph state carries that same id.
    panel.findChild<QToolButton*>("create-graph")->click();
    ASSERT_EQ(project.graphs().size(), 1u);
    const auto& [id, graph] = *project.graphs().begin();
    EXPECT_EQ(graph->name(), "Graph " + QString::number(id));
    ASSERT_NE(context.currentGraphState(), nullptr);
    EXPECT_EQ(context.currentGraphState()->id, id);
    EXPECT_EQ(rowNames(panel, "graph-row"), QStringList({graph->name()}));
}

TEST_F(PanelsTest, PrintOutputFiltersAndHighlightsNewestFirst) {
    auto panel = std::make_unique<PrintOutputPanel>(context);
    core.print("first error");
    core.print("all fine");
    core.print("Errno 2");
    // The search ignores case: "err" matches "first error" and "Errno 2" but not "all fine", and
    // each match is wrapped in a span coloured #eab308 that keeps the text's own case.
    panel->findChild<QLineEdit*>("search")->setText("err");
    QStringList shown;
    for (auto* entry : panel->findChildren<QWidget*>("print-entry"))
        if (!entry->isHidden()) shown << entry->findChild<QLabel*>("print-text")->text();
    // Children are listed in creation order; the layout shows the newest on top.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].contains("#eab308\">err</span>or")) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].contains("#eab308\">Err</span>no")) << shown[1].toStdString();
    // The panel's second layout item holds the entries and its first item is the newest print, so
    // "Errno 2" sits on top although its widget was created last.
    auto* top = panel->layout()->itemAt(1)->layout()->itemAt(0)->widget();
    EXPECT_TRUE(top->findChild<QLabel*>("print-text")->text().contains("no 2"));

    // Clearing removes the entry widgets at once, with no deferred deletion to flush.
    panel->findChild<QToolButton*>("clear")->click();
    EXPECT_TRUE(panel->findChildren<QWidget*>("print-entry").empty());
    panel.reset();
    core.print("nobody listens"); // must not reach the gone panel
}

namespace {

// Gives the card only when exactly one exists and nullptr otherwise, so an ASSERT_NE on the result
// also fails on a duplicate card.
VariableCard* onlyCard(QWidget& panel) {
    auto cards = childrenNamed<VariableCard>(&panel, "variable-card");
    return cards.size() == 1 ? cards.front() : nullptr;
}

} // namespace

TEST_F(PanelsTest, ChangingAVariableToAListResetsItToAnEmptyList) {
    VariablesPanel panel(context, std::nullopt);
    show(panel);
    panel.findChild<QToolButton*>("create-variable")->click();
    ASSERT_EQ(project.variables().size(), 1u);
    const Variable& variable = *project.variables().front();
    EXPECT_EQ(variable.name(), "Variable 1");
    EXPECT_EQ(variable.value(), Value(QString()));

    VariableCard* card = onlyCard(panel);
    ASSERT_NE(card, nullptr);
    auto* picker = childNamed<TypePicker>(card, "type-picker");
    // String → Int on the only chip, then Int → List of Int.
    picker->openChoices(0);
    choosePopupEntry(picker, "Int");
    picker->openChoices(0);
    // Choosing List while the chip reads Int wraps the current type, giving List<Int>; the value
    // becomes an empty list of that type, shown as "[]", and the reset button hides because the
    // value is already empty.
    choosePopupEntry(picker, "List");
    EXPECT_EQ(variable.type()->toString(), "List<Int>");
    ASSERT_EQ(variable.value().kind(), ValueKind::List);
    EXPECT_EQ(variable.value().toList()->size(), 0u);
    EXPECT_EQ(card->findChild<QPlainTextEdit*>("value-json")->toPlainText(), "[]");
    EXPECT_TRUE(card->findChild<QToolButton*>("reset-value")->isHidden());
}

TEST_F(PanelsTest, ListValuesFollowInPlaceChangesAndResetEmptiesThem) {
    // The test keeps a handle on this list and later pushes onto it without any call on the
    // project or the panel; the card's JSON still shows the new item.
    auto list = ListValue::create({Value(1), Value(2)});
    project.createVariable("Numbers", listOf(intType()), Value(list));
    VariablesPanel panel(context, std::nullopt);
    VariableCard* card = onlyCard(panel);
    ASSERT_NE(card, nullptr);
    auto* json = card->findChild<QPlainTextEdit*>("value-json");
    auto* reset = card->findChild<QToolButton*>("reset-value");
    // The JSON is indented by two spaces per level, and the reset button shows while the list is
    // not empty.
    EXPECT_EQ(json->toPlainText(), "[\n  1,\n  2\n]");
    EXPECT_FALSE(reset->isHidden());

    // A running graph pushes into the list it holds.
    list->push(Value(3));
    EXPECT_EQ(json->toPlainText(), "[\n  1,\n  2,\n  3\n]");

    // Reset empties the variable's list in the project, and the card goes back to "[]" with the
    // button hidden.
    reset->click();
    EXPECT_EQ(project.variables().front()->value().toList()->size(), 0u);
    EXPECT_EQ(json->toPlainText(), "[]");
    EXPECT_TRUE(reset->isHidden());
}

TEST_F(PanelsTest, ValueEditorsFollowTheVariablesType) {
    // editor tells whether the card has a value-editor widget, json whether its JSON box is
    // visible: String, Int, Bool and Float get an editor only, Option<Int> gets neither, Map<Int>
    // only the JSON box.
    struct Case {
        TypePtr type;
        bool editor;
        bool json;
    };
    const Case cases[] = {
        {stringType(), true, false},         {intType(), true, false},
        {boolType(), true, false},           {floatType(), true, false},
        {optionOf(intType()), false, false}, {mapOf(intType()), false, true},
    };
    // Each variable is named after its type's text, so the search and the label check below can
    // find its card by that text.
    for (const auto& c : cases)
        project.createVariable(c.type->toString(), c.type, c.type->defaultValue());
    VariablesPanel panel(context, std::nullopt);
    for (const auto& c : cases) {
        // The search may leave more than one card shown, so the loop picks the visible card whose
        // label equals the type text exactly.
        panel.findChild<QLineEdit*>("search")->setText(c.type->toString());
        VariableCard* card = nullptr;
        for (auto* candidate : childrenNamed<VariableCard>(&panel, "variable-card"))
            if (!candidate->isHidden() &&
                childNamed<InlineEditableLabel>(candidate, "editable-label")->text() ==
                    c.type->toString())
                card = candidate;
        ASSERT_NE(card, nullptr) << c.type->toString().toStdString();
        EXPECT_EQ(card->findChild<QWidget*>("value-editor") != nullptr, c.editor)
            << c.type->toString().toStdString();
        // The panel is never shown in this test, so isVisible would be false everywhere;
        // isVisibleTo(card) asks whether the box would show when the card does.
        EXPECT_EQ(card->findChild<QPlainTextEdit*>("value-json")->isVisibleTo(card), c.json)
            << c.type->toString().toStdString();
    }
}

TEST_F(PanelsTest, TypingInAStringVariableWritesItAndKeepsTheField) {
    project.createVariable("Text", stringType(), Value(QString()));
    VariablesPanel panel(context, std::nullopt);
    show(panel);
    auto* editor = onlyCard(panel)->findChild<QWidget*>("value-editor");
    ASSERT_NE(editor, nullptr);
    auto* text = editor->findChild<QLineEdit*>();
    text->setFocus();
    // The value is written while typing, with no Return pressed.
    QTest::keyClicks(text, "hi");
    EXPECT_EQ(project.variables().front()->value(), Value(QString("hi")));
    // The card keeps the same editor widget after the write instead of building a new one, so the
    // field being typed into stays in place.
    EXPECT_EQ(onlyCard(panel)->findChild<QWidget*>("value-editor"), editor);
}

TEST_F(PanelsTest, GraphVariablesPanelSurvivesItsGraph) {
    int64_t id = createGraph("Owner");
    project.graph(id)->createVariable("Local", intType(), Value(1));
    // The panel lists the variables of the graph with this id, not the project's.
    VariablesPanel panel(context, id);
    ASSERT_NE(onlyCard(panel), nullptr);
    project.deleteGraph(id);
    // The deleted graph's cards go by deferred deletion, so those events are flushed before
    // counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(childrenNamed<VariableCard>(&panel, "variable-card").empty());
    // No expectation follows: clicking create with the graph gone must just run.
    panel.findChild<QToolButton*>("create-variable")->click();
}

TEST_F(PanelsTest, CustomTypesCreateOnTheShownTabAndSwitchingClearsTheSearch) {
    CustomTypesPanel panel(context);
    // The first tab is shown at start, so create makes a custom event, which begins with one
    // field.
    panel.findChild<QToolButton*>("create-custom-type")->click();
    ASSERT_EQ(project.customEvents().size(), 1u);
    const CustomEvent& event = *project.customEvents().begin()->second;
    EXPECT_EQ(event.fields().size(), 1u);

    auto* card = childNamed<CustomTypeCard>(&panel, "custom-type-card");
    card->findChild<QToolButton*>("add-field")->click();
    EXPECT_EQ(event.fields().size(), 2u);
    EXPECT_EQ(childrenNamed<FieldRow>(&panel, "field-row").size(), 2u);

    auto* search = panel.findChild<QLineEdit*>("search");
    search->setText("nothing like it");
    // Switching to the second tab empties the search, and create then makes a custom struct while
    // the event count stays at one.
    panel.findChild<QTabBar*>()->setCurrentIndex(1);
    EXPECT_TRUE(search->text().isEmpty());
    panel.findChild<QToolButton*>("create-custom-type")->click();
    ASSERT_EQ(project.customStructs().size(), 1u);
    EXPECT_EQ(project.customEvents().size(), 1u);

    // A struct field without a name shows its id.
    CustomStructPtr def = project.customStructs().begin()->second;
    const QString fieldId = def->fields().front().id;
    // A field renamed to "" is shown in its row by its id.
    def->editFieldName(fieldId, "");
    QStringList fieldNames;
    for (auto* row : childrenNamed<FieldRow>(&panel, "field-row"))
        if (!row->isHidden() && row->isVisibleTo(&panel)) fieldNames << row->name->text();
    EXPECT_EQ(fieldNames, QStringList({fieldId}));
}

// A struct some type still names is not deleted (the file would not read back without it)
// and the panel says who uses it; once nothing does, it goes, and the file reads back.
TEST_F(PanelsTest, AStructStillInUseIsKeptAndItsUsersAreNamed) {
    QString told;
    // Messages for the user arrive through history().tell; capturing it lets the test read the
    // refusal.
    context.history().tell = [&](const QString& text) { told = text; };
    int64_t pointId = 0;
    {
        // All set-up edits share one change: Point, a Line whose first field is List<Point> named
        // Points, and a variable Origin of Option<Point>, so Point is used both by a variable and
        // inside another struct.
        auto change = project.change();
        CustomStruct& point = project.createCustomStruct();
        point.rename("Point");
        pointId = point.id();
        CustomStruct& line = project.createCustomStruct();
        line.rename("Line");
        TypePtr pointType = std::make_shared<StructType>(project.customStruct(pointId));
        line.editFieldType(line.fields().front().id, std::make_shared<ListType>(pointType));
        line.editFieldName(line.fields().front().id, "Points");
        TypePtr optional = std::make_shared<OptionType>(pointType);
        project.createVariable("Origin", optional, optional->defaultValue());
    }
    CustomTypesPanel panel(context);
    // Structs live on the second tab.
    panel.findChild<QTabBar*>()->setCurrentIndex(1);
    // Clicks delete on the card whose label reads "Point"; the return ends the search at the first
    // match, so ADD_FAILURE fires only when no card matches.
    auto deletePoint = [&] {
        for (auto* card : childrenNamed<CustomTypeCard>(&panel, "custom-type-card"))
            if (card->findChild<InlineEditableLabel*>()->text() == "Point")
                return card->findChild<QToolButton*>("delete")->click();
        ADD_FAILURE() << "no card for Point";
    };
    deletePoint();
    EXPECT_TRUE(project.customStruct(pointId)) << "deleted while in use";
    // The message names every user, the variable and the field with its struct, and the struct is
    // left in place.
    EXPECT_EQ(told.toStdString(), "\"Point\" is used by the variable Origin, the field Points "
                                  "of Line: give those another type before deleting it");

    {
        // Removing Origin and Line in one change leaves Point unused, so the second delete goes
        // through.
        auto change = project.change();
        project.removeVariable(project.variables().front()->id());
        project.deleteCustomStruct(std::prev(project.customStructs().end())->first); // Line
    }
    deletePoint();
    EXPECT_FALSE(project.customStruct(pointId));
    // Writing the project to JSON and reading it back must not throw once Point is gone.
    EXPECT_NO_THROW(
        readProjectText(core, QByteArray::fromStdString(writeJson(writeProject(project)))));
}

TEST_F(PanelsTest, PlusSaysWhyThereIsNoResourceTypeToAdd) {
    ResourcesPanel panel(context);
    show(panel);
    auto* plus = panel.findChild<QToolButton*>("create-resource");
    // With no package registered there is no resource type, so the pop-up holds just the one line
    // saying why.
    plus->click();
    EXPECT_EQ(lattiscope::testing::popupLabels(plus),
              QStringList({"No resource types: connect a service first"}));
}

namespace {

struct ResourcesTest : PanelsTest {
    // The type's source callback captures this and returns this vector, so the sources come from
    // the fixture each time they are asked for.
    std::vector<ResourceSource> accounts{{"a", "Alice", Value(1)}, {"b", "Bob", Value(2)}};
    std::shared_ptr<ResourceType> accountType;

    ResourcesTest() {
        // The package factory stores the resource type in accountType, so tests can create
        // resources of it directly.
        core.registerPackage([this](Core&) {
            auto package = std::make_unique<Package>("Accounts");
            accountType = ResourceType::fromSources("Account", [this] { return accounts; });
            package->registerResourceType(accountType);
            return package;
        });
    }
};

} // namespace

TEST_F(ResourcesTest, PlusCreatesAnItemAndDeletingTheLastItemRemovesTheEntry) {
    ResourcesPanel panel(context);
    show(panel);
    auto* plus = panel.findChild<QToolButton*>("create-resource");
    plus->click();
    // The pop-up lists the package's name, then its resource type.
    EXPECT_EQ(lattiscope::testing::popupLabels(plus), QStringList({"Accounts", "Account"}));
    // Choosing the type creates a resource entry holding one item named "New Resource".
    choosePopupEntry(plus, "Account");
    ASSERT_EQ(project.resources().size(), 1u);
    EXPECT_EQ(project.resources().front().second.items.front().name, "New Resource");

    auto* entry = childNamed<ResourceEntryCard>(&panel, "resource-entry");
    ASSERT_NE(entry, nullptr);
    // Deleting the entry's only item removes the entry from the project at once, while its card
    // goes by deferred deletion, hence the flush.
    entry->findChild<QToolButton*>("delete")->click();
    EXPECT_TRUE(project.resources().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(childrenNamed<ResourceEntryCard>(&panel, "resource-entry").empty());
}

TEST_F(ResourcesTest, SourceAndDefaultDropDownsWriteTheEntry) {
    int64_t first = project.createResource(accountType, "Main").id;
    int64_t second = project.createResource(accountType, "Spare").id;
    ResourcesPanel panel(context);
    show(panel);
    auto* entry = childNamed<ResourceEntryCard>(&panel, "resource-entry");
    auto* defaultDropDown = childNamed<DropDown>(entry, "default");
    // The default drop-down starts on the first item created, "Main"; choosing "Spare" writes
    // second's id as the entry's default.
    EXPECT_EQ(defaultDropDown->shownText(), "Main");
    defaultDropDown->open();
    choosePopupEntry(defaultDropDown, "Spare");
    EXPECT_EQ(project.resources().front().second.defaultId, second);

    auto* source = childrenNamed<DropDown>(entry, "source").front();
    // The first item's source starts on the first account, Alice; choosing Bob writes sourceId "b"
    // and keeps the item's id.
    EXPECT_EQ(source->shownText(), "Alice");
    source->open();
    choosePopupEntry(source, "Bob");
    EXPECT_EQ(project.resources().front().second.items.front().sourceId, "b");
    EXPECT_EQ(project.resources().front().second.items.front().id, first);

    // The search hides items by name, and entries left without any.
    panel.findChild<QLineEdit*>("search")->setText("nothing");
    // Items whose names do not match are hidden, and an entry left with none loses its card by
    // deferred deletion, flushed before counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(childrenNamed<ResourceEntryCard>(&panel, "resource-entry").empty());
}

// Every edit made in the panels is an undo step: undoing them all gives the project back as it
// was, and redoing them all gives it as they left it.
TEST_F(ResourcesTest, PanelEditsUndoAndRedoInTurn) {
    // Writes the project as JSON without its id counters, so the comparison covers content alone.
    auto snapshot = [&] {
        auto document = writeProject(project);
        for (const char* counter :
             {"counter", "graphIdCounter", "customEventIdCounter", "customTypeIdCounter"})
            document.erase(counter);
        return writeJson(document);
    };
    createGraph("Main");
    // start is taken after createGraph, which edits the project directly rather than through a
    // panel.
    const std::string start = snapshot();

    VariablesPanel variables(context, std::nullopt);
    show(variables);
    variables.findChild<QToolButton*>("create-variable")->click();
    auto* picker = childNamed<TypePicker>(onlyCard(variables), "type-picker");
    picker->openChoices(0);
    choosePopupEntry(picker, "Int");
    CustomTypesPanel types(context);
    types.findChild<QToolButton*>("create-custom-type")->click();
    childNamed<CustomTypeCard>(&types, "custom-type-card")
        ->findChild<QToolButton*>("add-field")
        ->click();
    ResourcesPanel resources(context);
    show(resources);
    auto* plus = resources.findChild<QToolButton*>("create-resource");
    plus->click();
    choosePopupEntry(plus, "Account");
    GraphListPanel graphs(context);
    graphs.findChild<QToolButton*>("create-graph")->click();
    const std::string end = snapshot();
    // Six steps in all: create variable, change its type to Int, create custom type, add field,
    // create resource, create graph.
    EXPECT_EQ(context.history().stack().count(), 6);

    // Undoing until nothing is left must give start back; redoing all six must then give end.
    while (context.history().canUndo())
        context.history().undo();
    EXPECT_EQ(snapshot(), start);
    lattiscope::testing::expectConsistent(project);
    while (context.history().canRedo())
        context.history().redo();
    EXPECT_EQ(snapshot(), end);
    lattiscope::testing::expectConsistent(project);
}
