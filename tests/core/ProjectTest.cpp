/*
 * Tests the project model: counters and default names of new items, custom event and struct
 * fields, resource resolution through entries and current sources, modification notices for
 * variables including in-place changes deep inside held values, nodes rebuilding when project data
 * changes, and the change set reported when an edit settles. The fixture counts every modified
 * notice so tests can reset the count and check it after each step.
 */
#include "StubSchemas.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace lattiscope {
// Lets gtest print a ChangeSet in failure messages: item keys as graph:id pairs per kind, topics
// only as a count.
void PrintTo(const ChangeSet& c, std::ostream* os) {
    auto keys = [&](const char* name, const std::set<ChangeSet::ItemKey>& items) {
        *os << name << "{";
        for (const auto& [g, id] : items)
            *os << g << ":" << id << " ";
        *os << "} ";
    };
    keys("nodes", c.nodes);
    keys("boxes", c.boxes);
    keys("connections", c.connections);
    *os << "topics " << c.topics.size() << " graphs " << c.graphs;
}
} // namespace lattiscope

namespace {
struct ProjectTest : ::testing::Test {
    Project project;
    int modified = 0;
    // The subscription is a member declared after project, so it exists only while the project
    // does and counts every notice for the whole test.
    Subscription listening = project.modified().connect([this] { ++modified; });
};
} // namespace

TEST_F(ProjectTest, NewItemsTakeTheirCountersAndNames) {
    EXPECT_EQ(project.name, "New Project");
    Graph& g = project.createGraph();
    EXPECT_EQ(g.id(), 0);
    EXPECT_EQ(g.name(), "Graph 0");
    // An explicit name replaces the numbered default.
    EXPECT_EQ(project.createGraph({.id = std::nullopt, .name = "Main"}).name(), "Main");
    EXPECT_EQ(project.createCustomEvent().name(), "Event 0");
    EXPECT_EQ(project.createCustomStruct().name(), "Struct 0");

    // Variables and resource items draw from one counter.
    EXPECT_EQ(project.createVariable("V", stringType(), QString()), 0);
    auto type = ResourceType::ofType("Port", intType());
    EXPECT_EQ(project.createResource(type, "first").id, 1);
}

// A new event starts with one String field, "Field 0" with id 0, and a field counter of 1.
TEST_F(ProjectTest, CustomEventFields) {
    CustomEvent& e = project.createCustomEvent();
    ASSERT_EQ(e.fields().size(), 1u);
    EXPECT_EQ(e.fields()[0].name, "Field 0");
    EXPECT_EQ(e.fields()[0].type->kind(), TypeKind::String);
    EXPECT_EQ(e.fieldIdCounter(), 1);
    e.createField();
    // Field 0 is deleted and field 1 retyped; editing unknown id 7 does nothing, so one Int field
    // with id 1 is left.
    e.deletePin(0);
    e.editFieldType(1, intType());
    e.editFieldName(7, "ignored");
    ASSERT_EQ(e.fields().size(), 1u);
    EXPECT_EQ(e.fields()[0].id, 1);
    EXPECT_EQ(e.fields()[0].type->kind(), TypeKind::Int);
}

TEST_F(ProjectTest, CustomStructFieldIdsNeverRepeat) {
    CustomStruct& s = project.createCustomStruct();
    // Field "0" already exists, so added fields get ids 1, 2 and then 3 even after removing "1":
    // ids are never reused, and names follow ids.
    EXPECT_EQ(s.addField(), 1);
    EXPECT_EQ(s.addField(), 2);
    s.removeField("1");
    EXPECT_EQ(s.addField(), 3);
    std::vector<QString> ids;
    for (const auto& f : s.fields())
        ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<QString>{"0", "2", "3"}));
    EXPECT_EQ(s.fields().back().name, "Field 3");

    // Usable wherever a struct type is, and found again through its stored reference.
    TypePtr type = structOf(project.customStruct(s.id()));
    EXPECT_EQ(type->defaultValue().toRecord().fields().size(), 3u);
    // The serialized reference is resolved through the project's type lookup back to an equal
    // struct type.
    EXPECT_TRUE(deserializeType(type->serialize(), project.getType())->eq(*type));
}

