/*
 * Tests that projects are written to JSON and read back whole. The fixture registers a test
 * package through the core. Some of its schemas build pins that depend on wildcards or on how many
 * inputs are connected, and it also registers two resource types. Helpers write a project as text,
 * parse text back through the core, and turn a thrown Error into its message. The tests cover
 * identical bytes on a second save, defaults for absent members, errors that name the failing
 * member, nodes of absent packages kept as stored, dependent structures read in any order,
 * mistyped values that are repaired, and run policy encoding.
 */
#include "LogCapture.h"
#include "TestPackage.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/schemas/MissingSchema.h"
#include "core/values/JsonWriter.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Members initialize in declaration order, so rec, accounts, port and core all exist before the
// package lambda below runs and captures them.
struct ProjectFileTest : ::testing::Test {
    Recorder rec;
    // Offers a single source, id "a" named Alice holding "alice"; a resource item created for this
    // type takes it, which is why a default account property later resolves to "alice".
    std::shared_ptr<ResourceType> accounts = ResourceType::fromSources("Account", [] {
        return std::vector<ResourceSource>{{"a", "Alice", Value(QString("alice"))}};
    });
    // Holds plain int values, so a resource of this type carries its own value (4455 in the round
    // trip test).
    std::shared_ptr<ResourceType> port = ResourceType::ofType("Port", intType());
    Core core;
    // Registered through the core, so reads done with this core can find these schemas by package
    // and id.
    Package& test = core.registerPackage([this](Core&) {
        auto p = createTestPackage(rec);
        // An input that only exists once the wildcard resolved to a String.
        NodeSchema late = schemaOf("Late Input", SchemaKind::Pure, [](IOContext& ctx) {
            auto w = ctx.io().wildcard("T");
            auto* in = ctx.io().dataInput("in", wildcardOf(w));
            if (w->resolved().isSomeAnd(
                    [](const TypePtr& t) { return t->kind() == TypeKind::String; }))
                ctx.io().dataInput("extra", stringType());
            return std::any(in);
        });
        late.runNow = [](RunArgs&) {};
        p->createSchema(std::move(late));
        // Passes any value on: its output's type is whatever reaches its input.
        NodeSchema pass = schemaOf("Pass", SchemaKind::Pure, [](IOContext& ctx) {
            auto w = ctx.io().wildcard("T");
            ctx.io().dataInput("in", wildcardOf(w));
            return std::any(ctx.io().dataOutput("out", wildcardOf(w)));
        });
        pass.runNow = [](RunArgs&) {};
        p->createSchema(std::move(pass));
        // One input more than are connected, so its pins grow with its connections.
        NodeSchema grow = schemaOf("Grow", SchemaKind::Pure, [](IOContext& ctx) {
            // Asks for a rebuild whenever connections change, and counts the connected inputs of
            // the previous build. With in0 and in1 connected, connected is 2 and the loop makes
            // in0, in1 and in2.
            ctx.dependOnConnections();
            int connected = 0;
            if (const IOBuilder* before = ctx.io().previous())
                for (const auto& pin : before->inputs())
                    connected += pin->isConnected();
            for (int i = 0; i <= connected; ++i)
                ctx.io().dataInput("in" + QString::number(i), stringType());
            return std::any();
        });
        grow.runNow = [](RunArgs&) {};
        p->createSchema(std::move(grow));
        NodeSchema text = schemaOf("Text", SchemaKind::Pure, [](IOContext& ctx) {
            return std::any(ctx.io().dataOutput("out", stringType()));
        });
        text.runNow = [](RunArgs&) {};
        p->createSchema(std::move(text));
        // No IO builder; the node only carries one resource choice property over accounts.
        NodeSchema account = schemaOf("Account User", SchemaKind::Exec, nullptr);
        account.properties = {PropertyDecl::resourceChoice("account", "Account", accounts)};
        account.runNow = [](RunArgs&) {};
        p->createSchema(std::move(account));
        // Registered after the schemas that refer to them; the shown code does not depend on this
        // order.
        p->registerResourceType(accounts);
        p->registerResourceType(port);
        return p;
    });

