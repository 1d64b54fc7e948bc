/*
 * Tests the editor's selection panels: the property drop-downs a node offers for resource and
 * source choices, the resource warnings and the fix they offer, the comment box tint picker, the
 * node info panel and the connections dialog. A fixture registers one package whose schemas cover
 * each property kind and builds a graph and editor context on a temporary store. Each test creates
 * nodes or boxes in that graph, builds a panel on them by id, finds its widgets by object name and
 * drives them through `onChoose` or `click`. It then checks node state, project resources, the
 * store and undo history, which all tests reach through `context`.
 */
#include "EventLoop.h"
#include "core/engine/Core.h"
#include "core/file/ProjectRestore.h"
#include "core/graph/Project.h"
#include "core/graph/Resource.h"
#include "core/schemas/Package.h"
#include "core/services/KeyValueStore.h"
#include "editor/context/EditorContext.h"
#include "editor/context/InterfaceState.h"
#include "editor/interaction/ResourceWarnings.h"
#include "editor/panels/DropDown.h"
#include "editor/selection/CommentBoxInfoPanel.h"
#include "editor/selection/NodeInfoPanel.h"
#include "editor/selection/NodePropertiesPanel.h"
#include "editor/selection/TintPicker.h"
#include "editor/settings/ConnectionsDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::editor;

namespace {

// Builds a base schema with the given properties; its `createIO` returns an empty `std::any`, so
// the nodes need no I/O to exist.
NodeSchema schemaWith(QString name, std::vector<PropertyDecl> properties) {
    NodeSchema s;
    s.name = std::move(name);
    s.kind = SchemaKind::Base;
    s.properties = std::move(properties);
    s.createIO = [](IOContext&) { return std::any(); };
    return s;
}

// A package whose nodes have properties of each kind, and one without any.
struct SelectionPanelsTest : ::testing::Test {
    // Items of this type hold a string and are made by the tests themselves with `createResource`,
    // so it has no connections to offer.
    std::shared_ptr<ResourceType> account = ResourceType::ofType("Account", stringType());
    // The connections a package offers, as its resource type sees them now.
    std::vector<ResourceSource> sources;
    // The lambda reads `sources` at each call, so a test that reassigns `sources` changes the
    // connections the type sees without registering anything again.
    std::shared_ptr<ResourceType> instance =
        ResourceType::fromSources("Instance", [this] { return sources; });
    // Members are built in declaration order: `dir` must exist before `store` takes its path, and
    // `instance` and `account` before the package lambda below uses them.
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    Core core;
    // The package holds Plain with no properties, Needy with one resource choice, and Choosy with
    // two source choices around a resource choice.
    Package& package = core.registerPackage([this](Core&) {
        auto p = std::make_unique<Package>("Props");
        p->createSchema(schemaWith("Plain", {}));
        p->createSchema(
            schemaWith("Needy", {PropertyDecl::resourceChoice("instance", "Instance", instance)}));
        p->createSchema(schemaWith(
            "Choosy", {PropertyDecl::sourceChoice("scene", "Scene",
                                                  [](const Node&) {
                                                      // Scene options use text ids, so a stored text
                                                      // either matches one or none.
                                                      return std::vector<SourceOption>{
                                                          {QString("a"), "Scene A"},
                                                          {QString("b"), "Scene B"}};
                                                  }),
                       PropertyDecl::resourceChoice("account", "Account", account),
                       PropertyDecl::sourceChoice("take", "Take", [](const Node&) {
                           // Take options use integer ids, to test that a number stored as text
                           // still matches.
                           return std::vector<SourceOption>{{Value(int64_t(1)), "Take 1"},
                                                            {Value(int64_t(2)), "Take 2"}};
                       })}));
        return p;
    });
    Graph& graph = core.project().createGraph();
    // The context is given the store, which the tint test reads for the debounced project save.
    EditorContext context{core, &store};

    // `findChild` yields null when no widget has that name; the tests call through the result
    // unchecked, so a renamed drop-down fails as a crash rather than an assertion.
    DropDown* dropDown(QWidget& panel, const QString& property) {
        return panel.findChild<DropDown*>("property-" + property);
    }
};

} // namespace

// A schema without properties gets exactly one label and no drop-downs.
TEST_F(SelectionPanelsTest, NodesWithoutPropertiesSaySo) {
    Node* node = graph.createNode(*package.schema("Plain"), {0, 0});
    NodePropertiesPanel panel(context, graph, node->id());
    auto labels = panel.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), "Node has no properties");
}