TEST_F(ProjectTest, ResourcesResolveThroughTheirEntryAndCurrentSources) {
    std::vector<ResourceSource> accounts = {{"a", "Alice", Value(QString("alice-token"))},
                                            {"b", "Bob", Value(QString("bob-token"))}};
    auto type = ResourceType::fromSources("Account", [&] { return accounts; });
    PropertyValue useDefault = UseDefault{};
    // UseDefault resolves to nothing while the type has no entry in the project.
    EXPECT_TRUE(project.resolveResource(*type, useDefault).isNone()) << "no entry yet";

    ResourceItem& first = project.createResource(type, "main");
    // The first item takes the first current source; the second one is pointed at "b" by hand.
    EXPECT_EQ(first.sourceId, std::optional<QString>("a"));
    int64_t firstId = first.id;
    ResourceItem& second = project.createResource(type, "alt");
    second.sourceId = "b";
    int64_t secondId = second.id;
    // UseDefault resolves through the default item, the first one created, to its source's value.
    EXPECT_EQ(project.resolveResource(*type, useDefault).unwrap().toStringValue(), "alice-token");
    EXPECT_EQ(project.resolveResource(*type, Value(secondId)).unwrap().toStringValue(),
              "bob-token");

    accounts.pop_back(); // Bob disconnected
    // The item still exists, but its source is no longer offered, so it resolves to nothing.
    EXPECT_TRUE(project.resolveResource(*type, Value(secondId)).isNone());

    project.deleteResource(*type, firstId); // the default now names no item
    EXPECT_TRUE(project.resolveResource(*type, useDefault).isNone());
    project.deleteResource(*type, secondId);
    // Deleting the type's last item removes the whole entry.
    EXPECT_EQ(project.resourceEntry(*type), nullptr) << "the last item takes the entry";
}

TEST_F(ProjectTest, VariablesReportValueTypeAndInPlaceChanges) {
    int64_t id = project.createVariable("List", listOf(intType()), ListValue::create());
    Variable* v = project.variable(id);
    modified = 0;
    // The variable watches the list it holds, so a push into it counts as one change.
    v->value().toList()->push(int64_t(1));
    EXPECT_EQ(modified, 1) << "an in-place change of the held list";

    ListRef old = v->value().toList();
    project.setVariableValue(id, ListValue::create());
    EXPECT_EQ(modified, 2);
    old->push(int64_t(2));
    // Replacing the value stops the old list from being watched, so pushing into it counts
    // nothing.
    EXPECT_EQ(modified, 2) << "a list no longer held is not watched";

    auto point = std::make_shared<Struct>(
        "Point", TypeSource::fromPackage("P"),
        StructBuilder().field("x", "X", intType()).field("y", "Y", floatType()).build());
    TypePtr type = structOf(point);
    // A type change counts once and brings the value of the new type, here a Point record of
    // zeros.
    v->setType(type, type->defaultValue());
    EXPECT_EQ(modified, 3);
    EXPECT_EQ(v->value().toRecord(), (Record{{"x", int64_t(0)}, {"y", 0.0}}));

    // Unknown ids are ignored and raise no notice.
    project.setVariableValue(99, int64_t(1)); // unknown ids do nothing
    project.removeVariable(99);
    project.removeVariable(id);
    EXPECT_EQ(project.variable(id), nullptr);
}