    // Indented is the default because several tests search the saved text for exact indentation.
    std::string save(const Project& p, JsonStyle style = JsonStyle::Indented) {
        return writeJson(writeProject(p), style);
    }
    // Goes through the core so schemas and resource types registered there can be looked up while
    // reading.
    std::unique_ptr<Project> read(const std::string& text) {
        return readProjectText(core, QByteArray::fromStdString(text));
    }
    // Only Error is caught, so any other exception still fails the test; a successful read yields
    // the "no error" text, which callers compare against.
    QString readError(const std::string& text) {
        try {
            read(text);
        } catch (const Error& e) {
            return e.message();
        }
        return "no error";
    }
};

} // namespace

TEST_F(ProjectFileTest, AFullProjectRoundTripsToTheSameBytes) {
    Project& p = core.project();
    p.name = "Stream";
    CustomStruct& inner = p.createCustomStruct();
    CustomStruct& outer = p.createCustomStruct();
    // Field "0" of outer becomes the inner struct, so the saved file holds a custom struct that
    // refers to another.
    outer.editFieldType("0", structOf(p.customStruct(inner.id())));
    CustomEvent& raid = p.createCustomEvent();
    raid.createField();
    // A new event starts with field 0, so the added field has id 1.
    raid.editFieldType(1, listOf(intType()));
    p.createVariable("Scores", mapOf(floatType()), MapValue::create());
    p.createVariable("Outer", structOf(p.customStruct(outer.id())),
                     structOf(p.customStruct(outer.id()))->defaultValue());
    p.createResource(accounts, "Main account");
    p.createResource(port, "Port").value = int64_t(4455);

    // The graph carries a local variable, an event node wired to Record by exec and data, a folded
    // resource node and a comment box, so every graph member kind is saved.
    Graph& g = p.createGraph();
    g.createVariable("Count", intType(), int64_t(3));
    Node* event = g.createNode(*test.schema("On Test"), {10, 20.5});
    Node* record = g.createNode(*test.schema("Record"), {200, 20});
    Node* user = g.createNode(*test.schema("Account User"), {0, 300});
    user->setFoldPins(true);
    ASSERT_TRUE(g.connectPins(*event->output("exec"), *record->input("exec")));
    ASSERT_TRUE(g.connectPins(*event->output("value"), *record->input("value")));
    g.createCommentBox({-5, -5}, {400, 100}, "Raid alert", "#f80");

    std::string first = save(p);
    auto back = read(first);
    // A second save of the read project matching byte for byte shows that nothing was lost or
    // reordered.
    EXPECT_EQ(save(*back), first);
    EXPECT_EQ(back->name, "Stream");
    // The account property was never set, so it is stored as UseDefault, and reading it resolves
    // through the type's entry to Alice's "alice".
    ASSERT_TRUE(std::holds_alternative<UseDefault>(
        *back->graph(0)->node(user->id())->state().properties.find("account")));
    EXPECT_EQ(back->graph(0)
                  ->node(user->id())
                  ->getProperty("account")
                  .toOption()
                  .unwrap()
                  .toStringValue(),
              "alice");
    // At four spaces per level, 24 spaces are six levels and 28 are seven, which is where the
    // account property's members sit inside node properties.
    EXPECT_NE(first.find("\"account\": {\n" + std::string(28, ' ') + "\"default\": true\n" +
                         std::string(24, ' ') + "}"),
              std::string::npos)
        << "resource default marker, four-space indentation";
}

