/*
 * Checks the list and map packages' nodes by building them in the harness graph, setting their
 * pins, then either running them with outputAfter or reading one pin with evaluate. The utils
 * package is loaded alongside, and some tests also use helper nodes such as Add One and Format
 * String. ints and contents turn plain integer vectors into list values and back, so each case
 * compares simple vectors.
 */
#include "PackageHarness.h"
#include "core/values/JsonValueType.h"
#include "core/values/JsonWriter.h"
#include "packages/list/list.h"
#include "packages/map/map.h"
#include "packages/utils/utils.h"

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct ListMapTest : PackageHarness {
    Package& list = use(createListPackage);
    Package& map = use(createMapPackage);
    Package& utils = use(createUtilsPackage);

    // Builds a fresh list on every call, so no case sees changes made by another case.
    static ListRef ints(std::initializer_list<int64_t> values) {
        std::vector<Value> items;
        for (auto v : values)
            items.emplace_back(v);
        return ListValue::create(std::move(items));
    }
    // Reads every item with toInt, so it only suits lists of integers.
    static std::vector<int64_t> contents(const ListRef& l) {
        std::vector<int64_t> out;
        for (const auto& v : l->items())
            out.push_back(v.toInt());
        return out;
    }
};

} // namespace

// Each case starts from [1, 2, 3] and, where the schema has the pin, a value of 9. A negative
// index counts from the end: Insert at -1 puts 9 before the last item, giving [1, 2, 9, 3], and
// Remove at -3 drops the first item. Past the end, Insert and Set append, while Remove leaves the
// list alone.
TEST_F(ListMapTest, ChangingNodesFollowTheIndexRules) {
    struct Case {
        const char* node;
        int64_t index;
        std::vector<int64_t> after;
    } cases[] = {
        {"Insert List Value", 0, {9, 1, 2, 3}}, {"Insert List Value", -1, {1, 2, 9, 3}},
        {"Insert List Value", 7, {1, 2, 3, 9}}, {"Set List Value", -1, {1, 2, 9}},
        {"Set List Value", 3, {1, 2, 3, 9}},    {"Remove List Value", 5, {1, 2, 3}},
        {"Remove List Value", -3, {2, 3}},      {"Push List Value", 0, {1, 2, 3, 9}},
    };
    for (const auto& c : cases) {
        ListRef l = ints({1, 2, 3});
        Node* n = add(c.node);
        set(n, "list", l);
        // A pin is set only when the schema has it, so one loop can serve every node in the table.
        if (n->input("index")) set(n, "index", c.index);
        if (n->input("value")) set(n, "value", int64_t(9));
        outputAfter({n});
        // The test checks the list that was passed in, not an output, so each node must change
        // that list in place.
        EXPECT_EQ(contents(l), c.after) << c.node << " at " << c.index;
    }
}

TEST_F(ListMapTest, RemovedAndGotValues) {
    Node* remove = add("Remove List Value");
    set(remove, "list", ints({1, 2, 3}));
    set(remove, "index", int64_t(1));
    EXPECT_EQ(outputAfter({remove}, remove, "return").toInt(), 2);
    set(remove, "index", int64_t(5));
    EXPECT_TRUE(outputAfter({remove}, remove, "return").isAbsent()) << "nothing removed, no value";

    Node* get = add("Get List Value");
    set(get, "list", ints({1, 2, 3}));
    set(get, "index", int64_t(-1));
    // Get wraps its result in an Option. Index -1 reads the last item, 3, and index 3 on a
    // three-item list gives None rather than failing.
    EXPECT_EQ(evaluate(get, "return").toOption().unwrap().toInt(), 3);
    set(get, "index", int64_t(3));
    EXPECT_TRUE(evaluate(get, "return").toOption().isNone());
}

TEST_F(ListMapTest, ListsAreChangedInPlaceSoVariablesSeeIt) {
    int64_t id = core.project().createVariable("L", listOf(intType()), ints({1}));
    int modified = 0;
    // Counts the project's modified signal. Pushing into the variable's own list must raise it at
    // least once, but the exact count is not fixed.
    Subscription listening = core.project().modified().connect([&] { ++modified; });
    Node* push = add("Push List Value");
    set(push, "list", core.project().variable(id)->value());
    set(push, "value", int64_t(2));
    outputAfter({push});
    EXPECT_EQ(contents(core.project().variable(id)->value().toList()),
              (std::vector<int64_t>{1, 2}));
    EXPECT_GE(modified, 1);
}

