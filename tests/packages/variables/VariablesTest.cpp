/*
 * Tests the Variables package's Get, Set and Changed nodes on graph and project variables,
 * together with the Custom Events package's emit and receive nodes. The JSON package supplies
 * values of the wrong type. The tests check that pins follow the chosen variable's name and type,
 * that runs read and write values, and that change notices fire for nested lists and after a
 * reload. They also check that custom event fields reach every receiver of that event, that saved
 * choices bind whether stored as numbers or text, and that rehearsals change only a copy of the
 * variables. withVariable adds a node and chooses a variable or event by its id.
 */
#include "packages/variables/variables.h"

#include "PackageHarness.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/values/JsonWriter.h"
#include "packages/customEvents/customEvents.h"
#include "packages/json/json.h"

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct VariablesTest : PackageHarness {
    Package& variables = use(createVariablesPackage);
    Package& customEvents = use(createCustomEventsPackage);
    Package& json = use(createJsonPackage);

    Node* withVariable(const QString& schema, int64_t id) {
        Node* n = add(schema);
        // The choice is stored as the id's decimal text, one of the forms the loader test shows
        // binding.
        n->setProperty("variable", Value(QString::number(id)));
        return n;
    }
};

} // namespace

TEST_F(VariablesTest, PinsFollowTheChosenVariable) {
    int64_t id = graph.createVariable("Count", intType(), int64_t(3));
    Node* get = withVariable("Get Graph Variable", id);
    Node* set = withVariable("Set Graph Variable", id);
    ASSERT_NE(get->output(""), nullptr);
    EXPECT_EQ(get->output("")->name(), "Count");
    // The link is made so the later steps can show which edits keep a pin and which replace it.
    link(get, "", set, "");

    graph.variable(id)->rename("Total");
    EXPECT_EQ(get->output("")->name(), "Total");
    // A rename keeps the same pin, so the link holds and only the pin's name changes.
    EXPECT_TRUE(get->output("")->isConnected()) << "a rename keeps the pin";

    graph.variable(id)->setType(stringType(), QString());
    // A type change builds a new pin, and the old link is dropped.
    EXPECT_FALSE(get->output("")->isConnected()) << "a new type makes a new pin";
    graph.removeVariable(id);
    EXPECT_TRUE(get->state().outputs.empty());
    // Removing the variable clears both the pins and the choice.
    EXPECT_TRUE(get->getProperty("variable").isAbsent());
}

TEST_F(VariablesTest, SetAndGetThroughARun) {
    int64_t id = core.project().createVariable("Score", intType(), int64_t(1));
    Node* get = withVariable("Get Project Variable", id);
    Node* plus = add("Add One");
    Node* set = withVariable("Set Project Variable", id);
    link(get, "", plus, "in");
    link(plus, "out", set, "");
    // Score starts at 1. Each run gets the value, adds one and sets it, so two runs give 1→2→3.
    outputAfter({set});
    outputAfter({set});
    EXPECT_EQ(core.project().variable(id)->value().toInt(), 3);
}

TEST_F(VariablesTest, ChangedRunsOnLaterChangesOnlyAndOnItsOwnWrites) {
    int64_t id = graph.createVariable("Mood", stringType(), QString("calm"));
    Node* changed = withVariable("Graph Variable Changed", id);
    Node* record = add("Record");
    link(changed, "exec", record, "exec");
    link(changed, "output", record, "value");
    // Binding to a variable does not fire for the value it already holds.
    EXPECT_TRUE(rec.seen.empty()) << "nothing for the value present when listening starts";

    graph.setVariableValue(id, QString("happy"));
    // The change runs asynchronously, so the test waits until no execution context is left before
    // reading rec.seen.
    ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].toStringValue(), "happy");

    // Loading the project again binds the node anew; that alone does not fire it.
    std::string saved = writeJson(writeProject(core.project()));
    // Saving to JSON text and loading it back binds the Changed node again.
    core.load(readProjectText(core, QByteArray::fromStdString(saved)));
    EXPECT_EQ(rec.seen.size(), 1u);
    // The loaded project's graph 0 holds the rebound node. A change there fires it once more,
    // making two records.
    core.project().graph(0)->setVariableValue(id, QString("sleepy"));
    ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    EXPECT_EQ(rec.seen.size(), 2u);
}

