/*
 * Checks the logic package's nodes by chaining them from the On Test event node that every fixture
 * adds, running the graph, and reading what Record nodes put in rec.seen. Break Scope, used in the
 * loop tests, comes from the utils package loaded alongside. seenTexts shows each recorded value
 * as its string or as its integer, so tests can compare a single list of texts.
 */
#include "packages/logic/logic.h"

#include "PackageHarness.h"
#include "packages/utils/utils.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct LogicTest : PackageHarness {
    Package& logic = use(createLogicPackage);
    Package& utils = use(createUtilsPackage); // Break Scope
    Node* event = add("On Test");

    // Tests read rec.seen right after this, even after Sleep nodes, so they rely on fire returning
    // only once the run's chains are done.
    void runToEnd() { fire(); }
    std::vector<QString> seenTexts() {
        std::vector<QString> out;
        for (const auto& v : rec.seen)
            out.push_back(v.kind() == ValueKind::String ? v.toStringValue()
                                                        : QString::number(v.toInt()));
        return out;
    }
};

} // namespace

TEST_F(LogicTest, SchemasInDeclarationOrder) {
    std::vector<QString> names;
    for (const auto& s : logic.schemas())
        names.push_back(s->name);
    EXPECT_EQ(names,
              (std::vector<QString>{"Branch", "Wait", "AND", "NAND", "OR", "NOR", "XOR", "NOT",
                                    "Conditional", "For Each", "For Loop", "Switch"}));
    // Wait's data pin has the id delay but the display name Wait in ms, and exec pins come before
    // data pins.
    Node* wait = add("Wait");
    ASSERT_EQ(wait->state().inputs.size(), 2u);
    EXPECT_EQ(wait->state().inputs[0]->id(), "exec") << "exec pins come first";
    EXPECT_EQ(wait->state().inputs[1]->name(), "Wait in ms");
}

TEST_F(LogicTest, BooleanOperators) {
    struct Case {
        const char* node;
        bool one, two, result;
    } cases[] = {
        {"AND", true, false, false}, {"AND", true, true, true},   {"NAND", true, true, false},
        {"OR", false, true, true},   {"NOR", false, false, true}, {"XOR", true, true, false},
        {"XOR", true, false, true},  {"NOT", true, false, false},
    };
    // Each Record takes its exec from the previous one, so a single run records every case in
    // table order. NOT uses its input and output pins, and the case's second operand is unused for
    // it.
    Node* previous = event;
    for (const auto& c : cases) {
        Node* op = add(c.node);
        Node* record = add("Record");
        if (QString(c.node) == "NOT") {
            set(op, "input", c.one);
            link(op, "output", record, "value");
        } else {
            set(op, "one", c.one);
            set(op, "two", c.two);
            link(op, "value", record, "value");
        }
        link(previous, "exec", record, "exec");
        previous = record;
    }
    runToEnd();
    ASSERT_EQ(rec.seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rec.seen[i].toBool(), cases[i].result) << cases[i].node << " case " << i;
}

TEST_F(LogicTest, BranchAndConditional) {
    Node* branch = add("Branch");
    Node* conditional = add("Conditional");
    Node* onTrue = add("Record");
    Node* onFalse = recordOf(QString("no"));
    link(event, "exec", branch, "exec");
    link(branch, "true", onTrue, "exec");
    link(branch, "false", onFalse, "exec");
    link(conditional, "output", onTrue, "value");
    set(conditional, "condition", true);
    set(branch, "condition", true);
    set(conditional, "trueValue", QString("yes"));
    set(conditional, "falseValue", QString("no"));
    // Conditional stays true, so the first run records yes through the true path. The second run
    // flips only Branch and takes the false path to the Record that always holds no.
    runToEnd();
    set(branch, "condition", false);
    runToEnd();
    EXPECT_EQ(seenTexts(), (std::vector<QString>{"yes", "no"}));
}

TEST_F(LogicTest, LoopsWaitOnlyUpToTheFirstExecNodeOfTheirBody) {
    // For Each [1, 2]: body → Break Scope → Sleep 10 ms → Sleep 150 ms → Record(element).
    // The loop waits for the first sleep only, so "done" comes before the elements.
    Node* loop = add("For Each");
    Node* breakScope = add("Break Scope");
    Node* quick = add("Sleep");
    Node* slow = add("Sleep");
    Node* record = add("Record");
    set(loop, "array", ListValue::create({Value(int64_t(1)), Value(int64_t(2))}));
    set(quick, "ms", int64_t(10));
    set(slow, "ms", int64_t(150));
    link(event, "exec", loop, "exec");
    // The body feeds Break Scope's unnamed input, and its element and index outputs give the
    // current iteration's values.
    link(loop, "body", breakScope, "");
    link(breakScope, "", quick, "exec");
    link(quick, "exec", slow, "exec");
    link(slow, "exec", record, "exec");
    link(breakScope, "element", record, "value");
    // With two elements, the loop waits for each 10 ms sleep and then records done while both 150
    // ms sleeps are still pending.
    link(loop, "completed", recordOf(QString("done")), "exec");
    runToEnd();
    // The tails run after the loop ended and read the context's latest "element".
    EXPECT_EQ(seenTexts(), (std::vector<QString>{"done", "2", "2"}));
}