TEST_F(ListMapTest, CountPropertiesRebuildPins) {
    Node* create = add("List Create");
    Node* source = add("Add One");
    create->setProperty("number", Value(int64_t(3)));
    link(source, "out", create, "value-2");
    // Lowering the count from 3 to 2 drops the value-2 pin and its connection, while value-0 and
    // value-1 still evaluate.
    create->setProperty("number", Value(int64_t(2)));
    EXPECT_EQ(create->input("value-2"), nullptr);
    EXPECT_TRUE(graph.connections().empty());
    set(create, "value-0", int64_t(4));
    set(create, "value-1", int64_t(5));
    EXPECT_EQ(contents(evaluate(create, "").toList()), (std::vector<int64_t>{4, 5}));
}

TEST_F(ListMapTest, MapsKeepInsertionOrderAndTheLastValueOfARepeatedKey) {
    Node* insert = add("Map Insert");
    insert->setProperty("number", Value(int64_t(2)));
    auto m = MapValue::create();
    m->set("first", int64_t(0));
    set(insert, "map", m);
    // Both pairs use the key "same", with values 10 and then 11. The map ends with one entry for
    // it holding 11, placed after the earlier "first".
    for (int k = 0; k < 2; ++k) {
        set(insert, "key-" + QString::number(k), QString("same"));
        set(insert, "value-" + QString::number(k), int64_t(k + 10));
    }
    EXPECT_EQ(outputAfter({insert}, insert, "current-0").toOption().unwrap().toInt(), 10)
        << "current-0 reads the value stored at that moment";
    ASSERT_EQ(m->size(), 2u);
    EXPECT_EQ(m->entries()[0].id, "first");
    EXPECT_EQ(m->find("same")->toInt(), 11);

    Node* create = add("Map Create");
    create->setProperty("number", Value(int64_t(3)));
    const char* keys[] = {"a", "b", "a"};
    // Keys a, b, a with values 0, 1, 2: the repeated key a keeps its first position but takes the
    // last value, 2.
    for (int k = 0; k < 3; ++k) {
        set(create, "key-" + QString::number(k), QString(keys[k]));
        set(create, "value-" + QString::number(k), int64_t(k));
    }
    MapRef made = evaluate(create, "").toMap();
    ASSERT_EQ(made->size(), 2u);
    EXPECT_EQ(made->entries()[0].id, "a");
    EXPECT_EQ(made->entries()[0].value.toInt(), 2);

    Node* get = add("Map Get");
    set(get, "map", made);
    set(get, "key-0", QString("zzz"));
    EXPECT_TRUE(evaluate(get, "value-0").toOption().isNone());
    Node* contains = add("Map Contains");
    set(contains, "map", made);
    set(contains, "key", QString("b"));
    EXPECT_TRUE(evaluate(contains, "out").toBool());
}

TEST_F(ListMapTest, JsonMapCreateConvertsEachValueByItsOwnType) {
    Node* create = add("JSON Map Create");
    create->setProperty("number", Value(int64_t(2)));
    Node* number = add("Add One");
    Node* text = add("Format String");
    text->setProperty("string", Value(QString("hello")));
    link(number, "out", create, "value-0");
    link(text, "", create, "value-1");
    set(create, "key-0", QString("n"));
    set(create, "key-1", QString("s"));
    Value made = evaluate(create, "");
    ASSERT_EQ(made.kind(), ValueKind::Map);
    // The number from Add One stays a JSON number and the Format String text becomes a JSON
    // string, written in key order.
    EXPECT_EQ(writeJson(json::jsonToJsonData(json::map(made.toMap()))), R"({"n":1,"s":"hello"})");

    Node* unresolved = add("JSON Map Create");
    // With nothing linked to its values, the node has no type to convert by, and evaluation yields
    // an absent value.
    EXPECT_TRUE(evaluate(unresolved, "").isAbsent()) << "Wildcard value not found!";
}