TEST_F(VariablesTest, ChangedRunsForChangesInsideNestedLists) {
    auto inner = ListValue::create();
    int64_t id = graph.createVariable("Rows", listOf(listOf(stringType())),
                                      ListValue::create({Value(inner)}));
    Node* changed = withVariable("Graph Variable Changed", id);
    Node* record = add("Record");
    link(changed, "exec", record, "exec");
    link(changed, "output", record, "value");
    int saves = 0;
    Subscription listening = core.project().modified().connect([&] { ++saves; });

    // The inner list is held by reference inside the variable's value, so pushing into it counts
    // as a change of the variable. The Changed node fires once with the whole nested value.
    inner->push(QString("cell"));
    ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].toList()->at(0).toList()->at(0).toStringValue(), "cell");
    // The same push marks the project modified exactly once.
    EXPECT_EQ(saves, 1);
}

TEST_F(VariablesTest, CustomEventsCarryTheirFieldsToEveryReceiverOfThatEvent) {
    CustomEvent& raid = core.project().createCustomEvent();
    raid.editFieldName(0, "Raider");
    CustomEvent& other = core.project().createCustomEvent();
    Graph& second = core.project().createGraph();

    Node* emit = add("Emit Custom Event");
    emit->setProperty("event", Value(QString::number(raid.id())));
    // Field pins are named "<event id>:<field id>". raid is the first event, id 0, so its first
    // field is "0:0".
    ASSERT_NE(emit->input("0:0"), nullptr);
    // The exec input is named after the chosen event.
    EXPECT_EQ(emit->input("execIn")->name(), raid.name());
    set(emit, "0:0", QString("ada"));

    auto receiver = [&](Graph& g, const CustomEvent& e) {
        Node* on = g.createNode(*customEvents.schema("Custom Event"), {0, 0});
        on->setProperty("event", Value(QString::number(e.id())));
        Node* record = g.createNode(*test.schema("Record"), {0, 0});
        EXPECT_TRUE(g.connectPins(*on->output(""), *record->input("exec")));
        // A field pin is linked only if the event has one at field 0; the receiver is built the
        // same way for either event.
        if (Pin* field = on->output(QString::number(e.id()) + ":0")) {
            EXPECT_TRUE(g.connectPins(*field, *record->input("value")));
        }
        return on;
    };
    receiver(graph, raid);
    receiver(second, raid);
    // This receiver listens for the other event and must record nothing when raid is emitted.
    receiver(graph, other);

    Node* start = add("On Test");
    link(start, "exec", emit, "execIn");
    fire();
    ASSERT_EQ(rec.seen.size(), 2u) << "both receivers of the raid, not the other event";
    EXPECT_EQ(rec.seen[0].toStringValue(), "ada");
    EXPECT_EQ(rec.seen[1].toStringValue(), "ada");

    Pin* before = emit->input("0:0");
    // Retyping a field rebuilds the emit node's pins for it, here as an Int input.
    raid.editFieldType(0, intType());
    EXPECT_NE(emit->input("0:0"), before) << "a retyped field makes new pins";
    EXPECT_EQ(pinAs<DataInput>(emit->input("0:0"))->type()->kind(), TypeKind::Int);
}