TEST_F(ProjectFileTest, MinimalAndOlderFormsReadWithDefaults) {
    // Node ids appear both as the string "7" and as the number 7, positions as an {x, y} object,
    // and the comment box has no id or tint; all must be accepted.
    auto p = read(R"({"graphs": [{"id": "3", "name": "Main", "nodeIdCounter": 9,
        "nodes": {"7": {"id": 7, "name": "Step", "position": {"x": 1, "y": 2},
                        "schema": {"package": "Test", "id": "Record"}, "defaultValues": {}}},
        "commentBoxes": [{"position": [0, 0], "size": {"x": 5, "y": 6}, "text": "t"}],
        "connections": [{"from": {"node": "7", "output": "exec"}, "to": {"node": 7, "input": "exec"}}]}],
        "graphIdCounter": 4})");
    // Absent members take their defaults: the project name, and zero for every counter except the
    // stored graph counter.
    EXPECT_EQ(p->name, "New Project");
    auto counters = p->counters();
    EXPECT_EQ(counters.graph, 4);
    EXPECT_EQ(counters.customEvent + counters.customType + counters.id, 0);
    Graph* g = p->graph(3);
    ASSERT_NE(g, nullptr);
    Node* node = g->node(7);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->state().position, QPointF(1, 2));
    ASSERT_EQ(g->commentBoxes().size(), 1u);
    const CommentBox& box = g->commentBoxes().begin()->second;
    // A box without an id draws the graph's next id (nodeIdCounter 9), which moves the counter to
    // 10.
    EXPECT_EQ(box.id, 9) << "the graph's next id";
    EXPECT_EQ(box.tint, "#FFF");
    EXPECT_EQ(g->idCounter(), 10);
    // Whatever form was read, positions are written back as two-element lists.
    EXPECT_NE(save(*p).find(R"("position": [
                        1,
                        2
                    ])"),
              std::string::npos)
        << "positions are written as lists";
}

// Each error names the path to the failing member, with array indexes and node keys, except lookup
// failures, which report only what was not found.
TEST_F(ProjectFileTest, ValidationNamesTheMemberThatFails) {
    struct Case {
        const char* document;
        const char* error;
    } cases[] = {
        {R"([])", "document: expected an object"},
        {R"({"graphIdCounter": 0})", "graphs: missing"},
        {R"({"graphs": [{"id": "3a", "name": "G", "nodes": {}, "nodeIdCounter": 0}], "graphIdCounter": 1})",
         "graphs[0].id: expected a whole number"},
        {R"({"graphs": [{"id": 0, "name": "G", "nodeIdCounter": 0, "nodes": {"7": {"id": 7, "name": "n",
            "position": [1], "schema": {"package": "Test", "id": "Record"}, "defaultValues": {}}}}],
            "graphIdCounter": 1})",
         "graphs[0].nodes.7.position: expected [x, y] or {x, y}"},
        {R"({"graphs": [], "graphIdCounter": 2.5})", "graphIdCounter: expected a whole number"},
        {R"({"graphs": [], "graphIdCounter": 0, "customStructs": [{"id": 0, "fields": [{"id": "0"}]}]})",
         "customStructs[0].fields[0].type: missing"},
        {R"({"graphs": [], "graphIdCounter": 0, "variables": [{"id": 0, "name": "v", "value": 1,
            "type": {"variant": "struct", "struct": {"variant": "custom", "id": 5}}}]})",
         "Struct not found!"},
        {R"({"graphs": [], "graphIdCounter": 0, "variables": [{"id": 0, "name": "v", "value": "x",
            "type": {"variant": "enum", "enum": {"variant": "package", "package": "Nope", "name": "E"}}}]})",
         "Enum not found!"},
        {R"({"graphs": )", ""},
    };
    for (const auto& c : cases) {
        QString error = readError(c.document);
        // An empty expected error marks the truncated document; only its prefix is compared.
        if (*c.error)
            EXPECT_EQ(error, c.error) << c.document;
        else
            EXPECT_TRUE(error.startsWith("The document is not valid JSON")) << error.toStdString();
    }
}