TEST_F(SelectionPanelsTest, ResourceChoicesOfferTheDefaultFirst) {
    Node* node = graph.createNode(*package.schema("Choosy"), {0, 0});
    {
        // Scoped so this panel, built before any Account item exists, is gone before the second
        // panel is made.
        NodePropertiesPanel panel(context, graph, node->id());
        EXPECT_EQ(dropDown(panel, "account")->shownText(), "No value"); // no entry: no options
    }
    int64_t main;
    {
        // The item is made while a change object is alive, ending with the scope before the panel
        // is built.
        auto change = core.project().change();
        main = core.project().createResource(account, "Main").id;
    }
    // Index 0 is always the default entry, labelled with the item it currently resolves to, and
    // the items follow from index 1.
    EXPECT_EQ(resourceChoices(core.project(), *account).labels,
              (QStringList{"Default (Main)", "Main"}));
    NodePropertiesPanel panel(context, graph, node->id());
    EXPECT_EQ(dropDown(panel, "account")->shownText(), "Default (Main)");

    // Index 1 stores the item's id, so the node no longer follows the default; index 0 would keep
    // the default.
    dropDown(panel, "account")->onChoose(1); // the item itself
    const PropertyValue* stored = node->state().properties.find("account");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, PropertyValue(Value(main)));
    EXPECT_EQ(dropDown(panel, "account")->shownText(), "Main");
    // Undo alone restores "Default (Main)", so the panel follows history without being rebuilt.
    context.history().undo();
    EXPECT_EQ(dropDown(panel, "account")->shownText(), "Default (Main)");

    // A default naming no item reads "No Items Available".
    core.project().setResourceDefault(*account, 999);
    EXPECT_EQ(resourceChoices(core.project(), *account).labels.front(), "No Items Available");
}

TEST_F(SelectionPanelsTest, SourceChoicesShowTheStoredOptionOrNone) {
    Node* node = graph.createNode(*package.schema("Choosy"), {0, 0});
    // "gone" matches no option id, so the drop-down shows "No value" rather than an option.
    node->setProperty("scene", Value(QString("gone")));
    NodePropertiesPanel panel(context, graph, node->id());
    EXPECT_EQ(dropDown(panel, "scene")->shownText(), "No value");
    // Index 1 is "Scene B", stored as its id "b".
    dropDown(panel, "scene")->onChoose(1);
    EXPECT_EQ(*node->state().properties.find("scene"), PropertyValue(Value(QString("b"))));
    EXPECT_EQ(dropDown(panel, "scene")->shownText(), "Scene B");
}

TEST_F(SelectionPanelsTest, NumericSourceIdsMatchTheirTextAndAreStoredAsNumbers) {
    Node* node = graph.createNode(*package.schema("Choosy"), {0, 0});
    // The text "2" matches the option whose id is the integer 2.
    node->setProperty("take", Value(QString("2"))); // as older files hold it
    NodePropertiesPanel panel(context, graph, node->id());
    EXPECT_EQ(dropDown(panel, "take")->shownText(), "Take 2");
    // Choosing stores the option's id as an integer, 1, not as the text "1".
    dropDown(panel, "take")->onChoose(0);
    EXPECT_EQ(*node->state().properties.find("take"), PropertyValue(Value(int64_t(1))));
    EXPECT_EQ(dropDown(panel, "take")->shownText(), "Take 1");
}