// Variable and event ids are numbers; files hold the choice as a number, or as the text of
// one (the form this program wrote before).
TEST_F(VariablesTest, ChoicesStoredAsNumbersOrTheirTextBind) {
    // Builds a project file with variable 2 (Score, Int 7), event 2 (Raid, field 0) and four
    // nodes. Each node's chosen variable or event is the given JSON text, and Get feeds Set.
    auto document = [](const std::string& choice) {
        std::string schema = R"(, "position": [0, 0], "defaultValues": {}, "schema": {"package": )";
        // Writes one node entry keyed by its id, with the choice placed raw as the property value.
        auto node = [&](int id, const char* package, const char* name, const char* property) {
            return "\"" + std::to_string(id) + R"(": {"id": )" + std::to_string(id) +
                   R"(, "name": "n")" + schema + "\"" + package + R"(", "id": ")" + name +
                   R"("}, "properties": {")" + property + "\": " + choice + "}}";
        };
        return R"({"graphIdCounter": 1, "counter": 3, "customEventIdCounter": 3,
            "customEvents": [{"id": 2, "name": "Raid", "fieldIdCounter": 1,
                              "fields": [{"id": 0, "name": "Raider", "type": "string"}]}],
            "variables": [{"id": 2, "name": "Score", "type": "int", "value": 7}],
            "graphs": [{"id": 0, "name": "G", "nodeIdCounter": 4, "nodes": {)" +
               node(0, "Variables", "Get Project Variable", "variable") + "," +
               node(1, "Variables", "Set Project Variable", "variable") + "," +
               node(2, "Custom Events", "Emit Custom Event", "event") + "," +
               node(3, "Custom Events", "Custom Event", "event") + R"(},
            "connections": [{"from": {"node": 0, "output": ""}, "to": {"node": 1, "input": ""}}]}]})";
    };
    // The id as a number, as text, and as 2.0 must all bind to variable 2 and event 2.
    for (const char* choice : {"2", R"("2")", "2.0"}) {
        SCOPED_TRACE(choice);
        core.load(readProjectText(core, QByteArray::fromStdString(document(choice))));
        Graph& g = *core.project().graph(0);
        ASSERT_NE(g.node(0)->output(""), nullptr);
        EXPECT_EQ(g.node(0)->output("")->name(), "Score");
        EXPECT_TRUE(g.node(1)->input("")->isConnected());
        EXPECT_NE(g.node(2)->input("2:0"), nullptr);
        EXPECT_NE(g.node(3)->output("2:0"), nullptr);

        // The receiver is bound: an emit reaches it.
        Node* record = g.createNode(*test.schema("Record"), {0, 0});
        ASSERT_TRUE(g.connectPins(*g.node(3)->output(""), *record->input("exec")));
        ASSERT_TRUE(g.connectPins(*g.node(3)->output("2:0"), *record->input("value")));
        Node* start = g.createNode(*test.schema("On Test"), {0, 0});
        ASSERT_TRUE(g.connectPins(*start->output("exec"), *g.node(2)->input("execIn")));
        pinAs<DataInput>(g.node(2)->input("2:0"))->setDefaultValue(QString("ada"));
        // The seen list is cleared each round so that round's emit is counted alone.
        rec.seen.clear();
        fire();
        ASSERT_EQ(rec.seen.size(), 1u);
        EXPECT_EQ(rec.seen[0].toStringValue(), "ada");
    }
    // The choice 3 names no variable, so the Get node has no output.
    core.load(readProjectText(core, QByteArray::fromStdString(document("3"))));
    EXPECT_EQ(core.project().graph(0)->node(0)->output(""), nullptr) << "no variable 3";
}