// A node whose package is not here (a newer file, a package that failed to load) is kept as it
// was stored: shown with the pins its connections name, never run, and written back unchanged.
TEST_F(ProjectFileTest, UnknownNodesAreKeptAsStored) {
    // Adjacent raw strings join into one compact node record. Its key order and values must come
    // back verbatim, including a null default and a property stored as a default marker.
    const std::string kept =
        R"({"id":1,"name":"Gone","position":[10,20],"schema":{"package":"Missing","id":"X"},)"
        R"("defaultValues":{"text":"hi","n":1.5,"none":null},)"
        R"("properties":{"mode":{"default":true},"level":3},"foldPins":true})";
    // The connections are all a kept node's pins can be inferred from: an exec input fed by On
    // Test, and a "value" output feeding a Pass input.
    std::string doc = R"({"graphs": [{"id": 0, "name": "G", "nodeIdCounter": 3, "nodes": {
        "0": {"id": 0, "name": "On Test", "position": [0, 0], "schema": {"package": "Test", "id": "On Test"}, "defaultValues": {}},
        "1": )" + kept +
                      R"(,
        "2": {"id": 2, "name": "Pass", "position": [0, 0], "schema": {"package": "Test", "id": "Pass"}, "defaultValues": {}}},
        "connections": [{"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
                        {"from": {"node": 1, "output": "value"}, "to": {"node": 2, "input": "in"}}]}],
        "graphIdCounter": 1,
        "resources": [{"type": {"pkg": "Missing", "name": "R"}, "entry": {"items": [], "default": null}}]})";
    // Loaded into the core so the event can later run against this project.
    core.load(read(doc));
    Project& p = core.project();
    Node* gone = p.graph(0)->node(1);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->schema().missingPackage, QString("Missing"));
    // A missing schema is listed as package, then id, joined by "›".
    EXPECT_EQ(missingSchemas(p), QStringList{"Missing › X"});
    // Pin kinds follow the far end of each connection: an exec output makes an exec input, and a
    // data input makes a data output.
    ASSERT_TRUE(pinAs<ExecInput>(gone->input("exec")));
    EXPECT_TRUE(gone->input("exec")->isConnected());
    ASSERT_TRUE(pinAs<DataOutput>(gone->output("value")));
    EXPECT_TRUE(gone->output("value")->isConnected());

    // The event's run reaches it and fails there, as a run does; nothing else happens.
    core.emitEvent(test, "test", Value(1));

    // Compact style lets the stored record be matched as one exact substring.
    std::string saved = save(p, JsonStyle::Compact);
    EXPECT_NE(saved.find(R"("1":)" + kept), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"({"from":{"node":0,"output":"exec"},"to":{"node":1,"input":"exec"}})"),
              std::string::npos);
    EXPECT_NE(saved.find(R"({"from":{"node":1,"output":"value"},"to":{"node":2,"input":"in"}})"),
              std::string::npos);
    // The resource entry whose type belongs to the missing package is not kept among the project's
    // resources.
    EXPECT_TRUE(p.resources().empty());

    // Moved and renamed, it still writes back its stored record.
    gone->setName("Renamed");
    saved = save(p, JsonStyle::Compact);
    // The new name replaces the stored one, while the rest of the stored record follows unchanged.
    EXPECT_NE(saved.find(R"("name":"Renamed","position":[10,20],"schema":{"package":"Missing")"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find(R"("properties":{"mode":{"default":true},"level":3})"), std::string::npos);
}

// A run that reads data from a kept node fails with the same message as one that reaches it.
TEST_F(ProjectFileTest, DataPulledFromAKeptNodeFailsSayingItsPackageIsNotLoaded) {
    // Node 1 comes from the missing package and feeds Record's value input, so Record has to pull
    // data from it when the event runs.
    core.load(read(R"({"graphs": [{"id": 0, "name": "G", "nodeIdCounter": 3, "nodes": {
        "0": {"id": 0, "name": "On Test", "position": [0, 0], "schema": {"package": "Test", "id": "On Test"}, "defaultValues": {}},
        "1": {"id": 1, "name": "Thing", "position": [0, 0], "schema": {"package": "Missing", "id": "X"}, "defaultValues": {}},
        "2": {"id": 2, "name": "Record", "position": [0, 0], "schema": {"package": "Test", "id": "Record"}, "defaultValues": {}}},
        "connections": [{"from": {"node": 0, "output": "exec"}, "to": {"node": 2, "input": "exec"}},
                        {"from": {"node": 1, "output": "out"}, "to": {"node": 2, "input": "value"}}]}],
        "graphIdCounter": 1})"));
    QStringList log = captureLog([&] { core.emitEvent(test, "test", Value(1)); });
    // Record never records anything, because pulling its value fails first.
    EXPECT_TRUE(rec.seen.empty());
    EXPECT_TRUE(log.filter("Missing › X is not loaded here, so this node cannot run").size() >= 1)
        << log.join("\n").toStdString();
    // The failure is reported as a package not loaded here, never as a lookup that found nothing.
    EXPECT_TRUE(log.filter("not found").isEmpty()) << log.join("\n").toStdString();
}