// A resource property that gives its node nothing says why, and offers the connection to
// use when there is exactly one.
TEST_F(SelectionPanelsTest, ResourceWarningsSayWhyAndOfferTheOneConnection) {
    // Fields are the connection id, its label and the value a chosen item gives its node, as the
    // fix test below shows.
    const ResourceSource studio{"ws://studio", "Studio", QString("studio")};
    const ResourceSource stage{"ws://stage", "Stage", QString("stage")};
    Node* needy = graph.createNode(*package.schema("Needy"), {0, 0});
    Node* choosy = graph.createNode(*package.schema("Choosy"), {0, 100});
    using Fix = ResourceWarning::Fix;
    // `itemSource` is the source id given to an item named "Old" before the warnings are read;
    // `expected` is the exact warning list for the Needy node.
    struct Case {
        const char* what;
        std::vector<ResourceSource> sources;
        std::optional<QString> itemSource; // an item made first, naming that source
        std::vector<ResourceWarning> expected;
    } cases[] = {
        {"no connection", {}, std::nullopt, {{"instance", "No Instance chosen", std::nullopt}}},
        {"one connection",
         {studio},
         std::nullopt,
         {{"instance", "No Instance chosen", Fix{"ws://studio", "Studio"}}}},
        {"two connections",
         {studio, stage},
         std::nullopt,
         {{"instance", "No Instance chosen", {}}}},
        {"the chosen connection gone",
         {stage},
         QString("ws://studio"),
         {{"instance", "Instance \"Old\" is not available", Fix{"ws://stage", "Stage"}}}},
        {"the chosen connection there", {studio}, QString("ws://studio"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sources = c.sources;
        // Resources are emptied before each case so an item from an earlier case cannot satisfy a
        // later one.
        ProjectRestore(core.project()).replaceResources({});
        if (c.itemSource) {
            auto change = core.project().change();
            core.project().createResource(instance, "Old").sourceId = c.itemSource;
        }
        // Only Needy is checked per case; its single property is the Instance choice.
        EXPECT_EQ(resourceWarnings(core.project(), *needy), c.expected);
    }
    // A resource holding a value has no connection to offer.
    EXPECT_EQ(resourceWarnings(core.project(), *choosy),
              (std::vector<ResourceWarning>{{"account", "No Account chosen", std::nullopt}}));
}

// The offered fix makes the resource for the connection, makes it the default and chooses it,
// as one undo step; another node's fix chooses the same resource.
TEST_F(SelectionPanelsTest, TheResourceFixMakesAndChoosesTheResourceInOneStep) {
    // Exactly one connection, so the panel offers a fix.
    sources = {{"ws://studio", "Studio", QString("studio")}};
    Node* first = graph.createNode(*package.schema("Needy"), {0, 0});
    Node* second = graph.createNode(*package.schema("Needy"), {0, 100});
    // 999 names no item, so this node warns even though it holds a value.
    second->setProperty("instance", Value(int64_t(999))); // an item deleted since
    NodePropertiesPanel panel(context, graph, first->id());
    // The fix button is named "fix-" plus the property and labelled with the connection's label.
    auto* fix = panel.findChild<QPushButton*>("fix-instance");
    ASSERT_TRUE(fix && fix->isVisibleTo(&panel));
    EXPECT_EQ(fix->text(), "Use Studio");

    // One click makes the Studio item, makes it the default and stores the connection's value,
    // wrapped as an option, on the first node.
    fix->click();
    const ResourceEntry* entry = core.project().resourceEntry(*instance);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->items.size(), 1u);
    EXPECT_EQ(entry->items[0].name, "Studio");
    EXPECT_EQ(entry->items[0].sourceId, QString("ws://studio"));
    EXPECT_EQ(entry->defaultId, entry->items[0].id);
    const Value studio(Option<Value>::some(QString("studio")));
    EXPECT_EQ(first->getProperty("instance"), studio);
    EXPECT_FALSE(fix->isVisibleTo(&panel));
    EXPECT_EQ(dropDown(panel, "instance")->shownText(), "Default (Studio)");

    std::vector<ResourceWarning> left = resourceWarnings(core.project(), *second);
    ASSERT_EQ(left.size(), 1u);
    // The second node's fix finds the item already there and chooses it, so the count stays at
    // one.
    applyResourceFix(context, graph, second->id(), left[0]);
    EXPECT_EQ(core.project().resourceEntry(*instance)->items.size(), 1u);
    EXPECT_EQ(second->getProperty("instance"), studio);

    // Undo and redo rebuild the graph's nodes: they are found again by id.
    const int64_t firstId = first->id(), secondId = second->id();
    context.history().undo(); // the second node's choice comes back with its step
    EXPECT_EQ(*graph.node(secondId)->state().properties.find("instance"),
              PropertyValue(Value(int64_t(999))));
    // The second undo removes the entry altogether, so item, default and choice were one step; the
    // fix shows again.
    context.history().undo();
    EXPECT_FALSE(core.project().resourceEntry(*instance));
    EXPECT_TRUE(fix->isVisibleTo(&panel));
    context.history().redo();
    EXPECT_TRUE(resourceWarnings(core.project(), *graph.node(firstId)).empty());
}

TEST_F(SelectionPanelsTest, TintAppliesAtOnceAndSavesAfterThePicksStop) {
    int64_t box = graph.createCommentBox({0, 0}, {100, 100}, "Box").id;
    CommentBoxInfoPanel panel(context, graph, box);
    // Three picks in a row; only the last, swatch 8, should stay applied and checked.
    for (size_t swatch : {2, 5, 8})
        panel.picker()->swatch(swatch)->click();
    EXPECT_EQ(graph.commentBox(box)->tint, "#3b82f6"); // "#" and six hexadecimal digits
    EXPECT_TRUE(panel.picker()->swatch(8)->isChecked());
    EXPECT_FALSE(panel.picker()->swatch(2)->isChecked());
    // Applying a pick does not save at once: the save waits for the picks to stop.
    EXPECT_FALSE(store.get("project")); // not yet: the save waits for the picks to stop
    // `waitFor` gives the delayed save time to run; the test fails if the project is never stored.
    ASSERT_TRUE(lattiscope::testing::waitFor([&] { return store.get("project").has_value(); }));
    EXPECT_TRUE(store.get("project")->contains("#3b82f6"));
    context.history().undo(); // the picks were one step
    // One undo goes back past all three picks to "#FFF", the tint the box started with.
    EXPECT_EQ(graph.commentBox(box)->tint, "#FFF");
    EXPECT_TRUE(panel.picker()->swatch(0)->isChecked()) << "the undone tint is not shown";
}

// The picker fits the narrowest sidebar section without scrolling; "Custom..." opens the full
// colour dialog as a window of its own, whose choice is stored as any pick, and whose Cancel
// changes nothing.
TEST_F(SelectionPanelsTest, TheTintPickerFitsTheSidebarAndOffersACustomColour) {
    int64_t box = graph.createCommentBox({0, 0}, {100, 100}, "Box").id;
    CommentBoxInfoPanel panel(context, graph, box);
    // The panel must fit the narrowest sidebar and shortest section these constants define.
    EXPECT_LE(panel.minimumSizeHint().width(), kMinSidebarWidth);
    EXPECT_LE(panel.sizeHint().height(), kMinSectionHeight);

    struct Case {
        bool accept;
        const char* tint;
    } cases[] = {{true, "#12ab34"}, {false, "#12ab34"}};
    for (const Case& c : cases) {
        bool opened = false;
        // The dialog runs modally inside `click`, which blocks; a zero-delay timer queued first
        // fires inside the dialog's loop and drives it from there.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<QColorDialog*>(QApplication::activeModalWidget());
            // `isWindow` checks the dialog is its own window, not embedded in the panel.
            opened = dialog && dialog->isWindow();
            if (!dialog) return;
            dialog->setCurrentColor(c.accept ? QColor(0x12, 0xab, 0x34) : QColor(Qt::red));
            c.accept ? dialog->accept() : dialog->reject();
        });
        panel.picker()->customButton()->click();
        EXPECT_TRUE(opened);
        EXPECT_EQ(graph.commentBox(box)->tint, c.tint) << (c.accept ? "accepted" : "cancelled");
    }
}