// Each step changes the value in place somewhere below the variable, or (when `counts` is
// false) changes a list the variable no longer holds.
TEST_F(ProjectTest, InPlaceChangesAtAnyDepthAreReported) {
    auto point = std::make_shared<Struct>(
        "Tagged", TypeSource::fromPackage("P"),
        StructBuilder().field("tags", "Tags", listOf(stringType())).build());
    // A list of maps of lists of records that each hold a list, so changes are tracked four
    // containers deep.
    TypePtr type = listOf(mapOf(listOf(structOf(point))));
    auto tags = ListValue::create();
    auto records = ListValue::create({Value(Record{{"tags", tags}})});
    auto byName = MapValue::create();
    byName->set("a", records);
    auto outer = ListValue::create({Value(byName)});
    int64_t id = project.createVariable("Deep", type, outer);
    ListRef laterTags = ListValue::create();

    struct Step {
        const char* what;
        std::function<void()> change;
        bool counts;
    } steps[] = {
        {"push into the innermost list", [&] { tags->push(QString("x")); }, true},
        {"set in the map", [&] { byName->set("b", ListValue::create()); }, true},
        {"push a record into a list inside the map",
         [&] {
             // The record pushed here holds laterTags, which the next step changes, so values
             // added later are watched as well.
             byName->find("b")->toList()->push(Record{{"tags", laterTags}});
         },
         true},
        {"push into the record's list pushed before", [&] { laterTags->push(QString("y")); }, true},
        {"push a map into the outer list", [&] { outer->push(MapValue::create()); }, true},
        {"remove the map", [&] { outer->removeAt(0); }, true},
        {"push into a list of the removed map", [&] { tags->push(QString("z")); }, false},
    };
    for (const auto& step : steps) {
        modified = 0;
        step.change();
        EXPECT_EQ(modified, step.counts ? 1 : 0) << step.what;
    }
    project.removeVariable(id);
    modified = 0;
    outer->push(MapValue::create());
    // Removing the variable stops the notices from every container it held.
    EXPECT_EQ(modified, 0) << "a removed variable watches nothing";
}

TEST_F(ProjectTest, NodesReadingProjectDataRebuildWhenItChanges) {
    // A node with one input typed by project variable 0, as a variable's getter would be.
    NodeSchema getter = makeSchema("Get", [](IOContext& ctx) {
        // The dependency on every project variable makes the node rebuild whenever any of them
        // changes; without a variable 0 it has no output.
        ctx.dependOn({DataTopic::Kind::ProjectVariables, DataTopic::kAny});
        if (Variable* v = ctx.project().variable(0))
            ctx.io().dataOutput("value", v->type(), v->name());
        return std::any();
    });
    Graph& g = project.createGraph();
    Node* node = g.createNode(getter, {0, 0});
    EXPECT_TRUE(node->state().outputs.empty());

    project.createVariable("Count", intType(), int64_t(0));
    ASSERT_EQ(node->state().outputs.size(), 1u);
    Pin* pin = node->output("value");
    project.variable(0)->rename("Total");
    // A rename keeps the same pin and only updates its name.
    EXPECT_EQ(node->output("value"), pin);
    EXPECT_EQ(pin->name(), "Total");

    project.variable(0)->setType(stringType(), QString());
    // A type change makes the rebuild replace the pin instead of keeping it.
    EXPECT_NE(node->output("value"), pin) << "a new type makes a new pin";
    project.removeVariable(0);
    EXPECT_TRUE(node->state().outputs.empty());
}

TEST_F(ProjectTest, SourcePropertiesOnlyReturnOfferedChoices) {
    QStringList offered{"one", "two"};
    NodeSchema chooser = makeSchema("Choose", [](IOContext&) { return std::any(); },
                                    {PropertyDecl::sourceChoice("pick", "Pick", [&](const Node&) {
                                        std::vector<SourceOption> out;
                                        for (const auto& o : offered)
                                            out.push_back({o, o});
                                        return out;
                                    })});
    Node* node = project.createGraph().createNode(chooser, {0, 0});
    EXPECT_TRUE(node->getProperty("pick").isAbsent());
    node->setProperty("pick", Value(QString("two")));
    EXPECT_EQ(node->getProperty("pick").toStringValue(), "two");
    offered.removeLast();
    EXPECT_TRUE(node->getProperty("pick").isAbsent());
}

TEST_F(ProjectTest, CustomEnumReferencesFail) {
    boost::json::object ref{{"variant", "custom"}, {"id", 0}};
    // Looking up a custom enum always throws, while a custom struct that does not exist is just
    // none.
    EXPECT_THROW(project.getType().findEnum(ref), Error);
    EXPECT_TRUE(project.getType().findStruct(ref).isNone());
}