TEST_F(ProjectFileTest, CustomStructsMayReferToStructsListedAfterThem) {
    // Outer's field refers to struct id 1, which is listed after it, so struct definitions must be
    // resolvable regardless of their order in the file.
    auto p =
        read(R"({"graphs": [], "graphIdCounter": 0, "customTypeIdCounter": 2, "customStructs": [
        {"id": 0, "name": "Outer", "fields": [{"id": "0", "name": "inner",
            "type": {"variant": "struct", "struct": {"variant": "custom", "id": 1}}}], "fieldIdCounter": 1},
        {"id": 1, "name": "Inner", "fields": [{"id": "0", "name": "n", "type": "int"}], "fieldIdCounter": 1}]})");
    const StructField* field = p->customStruct(0)->field("0");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->type->eq(*structOf(p->customStruct(1))));
    // Unlike a struct created in the editor, a read struct gets no extra default field.
    EXPECT_EQ(p->customStruct(0)->fields().size(), 1u) << "no default field besides the stored";
}

// Nodes are stored before the nodes they depend on, so inputs that only appear once a
// wildcard resolved, or once other inputs were connected (here through a chain of wildcard
// pins), are there only after the whole graph settled: their stored defaults and connections
// must still come back.
TEST_F(ProjectFileTest, InputsThatAppearAsTheGraphSettlesReadBackWhole) {
    // Nodes are created with dependents first (late, grow, second, first, text), so the saved
    // order puts them before the nodes that resolve their types and pins.
    Graph& g = core.project().createGraph();
    Node* late = g.createNode(*test.schema("Late Input"), {0, 0});
    Node* grow = g.createNode(*test.schema("Grow"), {0, 0});
    Node* second = g.createNode(*test.schema("Pass"), {0, 0});
    Node* first = g.createNode(*test.schema("Pass"), {0, 0});
    Node* text = g.createNode(*test.schema("Text"), {0, 0});
    ASSERT_TRUE(g.connectPins(*text->output("out"), *first->input("in")));
    ASSERT_TRUE(g.connectPins(*first->output("out"), *second->input("in")));
    // Text's String output reaches late directly and reaches grow.in1 through the chain first →
    // second.
    ASSERT_TRUE(g.connectPins(*text->output("out"), *late->input("in")));
    ASSERT_TRUE(g.connectPins(*text->output("out"), *grow->input("in0")));
    ASSERT_TRUE(g.connectPins(*second->output("out"), *grow->input("in1")));
    // Both pins exist only after settling: extra because the wildcard resolved to String, in2
    // because two of grow's inputs are connected.
    ASSERT_NE(late->input("extra"), nullptr);
    ASSERT_NE(grow->input("in2"), nullptr);
    pinAs<DataInput>(late->input("extra"))->setDefaultValue(QString("kept"));
    pinAs<DataInput>(grow->input("in2"))->setDefaultValue(QString("last"));
    std::string saved = save(core.project());

    auto back = read(saved);
    EXPECT_EQ(save(*back), saved);
    // An empty list from checkConsistency means no pin, connection or default was left dangling
    // after the read.
    EXPECT_EQ(back->checkConsistency(), std::vector<QString>{});
    const Graph& read = *back->graph(g.id());
    struct Case {
        Node* node;
        const char* input;
        const char* value;
    } cases[] = {{late, "extra", "kept"}, {grow, "in2", "last"}};
    for (const auto& c : cases) {
        auto* input = pinAs<DataInput>(read.node(c.node->id())->input(c.input));
        ASSERT_NE(input, nullptr) << c.input;
        EXPECT_EQ(input->defaultValue().toStringValue(), c.value) << c.input;
    }
    // in1's connection comes from the Pass chain, whose type only resolves once text's type has
    // passed through both Pass nodes.
    EXPECT_NE(pinAs<DataInput>(read.node(grow->id())->input("in1"))->connection(), nullptr);
}