TEST_F(SelectionPanelsTest, NodeInfoFollowsItsNodeOnlyAndSurvivesItsDeletion) {
    Node* shown = graph.createNode(*package.schema("Plain"), {});
    Node* other = graph.createNode(*package.schema("Plain"), {200, 0});
    NodeInfoPanel panel(context, graph, shown->id());
    // The node's name is the second label the panel holds.
    auto name = [&] { return panel.findChildren<QLabel*>()[1]->text(); };
    ASSERT_EQ(name(), "Plain");

    // An edit of another node leaves the panel as it is, even when this node changed
    // without a word.
    shown->state().name = "Unseen";
    {
        auto change = core.project().change();
        other->setName("Other");
    }
    // The panel rereads a node only when that node is edited, so the silent "Unseen" stays hidden
    // after editing the other node.
    EXPECT_EQ(name(), "Plain");
    {
        auto change = core.project().change();
        shown->setName("Renamed");
    }
    EXPECT_EQ(name(), "Renamed");
    // After deletion the panel keeps the last name it showed rather than clearing or failing.
    graph.deleteNode(shown->id());
    EXPECT_EQ(name(), "Renamed");
}

TEST(ConnectionsDialogTest, ListsPackagesWithPanelsAndShowsFailures) {
    Core core;
    PanelRegistry panels;
    // Zeta and Alpha get label panels, Broken a panel whose factory throws, Quiet none.
    for (const char* name : {"Zeta", "Alpha", "Broken", "Quiet"}) {
        core.registerPackage([name](Core&) { return std::make_unique<Package>(name); });
        QString n = name;
        if (n == "Broken")
            panels.add(n, [](Package&, QWidget*) -> QWidget* { throw Error("no device found"); });
        else if (n != "Quiet")
            panels.add(n, [](Package& p, QWidget*) -> QWidget* {
                return new QLabel(p.name() + " settings");
            });
    }
    ConnectionsDialog dialog(core, panels);
    QStringList names;
    for (int i = 0; i < dialog.packageList()->count(); ++i)
        names << dialog.packageList()->item(i)->text();
    // Quiet is left out for having no panel; the rest are sorted by name, not by registration
    // order.
    EXPECT_EQ(names, (QStringList{"Alpha", "Broken", "Zeta"})); // locale order, panels only
    EXPECT_EQ(qobject_cast<QLabel*>(dialog.shownArea())->text(), "Alpha settings");

    // Index 1 is Broken: its factory's Error is shown as two labels instead of a panel.
    dialog.choose(1);
    QStringList texts;
    for (auto* label : dialog.shownArea()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_EQ(texts, (QStringList{"An error occurred:", "no device found"}));
    // After the failure, index 2 still builds Zeta's panel.
    dialog.choose(2); // still usable
    EXPECT_EQ(qobject_cast<QLabel*>(dialog.shownArea())->text(), "Zeta settings");

    Core empty;
    // The registry has panels for these names, but a core with no packages lists nothing.
    ConnectionsDialog none(empty, panels);
    EXPECT_EQ(none.packageList()->count(), 0);
}
