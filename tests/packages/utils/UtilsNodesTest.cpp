/*
 * Runs utils package nodes on a PackageHarness: pin ids and names, Print reaching the core, Create
 * String's growing inputs, arithmetic edge cases, random values and UUIDs, and a Custom Event run
 * by hand. Nodes are added with add, inputs are set with set, and results are read with evaluate
 * or from the Record node's rec.seen. A failing node evaluates to an absent Value.
 */
#include "PackageHarness.h"
#include "packages/utils/utils.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct UtilsNodesTest : PackageHarness {
    Package& utils = use(createUtilsPackage);
    QStringList printed;
    // Held as a member so that every print during the test is collected.
    Subscription printing = core.printSubscribe([this](const QString& t) { printed << t; });
};

} // namespace

// Each node's pin ids and names, in order, must equal the expected strings; describe writes
// id(name), or just the id when the pin has no name.
TEST_F(UtilsNodesTest, PinIdsAndNamesAreThoseProjectsStore) {
    struct Case {
        const char* node;
        const char* inputs; // id(name) in order
        const char* outputs;
    } cases[] = {
        {"Print", "exec input(Input)", "exec"},
        {"String Includes", "haystack(String) needle(Includes)", "bool"},
        {"Substring", "input start(Start) end(End)", "output"},
        {"Int to String (specify base)", "int base(Base)", "string"},
        {"Exponent Floats", "one(Number) two(Exponent)", "output"},
        {"Remainder Int", "input(Number) divisor(Divisor)", "remainder(Remainder)"},
        {"Compare Int", "number(Number) compare(Compare against)",
         "outputE(Equal) outputG(Greater) outputL(Less)"},
        {"UUID", "exec", "exec uuid(UUID)"},
        {"Date Parse", "timeIn(Time)", "timeOut(Time (ms))"},
        {"Format Time", "timeIn", "timeOut"},
    };
    auto describe = [](const std::vector<PinPtr>& pins) {
        QStringList out;
        for (const auto& p : pins)
            out << (p->name().isEmpty() ? p->id() : p->id() + "(" + p->name() + ")");
        return out.join(' ');
    };
    for (const auto& c : cases) {
        Node* n = add(c.node);
        EXPECT_EQ(describe(n->state().inputs), c.inputs) << c.node;
        EXPECT_EQ(describe(n->state().outputs), c.outputs) << c.node;
    }
}

TEST_F(UtilsNodesTest, PrintGoesToTheCore) {
    Node* event = add("On Test");
    Node* print = add("Print");
    Node* format = add("Format String");
    // The template makes one input per placeholder, here "name"; the escaped {{ok}} makes none.
    format->setProperty("string", Value(QString("Hi {name}, {{ok}}")));
    ASSERT_EQ(format->state().inputs.size(), 1u);
    EXPECT_EQ(format->state().inputs[0]->id(), "name");
    set(format, "name", QString("Bob"));
    ASSERT_TRUE(graph.connectPins(*event->output("exec"), *print->input("exec")));
    // Format String's output pin has the empty id.
    ASSERT_TRUE(graph.connectPins(*format->output(""), *print->input("input")));
    // The "test" event fires On Test, which runs Print with the formatted text.
    test.emitEvent("test", int64_t(0));
    EXPECT_EQ(printed, QStringList{"Hi Bob, {ok}"});
}

// Inputs are numbered from "1". Connecting the last free input adds the next one, and
// disconnecting trims trailing inputs so that exactly one free input stays at the end.
TEST_F(UtilsNodesTest, CreateStringAlwaysEndsWithOneFreeInput) {
    Node* create = add("Create String");
    Node* source = add("Int to String");
    auto ids = [&] {
        QStringList out;
        for (const auto& p : create->state().inputs)
            out << p->id();
        return out;
    };
    EXPECT_EQ(ids(), QStringList{"1"});
    ASSERT_TRUE(graph.connectPins(*source->output("string"), *create->input("1")));
    EXPECT_EQ(ids(), (QStringList{"1", "2"}));
    ASSERT_TRUE(graph.connectPins(*source->output("string"), *create->input("2")));
    EXPECT_EQ(ids(), (QStringList{"1", "2", "3"}));
    // Disconnecting "2" while "1" stays connected leaves "1" and a free "2".
    graph.disconnectPin(*create->input("2"));
    EXPECT_EQ(ids(), (QStringList{"1", "2"}));
    graph.disconnectPin(*create->input("1"));
    EXPECT_EQ(ids(), QStringList{"1"});
}