TEST_F(ProjectFileTest, AFailedReadLeavesTheCurrentProjectAlone) {
    Project& current = core.project();
    current.createGraph();
    std::string before = save(current);
    // The graph variable refers to custom struct 0, which the document never defines, so the read
    // fails.
    EXPECT_NE(readError(R"({"graphs": [{"id": 0, "name": "G", "nodeIdCounter": 0, "nodes": {},
        "variables": [{"id": 0, "name": "v", "value": {}, "type": {"variant": "struct",
        "struct": {"variant": "custom", "id": 0}}}]}], "graphIdCounter": 1})"),
              "no error");
    // The core still holds the same project object, unchanged in its saved form.
    EXPECT_EQ(&core.project(), &current);
    EXPECT_EQ(save(core.project()), before);
}

// An autosave once held a number in a String variable; the next start refused the document.
TEST_F(ProjectFileTest, AValueThatDoesNotFitItsTypeNeverStopsTheProjectLoading) {
    // Static because the handler is a captureless lambda turned into a function pointer, which can
    // reach only static state.
    static QStringList logged;
    logged.clear();
    // The previous handler is kept and restored right after the read, so later tests log normally.
    auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { logged << m; });
    auto project = read(R"({"graphIdCounter": 1, "counter": 1, "customTypeIdCounter": 1,
        "customStructs": [{"id": 0, "name": "S", "fields": [{"id": "0", "type": "string"}]}],
        "variables": [{"id": 0, "name": "Name", "type": "string", "value": 5}],
        "graphs": [{"id": 0, "name": "G", "nodeIdCounter": 0, "nodes": {},
            "variables": [{"id": 0, "name": "S", "value": {},
                "type": {"variant": "struct", "struct": {"variant": "custom", "id": 0}}}]}]})");
    qInstallMessageHandler(previous);
    // The stored number 5 in a String variable is converted to "5" and logged, not refused.
    EXPECT_EQ(project->variable(0)->value().toStringValue(), "5");
    // Field "0" is absent from the stored record, so it is read as the String default and logged
    // with its full path.
    EXPECT_EQ(project->graph(0)->variable(0)->value().toRecord(), (Record{{"0", QString()}}));
    EXPECT_EQ(logged,
              (QStringList{"variables[0].value: Expected a value of type String, found number; "
                           "converted",
                           "graphs[0].variables[0].value.0: missing; read as its default"}));
    // The repaired value survives another save and read.
    EXPECT_EQ(read(save(*project, JsonStyle::Compact))->variable(0)->value().toStringValue(), "5");

    // A struct holding itself by value has no default to repair with: refused, not a crash.
    EXPECT_EQ(readError(R"({"graphIdCounter": 0, "graphs": [], "customTypeIdCounter": 1,
        "customStructs": [{"id": 0, "name": "Loop", "fields": [{"id": "0",
            "type": {"variant": "struct", "struct": {"variant": "custom", "id": 0}}}]}],
        "variables": [{"id": 0, "name": "L", "value": {}, "type": {"variant": "struct",
            "struct": {"variant": "custom", "id": 0}}}]})"),
              "Struct(Loop) holds itself and has no default value");
}

TEST_F(ProjectFileTest, StructValuesFollowTheirDefinitionSoTheyStaySaveable) {
    Project& p = core.project();
    CustomStruct& s = p.createCustomStruct();
    TypePtr type = structOf(p.customStruct(s.id()));
    // One variable holds a list of the struct and another holds the struct directly, so edits must
    // reach values at both depths.
    int64_t list =
        p.createVariable("Many", listOf(type), ListValue::create({type->defaultValue()}));
    int64_t one = p.createVariable("One", type, type->defaultValue());
    s.addField();
    s.editFieldType("1", intType());
    s.removeField("0");
    // The new field arrived with its default then; the removed one is gone.
    EXPECT_EQ(p.variable(one)->value().toRecord(), (Record{{"1", QString()}}));
    EXPECT_EQ(p.variable(list)->value().toList()->at(0).toRecord(), (Record{{"1", QString()}}));
    // Values that match the definition let the project be written without an error.
    EXPECT_NO_THROW(save(p));
}