TEST_F(LogicTest, ALoopDoesNotWaitForWhatABranchStarts) {
    Node* loop = add("For Loop");
    Node* breakScope = add("Break Scope");
    Node* branch = add("Branch");
    Node* slow = add("Sleep");
    Node* record = add("Record");
    set(loop, "numberOfLoops", int64_t(2));
    set(branch, "condition", true);
    set(slow, "ms", int64_t(100));
    link(event, "exec", loop, "exec");
    link(loop, "body", breakScope, "");
    link(breakScope, "", branch, "exec");
    link(branch, "true", slow, "exec");
    link(slow, "exec", record, "exec");
    link(breakScope, "index", record, "value");
    link(loop, "completed", recordOf(QString("done")), "exec");
    runToEnd();
    // Branch is the body's first exec node, so the loop ends once it has run. Both 100 ms tails
    // then record index 1, the last of the two loops.
    EXPECT_EQ(seenTexts(), (std::vector<QString>{"done", "1", "1"}));
}

TEST_F(LogicTest, ForEachVisitsElementsAddedDuringTheLoop) {
    NodeSchema grow;
    grow.name = "Grow";
    grow.kind = SchemaKind::Exec;
    // createIO returns the list pin wrapped in std::any, and runNow gets it back with
    // nodeIO<DataInput*>, so both must agree on the pin type.
    grow.createIO = [](IOContext& ctx) {
        return std::any(ctx.io().dataInput("list", listOf(intType())));
    };
    grow.runNow = [](RunArgs& args) {
        ListRef list = args.ctx.getInput(nodeIO<DataInput*>(args)).toList();
        // Growth stops at four items, or the loop would never end. From [1] the list becomes [1,
        // 2, 3, 4], and For Each visits indices 0 through 3, so it sees the added items.
        if (list->size() < 4) list->push(int64_t(list->size() + 1));
    };
    test.createSchema(std::move(grow));

    auto list = ListValue::create({Value(int64_t(1))});
    Node* loop = add("For Each");
    Node* breakScope = add("Break Scope");
    Node* growNode = add("Grow");
    Node* record = add("Record");
    set(loop, "array", list);
    set(growNode, "list", list);
    link(event, "exec", loop, "exec");
    link(loop, "body", breakScope, "");
    link(breakScope, "", growNode, "exec");
    link(growNode, "exec", record, "exec");
    link(breakScope, "index", record, "value");
    runToEnd();
    EXPECT_EQ(seenTexts(), (std::vector<QString>{"0", "1", "2", "3"}));
}

TEST_F(LogicTest, EmptyAndNonPositiveLoopsOnlyComplete) {
    Node* forEach = add("For Each");
    Node* forLoop = add("For Loop");
    Node* body = recordOf(QString("body"));
    Node* breakScope = add("Break Scope");
    set(forLoop, "numberOfLoops", int64_t(-3));
    link(event, "exec", forEach, "exec");
    link(forEach, "body", breakScope, "");
    link(breakScope, "", body, "exec");
    link(forEach, "completed", forLoop, "exec");
    link(forLoop, "completed", recordOf(QString("done")), "exec");
    runToEnd();
    EXPECT_EQ(seenTexts(), (std::vector<QString>{"done"}));
}

TEST_F(LogicTest, SwitchTakesTheFirstMatchingKeyOrDefault) {
    Node* sw = add("Switch");
    sw->setProperty("number", Value(int64_t(2)));
    ASSERT_NE(sw->input("key-1"), nullptr);
    set(sw, "key-0", QString("a"));
    set(sw, "key-1", QString("a"));
    Node* out = add("Record");
    link(event, "exec", sw, "exec");
    link(sw, "key-0", recordOf(QString("key 0")), "exec");
    link(sw, "key-1", recordOf(QString("key 1")), "exec");
    link(sw, "exec", out, "exec");
    link(sw, "switchOut", out, "value");
    set(sw, "switchOn", QString("a"));
    runToEnd();
    set(sw, "switchOn", QString("b"));
    runToEnd();
    EXPECT_EQ(seenTexts(), (std::vector<QString>{"key 0", "b"}));
}

TEST_F(LogicTest, LoweringSwitchKeysDropsOnlyTheRemovedPins) {
    Node* sw = add("Switch");
    sw->setProperty("number", Value(int64_t(3)));
    std::vector<Node*> targets;
    for (int k = 0; k < 3; ++k) {
        targets.push_back(add("Record"));
        link(sw, "key-" + QString::number(k), targets.back(), "exec");
    }
    Pin* key0 = sw->output("key-0");
    // Going from three keys to one keeps the key-0 pin object and its link, and removes key-1 and
    // key-2 with their links, leaving one connection.
    sw->setProperty("number", Value(int64_t(1)));
    EXPECT_EQ(sw->output("key-0"), key0);
    EXPECT_TRUE(key0->isConnected());
    EXPECT_EQ(sw->output("key-1"), nullptr);
    EXPECT_EQ(sw->input("key-2"), nullptr);
    EXPECT_FALSE(targets[1]->input("exec")->isConnected());
    EXPECT_EQ(graph.connections().entries().size(), 1u);
}

TEST_F(LogicTest, WaitDelaysTheChain) {
    Node* wait = add("Wait");
    set(wait, "delay", int64_t(30));
    link(event, "exec", wait, "exec");
    link(wait, "exec", recordOf(QString("after")), "exec");
    // The event is emitted directly rather than through runToEnd, so rec.seen can be checked
    // before the 30 ms timer fires.
    test.emitEvent("test", int64_t(0));
    EXPECT_TRUE(rec.seen.empty()) << "nothing before the timer fires";
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
}
