/*
 * Tests the Utils package's value nodes on a harness that also registers the variables, list and
 * JSON packages. The nodes covered are equality, struct breaking, option matching, named custom
 * events, regex groups, copy and cache, option unwrapping and JSON stringify. Each test adds
 * nodes, feeds them with set or link, and reads results with evaluate or outputAfter, where Record
 * nodes gather what they see in rec.seen. variableOf gives a typed source through a project
 * variable. outputs lists a node's output pins as text so pin shapes can be compared.
 */
#include "PackageHarness.h"
#include "core/values/JsonValueType.h"
#include "packages/json/json.h"
#include "packages/list/list.h"
#include "packages/utils/utils.h"
#include "packages/variables/variables.h"

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct UtilsValuesTest : PackageHarness {
    Package& utils = use(createUtilsPackage);
    Package& variables = use(createVariablesPackage);
    Package& list = use(createListPackage);
    Package& jsonPackage = use(createJsonPackage);

    // A "Get Project Variable" node for a new project variable: a typed source.
    Node* variableOf(TypePtr type, Value value) {
        // The new variable's id is what the Get node's property points at.
        int64_t id = core.project().createVariable("v", std::move(type), std::move(value));
        Node* get = add("Get Project Variable");
        // The property holds the id as decimal text, for example id 0 becomes "0".
        get->setProperty("variable", Value(QString::number(id)));
        return get;
    }
    QStringList outputs(Node* n) {
        QStringList out;
        for (const auto& p : n->state().outputs)
            out << (p->name().isEmpty() ? p->id() : p->id() + "(" + p->name() + ")");
        return out;
    }
};

} // namespace

TEST_F(UtilsValuesTest, EqualComparesValuesAndIdentities) {
    ListRef shared = ListValue::create({Value(int64_t(1))});
    // Strings and numbers compare by value, so int 2 equals 2.0. Lists compare by identity: a
    // second list holding the same 1 is unequal, and the shared list equals itself. Two Nones are
    // equal, but two Somes of 1 are not.
    struct Case {
        Value one, two;
        bool equal;
    } cases[] = {
        {QString("same"), QString("same"), true},
        {int64_t(2), 2.0, true},
        {shared, ListValue::create({Value(int64_t(1))}), false},
        {shared, shared, true},
        {Value(Option<Value>(None)), Value(Option<Value>(None)), true},
        {Value(Option<Value>::some(int64_t(1))), Value(Option<Value>::some(int64_t(1))), false},
    };
    // Each case gets a fresh Equal node, so no input from an earlier case stays set.
    for (const auto& c : cases) {
        Node* equal = add("Equal");
        set(equal, "one", c.one);
        set(equal, "two", c.two);
        EXPECT_EQ(evaluate(equal, "equal").toBool(), c.equal);
    }
}

TEST_F(UtilsValuesTest, BreakStructFollowsTheConnectedStruct) {
    CustomStruct& s = core.project().createCustomStruct();
    // The first field is left with an empty name, so its pin falls back to the field id and shows
    // as "0(0)".
    s.editFieldName("0", "");
    s.addField();
    s.editFieldName("1", "B");
    s.editFieldType("1", intType());
    TypePtr type = structOf(core.project().customStruct(s.id()));
    Node* source = variableOf(type, Record{{"0", QString("x")}, {"1", int64_t(5)}});
    Node* breakStruct = add("Break Struct");
    // Until a struct arrives on its input, Break Struct has no outputs at all.
    EXPECT_TRUE(outputs(breakStruct).isEmpty());
    link(source, "", breakStruct, "");
    EXPECT_EQ(outputs(breakStruct), (QStringList{"0(0)", "1(B)"})) << "field name, or the id";
    EXPECT_EQ(evaluate(breakStruct, "1").toInt(), 5);

    Node* reader = add("Record");
    link(breakStruct, "1", reader, "value");
    // The struct is edited while linked, and the node gains a third output without being relinked.
    s.addField();
    EXPECT_EQ(outputs(breakStruct).size(), 3) << "a new field of the struct appears";
    // Unlinking the struct removes every field output, and the link from output "1" to the reader
    // goes with it.
    graph.disconnectPin(*breakStruct->input(""));
    EXPECT_TRUE(outputs(breakStruct).isEmpty());
    EXPECT_FALSE(reader->input("value")->isConnected());
}