// JSON text "5" read as a String is a number: it must not reach the String variable, where it
// would be saved as a number and refused when the project is read again.
TEST_F(VariablesTest, ANodeFailsRatherThanPutAValueOfAnotherTypeIntoAVariable) {
    // "5" parsed as JSON is a number, and From JSON passes it on. The Set node must refuse it for
    // the String variable and log why, so "calm" stays.
    int64_t id = core.project().createVariable("Name", stringType(), QString("calm"));
    Node* parse = add("Parse JSON");
    Node* fromJson = add("From JSON");
    Node* setName = withVariable("Set Project Variable", id);
    link(parse, "out", fromJson, "in");
    link(fromJson, "out", setName, "");

    // The handler is a captureless lambda, so it can only reach storage like this static list.
    static QStringList logged;
    logged.clear();
    auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { logged << m; });
    set(parse, "in", QString("5"));
    outputAfter({parse, setName});
    // The previous handler is restored before the checks, so later messages go where they went
    // before.
    qInstallMessageHandler(previous);
    EXPECT_EQ(core.project().variable(id)->value().toStringValue(), "calm");
    EXPECT_EQ(
        logged.filter("Cannot set variable Name of type String: expected String, found").size(), 1)
        << logged.join("\n").toStdString();

    set(parse, "in", QString(R"("five")"));
    outputAfter({parse, setName});
    EXPECT_EQ(core.project().variable(id)->value().toStringValue(), "five");
}

// A rehearsal holds back what acts on the world, answers as it answered live, says what it
// would have done, and changes only its copy of the variables, dropped as it ends.
TEST_F(VariablesTest, ARehearsalHoldsBackWhatActsAndChangesOnlyItsCopy) {
    int64_t id = core.project().createVariable("Score", intType(), int64_t(1));
    Node* event = add("On Test");
    Node* plus = add("Add One");
    Node* set = withVariable("Set Project Variable", id);
    Node* send = add("Send");
    Node* answer = add("Record");
    Node* score = add("Record");
    // One Get feeds Add One before the Set. A second Get, read after the Set, gives the score the
    // last Record shows.
    link(withVariable("Get Project Variable", id), "", plus, "in");
    link(plus, "out", set, "");
    // The local Node* named set hides the harness's set, so it is called through the base class.
    PackageHarness::set(send, "text", QString("hello"));
    link(send, "answer", answer, "value");
    link(withVariable("Get Project Variable", id), "", score, "value");
    link(event, "exec", set, "exec");
    link(set, "exec", send, "exec");
    link(send, "exec", answer, "exec");
    link(answer, "exec", score, "exec");
    // Clears the records, fires, and returns them as text, with Ints as decimals, so a whole run
    // compares as one list.
    auto fireSeeing = [&] {
        rec.seen.clear();
        fire();
        std::vector<QString> seen;
        for (const Value& v : rec.seen)
            seen.push_back(v.kind() == ValueKind::Int ? QString::number(v.toInt())
                                                      : v.toStringValue());
        return seen;
    };
    // Live, the score goes from 1 to 2.
    EXPECT_EQ(fireSeeing(), (std::vector<QString>{"hello", "sent hello", "2"})) << "live";

    std::vector<QString> heldBack;
    // Collects a description of each action the rehearsal holds back instead of doing.
    Subscription telling = core.rehearsal()->heldBack().connect(
        [&](const WouldBeAction& action) { heldBack.push_back(describe(action)); });
    core.setRehearsing(true);
    // The rehearsal's copy starts at the live 2 and counts 3, then 4 on the next fire.
    EXPECT_EQ(fireSeeing(), (std::vector<QString>{"sent hello", "3"}))
        << "nothing sent; the last live answer stands in; the copy counts on";
    EXPECT_EQ(fireSeeing(), (std::vector<QString>{"sent hello", "4"}));
    EXPECT_EQ(heldBack, (std::vector<QString>(2, R"(would "Send": text "hello")")));
    // The newest run is marked as a rehearsal, and its would-be list holds only its own Send.
    const RunRecord& run = *core.runs().runs().back();
    EXPECT_TRUE(run.rehearsal);
    EXPECT_EQ(run.wouldBe, std::vector<QString>{heldBack.front()});
    EXPECT_EQ(core.project().variable(id)->value().toInt(), 2) << "the live value is untouched";

    core.setRehearsing(false);
    // Back live, the count goes on from the untouched 2 to 3, so the rehearsal's copy was dropped.
    EXPECT_EQ(fireSeeing(), (std::vector<QString>{"hello", "sent hello", "3"}))
        << "live again, from the live value";
}