// Division floors (-7 / 2 gives -4). Division by zero and int64 overflow make the node fail. "Min
// ints" is written as the node is named.
TEST_F(UtilsNodesTest, ArithmeticEdges) {
    struct Case {
        const char* node;
        Value one, two;
        std::optional<int64_t> result; // nothing: the node fails
    } cases[] = {
        {"Divide Ints", int64_t(-7), int64_t(2), -4},
        {"Divide Ints", int64_t(7), int64_t(0), std::nullopt},
        {"Add Ints", INT64_MAX, int64_t(1), std::nullopt},
        {"Min ints", int64_t(3), int64_t(-2), -2},
    };
    for (const auto& c : cases) {
        Node* n = add(c.node);
        set(n, "one", c.one);
        set(n, "two", c.two);
        Value v = evaluate(n, "output");
        if (c.result)
            EXPECT_EQ(v.toInt(), *c.result) << c.node;
        else
            EXPECT_TRUE(v.isAbsent()) << c.node << " should fail";
    }
    Node* rem = add("Remainder Int");
    set(rem, "input", int64_t(-7));
    set(rem, "divisor", int64_t(2));
    // The remainder takes the dividend's sign: -7 by 2 gives -1, where the floored quotient -4
    // would leave 1.
    EXPECT_EQ(evaluate(rem, "remainder").toInt(), -1);
    Node* round = add("Round Float");
    // The product is taken in binary: 1.005 × 100 is 100.49999999999999, which rounds down.
    set(round, "input", 1.005);
    set(round, "decimal", int64_t(2));
    EXPECT_EQ(evaluate(round, "output").toFloat(), 1.0);
}

TEST_F(UtilsNodesTest, RandomIntegersCoverTheirRangeAndUuidsAreVersion4) {
    Node* dice = add("Random Integer In Range");
    set(dice, "min", int64_t(1));
    set(dice, "max", int64_t(6));
    // 300 draws over six values should hit every one, both bounds included.
    std::set<int64_t> seen;
    for (int i = 0; i < 300; ++i)
        seen.insert(evaluate(dice, "output").toInt());
    EXPECT_EQ(seen, (std::set<int64_t>{1, 2, 3, 4, 5, 6}));

    Node* uuid = add("UUID");
    Node* event = add("On Test");
    Node* record = add("Record");
    ASSERT_TRUE(graph.connectPins(*event->output("exec"), *uuid->input("exec")));
    ASSERT_TRUE(graph.connectPins(*uuid->output("exec"), *record->input("exec")));
    ASSERT_TRUE(graph.connectPins(*uuid->output("uuid"), *record->input("value")));
    // Clears earlier records so only this event's value is checked.
    rec.seen.clear();
    test.emitEvent("test", int64_t(0));
    ASSERT_EQ(rec.seen.size(), 1u);
    // Checks the version nibble 4 and a variant nibble of 8, 9, a or b, in lowercase hex.
    static const QRegularExpression v4(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(v4.match(rec.seen[0].toStringValue()).hasMatch())
        << rec.seen[0].toStringValue().toStdString();
}

// A run by hand starts from what the node's last passing event gave its outputs, or from each
// output type's default before any came; an event the node let pass by changes nothing.
TEST_F(UtilsNodesTest, AnEventNodeRunByHandUsesItsLastEventsOutputs) {
    Node* event = add("Custom Event");
    set(event, "inName", QString("greet"));
    Node* record = add("Record");
    link(event, "exec", record, "exec");
    link(event, "eventKey", record, "value");
    auto byHand = [&] {
        rec.seen.clear();
        // Starts a run by hand and waits until no execution context is left, so the record is
        // complete.
        ExecutionContext::create(*event)->startByHand();
        EXPECT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
        return rec.seen.empty() ? Value() : rec.seen.front();
    };
    auto emit = [&](const char* name, const char* text) {
        utils.emitEvent("custom", Record{{"name", QString(name)}, {"string", QString(text)}});
        EXPECT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    };

    // Before any event, the output type's default, an empty string, is used.
    EXPECT_EQ(byHand(), Value(QString()));
    emit("greet", "hi");
    EXPECT_EQ(byHand(), Value(QString("hi")));
    emit("other", "not for this node");
    // An event with another name is let pass, so the last passing value, "hi", stays.
    EXPECT_EQ(byHand(), Value(QString("hi")));
}