TEST_F(ProjectTest, EachEditSettlesWithExactlyWhatItTouched) {
    StubSchemas stubs;
    Graph& graph = project.createGraph();
    const int64_t g = graph.id();
    Node* a = graph.createNode(stubs.step, {0, 0});
    Node* b = graph.createNode(stubs.step, {200, 0});
    Node* c = graph.createNode(stubs.step, {400, 0});
    graph.connectPins(*a->output("out"), *b->input("in"));
    int64_t box = graph.createCommentBox({0, 0}, {50, 50}, "Box").id;
    const int64_t ia = a->id(), ib = b->id(), ic = c->id();

    std::vector<ChangeSet> heard;
    // The subscription is local, so only edits made in this test are collected.
    Subscription listening =
        project.settled().connect([&](const ChangeSet& changes) { heard.push_back(changes); });
    using Keys = std::set<ChangeSet::ItemKey>;
    const DataTopic projectVariables{DataTopic::Kind::ProjectVariables, DataTopic::kAny};
    struct Case {
        const char* label;
        std::function<void()> edit;
        ChangeSet expected;
    };
    const Case cases[] = {
        {"move a node",
         [&] {
             graph.node(ia)->setPosition({10, 10});
         },
         {.nodes = Keys{{g, ia}}}},
        {"rename and fold",
         [&] {
             graph.node(ib)->setName("B");
             graph.node(ib)->setFoldPins(true);
         },
         {.nodes = Keys{{g, ib}}}},
        {"a default value",
         [&] { pinAs<DataInput>(graph.node(ic)->input("in"))->setDefaultValue(Value(int64_t(3))); },
         {.nodes = Keys{{g, ic}}}},
        {"connect: both ends, the replaced source too",
         [&] { graph.connectPins(*graph.node(ic)->output("out"), *graph.node(ib)->input("in")); },
         {.connections = Keys{{g, ia}, {g, ib}, {g, ic}}}},
        {"disconnect",
         [&] { graph.disconnectPin(*graph.node(ib)->input("in")); },
         {.connections = Keys{{g, ib}, {g, ic}}}},
        {"edit a comment box",
         [&] { graph.editCommentBox(box)->text = "Renamed"; },
         {.boxes = Keys{{g, box}}}},
        {"a project variable",
         [&] { project.createVariable("V", intType(), Value(int64_t(1))); },
         {.topics = {projectVariables}}},
        {"rename the graph", [&] { graph.rename("Main"); }, {.graphs = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        heard.clear();
        {
            // Edits inside one change scope settle once, when the scope ends, so the two edits of
            // "rename and fold" give one change set.
            auto change = project.change();
            c.edit();
        }
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], c.expected);
    }

    // A deleted node is named with the nodes its connections went to.
    graph.connectPins(*graph.node(ia)->output("out"), *graph.node(ib)->input("in"));
    heard.clear();
    // Deleting outside a change scope still settles once, and it names both the node and the node
    // its connection went to.
    graph.deleteNode(ia);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].nodes, (Keys{{g, ia}}));
    EXPECT_EQ(heard[0].connections, (Keys{{g, ia}, {g, ib}}));
}

// A package's resource type announces its own changes: the core's current project hears them,
// a project loaded after the package too.
TEST(ResourceAnnouncementTest, TheCoresCurrentProjectHearsAResourceTypesChanges) {
    Core core;
    auto type = ResourceType::fromSources("Instance", [] { return std::vector<ResourceSource>{}; });
    core.registerPackage([&](Core&) {
        auto package = std::make_unique<Package>("Instances");
        package->registerResourceType(type);
        return package;
    });
    // Each call connects to whatever project the core holds at that moment, so after load it
    // listens to the new project.
    auto heard = [&] {
        bool resources = false;
        Subscription listening = core.project().settled().connect([&](const ChangeSet& change) {
            resources = change.touchesTopic(DataTopic::Kind::Resources);
        });
        // The type announces its own change, with no edit made through the project.
        type->announceChanged();
        return resources;
    };
    EXPECT_TRUE(heard());
    core.load(core.newProject());
    EXPECT_TRUE(heard()) << "the project loaded later";
}