TEST_F(UtilsValuesTest, MatchOnOptionsFeedsABreakScope) {
    Node* source = variableOf(optionOf(stringType()), Value(Option<Value>(None)));
    Node* match = add("Match");
    link(source, "", match, "data");
    QStringList out = outputs(match);
    // An option source gives Match one output per case, and the some case leads into the Break
    // Scope that carries the held value.
    EXPECT_EQ(out, (QStringList{"none(None)", "some(Some)"}));
    Node* breakScope = add("Break Scope");
    link(match, "some", breakScope, "");
    Node* some = add("Record");
    link(breakScope, "", some, "exec");
    link(breakScope, "value", some, "value");
    link(match, "none", recordOf(QString("was none")), "exec");

    outputAfter({match});
    // Variable 0 is the one variableOf made, the first in the project. Switching it to
    // Some("held") sends the next run down the some branch.
    core.project().variable(0)->setValue(Value(Option<Value>::some(QString("held"))));
    outputAfter({match});
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].toStringValue(), "held");
}

TEST_F(UtilsValuesTest, NamedCustomEventsReachNodesOfTheirName) {
    Node* emit = add("Emit Custom Event");
    set(emit, "event", QString("go"));
    set(emit, "int", int64_t(7));
    // Only the "go" receiver matches the emitted name: the empty name and "other" record nothing,
    // so just the 7 is seen.
    for (const char* name : {"go", "", "other"}) {
        Node* on = add("Custom Event");
        set(on, "inName", QString(name));
        Node* record = add("Record");
        link(on, "exec", record, "exec");
        link(on, "int", record, "value");
    }
    outputAfter({emit});
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].toInt(), 7);
}

TEST_F(UtilsValuesTest, ExecuteRegexNamesItsGroupsAndFailsClearly) {
    Node* regex = add("Execute Regex");
    regex->setProperty("regex", Value(QString(R"((?<key>\w+)=(?<value>\w+))")));
    // Each named group becomes an output "group-<name>" after exec.
    EXPECT_EQ(outputs(regex), (QStringList{"exec", "group-key(key)", "group-value(value)"}));
    set(regex, "", QString("volume=11"));
    EXPECT_EQ(outputAfter({regex}, regex, "group-value").toStringValue(), "11");
    set(regex, "", QString("no equals sign"));
    // When the text does not match, the groups are left absent rather than empty.
    EXPECT_TRUE(outputAfter({regex}, regex, "group-key").isAbsent());

    regex->setProperty("regex", Value(QString("(unclosed")));
    // A pattern that does not compile leaves only the exec output.
    EXPECT_EQ(outputs(regex), QStringList{"exec"});
    regex->setProperty("regex", Value(QString("^(?<all>[^]*)$")));
    set(regex, "", QString("line one\nline two"));
    EXPECT_EQ(outputAfter({regex}, regex, "group-all").toStringValue(), "line one\nline two")
        << "[^] matches any character, line ends included";
}

TEST_F(UtilsValuesTest, CopyMakesANewListAndCacheKeepsItsValue) {
    ListRef original = ListValue::create({Value(int64_t(1))});
    Node* copy = add("Copy");
    set(copy, "", original);
    Node* push = add("Push List Value");
    link(copy, "", push, "list");
    set(push, "value", int64_t(2));
    outputAfter({copy, push});
    // Pushing 2 onto the copy leaves the original at one item, so Copy gives out a new list.
    EXPECT_EQ(original->size(), 1u);

    Node* counter = add("Counter");
    Node* cache = add("Cache");
    link(counter, "value", cache, "");
    Node* first = add("Record");
    Node* second = add("Record");
    link(cache, "", first, "value");
    link(cache, "", second, "value");
    // Chaining first into second makes both read the cache in one run. The values match even
    // though the Counter feeds them.
    link(first, "exec", second, "exec");
    outputAfter({cache, first});
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[0].toInt(), rec.seen[1].toInt()) << "both read the cached value";
}

TEST_F(UtilsValuesTest, OptionsAndJsonText) {
    Node* unwrapOr = add("Unwrap Option Or");
    set(unwrapOr, "input", Value(Option<Value>(None)));
    set(unwrapOr, "or", QString("fallback"));
    // A None input gives the "or" value.
    EXPECT_EQ(evaluate(unwrapOr, "output").toStringValue(), "fallback");
    Node* unwrap = add("Unwrap Option");
    set(unwrap, "input", Value(Option<Value>(None)));
    // Without a fallback, a None input leaves the output absent.
    EXPECT_TRUE(evaluate(unwrap, "output").isAbsent());
    Node* stringify = add("Stringify JSON");
    set(stringify, "in", json::list({json::number(1), json::string("a"), json::null()}));
    // The text is compact, with no spaces between items.
    EXPECT_EQ(evaluate(stringify, "string").toStringValue(), R"([1,"a",null])");
}