// An event node's run policy is written only when it is not the default, so files of nodes
// that never had one stay as they were; what a file holds is checked like any member.
TEST_F(ProjectFileTest, ARunPolicyIsWrittenWhenSetAndCheckedWhenRead) {
    Graph& g = core.project().createGraph();
    Node* plain = g.createNode(*test.schema("On Test"), {0, 0});
    Node* queued = g.createNode(*test.schema("On Test"), {0, 100});
    Node* keyed = g.createNode(*test.schema("On Test"), {0, 200});
    // Positional fields in order: mode, lane, cooldown of 3000 ms, debounce of 250 ms, as the
    // expected JSON below shows.
    RunPolicy policy{RunMode::Queue, "Alerts", 3000, 250};
    queued->setRunPolicy(policy);
    RunPolicy perKey{.mode = RunMode::Queue, .maxWaiting = 20, .key = "value"};
    keyed->setRunPolicy(perKey);
    // Writes only the graph, so each node's record can be inspected by its id key.
    auto nodes = writeGraph(g).at("nodes").as_object();
    auto policyText = [&](const Node* node) {
        return writeJson(nodes.at(QString::number(node->id()).toStdString()).at("runPolicy"),
                         JsonStyle::Compact);
    };
    // A node whose policy is the default has no runPolicy member at all.
    EXPECT_FALSE(
        nodes.at(QString::number(plain->id()).toStdString()).as_object().contains("runPolicy"));
    EXPECT_EQ(policyText(queued),
              R"({"mode":"queue","lane":"Alerts","cooldownMs":3000,"debounceMs":250})");
    // Members left at their defaults (lane, cooldown, debounce) are omitted.
    EXPECT_EQ(policyText(keyed), R"({"mode":"queue","maxWaiting":20,"key":"value"})");
    auto back = read(save(core.project()));
    EXPECT_EQ(back->graph(g.id())->node(queued->id())->state().runPolicy, policy);
    EXPECT_EQ(back->graph(g.id())->node(keyed->id())->state().runPolicy, perKey);
    EXPECT_TRUE(back->graph(g.id())->node(plain->id())->state().runPolicy.isDefault());

    // Wraps one runPolicy value in a document of a single On Test node with key 7, which gives the
    // error path below.
    auto withPolicy = [](const std::string& member) {
        return R"({"graphs": [{"id": 0, "name": "G", "nodeIdCounter": 8, "nodes": {"7": {"id": 7,
            "name": "n", "position": [0, 0], "schema": {"package": "Test", "id": "On Test"},
            "defaultValues": {}, "runPolicy": )" +
               member + "}}}], \"graphIdCounter\": 1}";
    };
    const std::string at = "graphs[0].nodes.7.runPolicy";
    struct Case {
        std::string policy;
        std::string error;
    } cases[] = {
        {R"("queue")", at + ": expected an object"},
        {R"({"lane": "Alerts"})", at + ".mode: missing"},
        {R"({"mode": "fifo"})", at + R"(.mode: expected "parallel", "queue", "drop" or "restart")"},
        {R"({"mode": "drop", "cooldownMs": -1})",
         at + ".cooldownMs: expected whole milliseconds from 0 to 86400000"},
        {R"({"mode": "drop", "debounceMs": 1.5})",
         at + ".debounceMs: expected whole milliseconds from 0 to 86400000"},
        {R"({"mode": "drop", "cooldownMs": 86400001})",
         at + ".cooldownMs: expected whole milliseconds from 0 to 86400000"},
        {R"({"mode": "restart", "lane": 3})", at + ".lane: expected a text"},
        {R"({"mode": "queue", "maxWaiting": 0})",
         at + ".maxWaiting: expected whole events from 1 to 100000"},
        {R"({"mode": "queue", "maxWaiting": 2.5})",
         at + ".maxWaiting: expected whole events from 1 to 100000"},
        {R"({"mode": "queue", "key": ["userId"]})", at + ".key: expected a text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readError(withPolicy(c.policy)), QString::fromStdString(c.error)) << c.policy;
    // 2.0 is a whole number, so it is accepted as a 2 ms cooldown, and the debounce is 0.
    auto read0 = read(withPolicy(R"({"mode": "restart", "cooldownMs": 2.0})"));
    EXPECT_EQ(read0->graph(0)->node(7)->state().runPolicy, (RunPolicy{RunMode::Restart, {}, 2, 0}));
}
