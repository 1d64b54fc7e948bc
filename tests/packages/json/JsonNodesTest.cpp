/*
 * Runs the JSON package's nodes in a PackageHarness and checks their outputs as JSON text. Query
 * JSON walks dotted paths through members and list indices. Parse JSON fails only its own node on
 * bad text. From JSON takes its output type from the node linked to it. The typed getters give
 * their value only when the JSON holds that variant.
 */
#include "PackageHarness.h"
#include "core/file/ProjectDocument.h"
#include "core/values/JsonValueType.h"
#include "core/values/JsonWriter.h"
#include "packages/json/json.h"

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {
struct JsonNodesTest : PackageHarness {
    Package& json = use(createJsonPackage);
    // Renders a JSON value as text, so cases compare with strings such as "null".
    std::string show(const Value& v) { return writeJson(json::jsonToJsonData(v)); }
};
} // namespace

TEST_F(JsonNodesTest, QueryFollowsMembersAndIndices) {
    Value doc = json::jsonFromPlain(parseJson(R"({"user":{"name":"ada"},"items":[1,2,3]})"));
    // A query starts with a dot: "user" alone gives null. A number indexes a list, ".items.1"
    // gives 2, and a missing member, an index out of range or a path into a string all give null.
    struct Case {
        const char* query;
        const char* result;
    } cases[] = {{".user.name", R"("ada")"}, {".user.age", "null"}, {"user", "null"},
                 {".items.1", "2"},          {".items.9", "null"},  {".user.name.x", "null"}};
    for (const auto& c : cases) {
        Node* q = add("Query JSON");
        q->setProperty("query", Value(QString(c.query)));
        set(q, "in", doc);
        Value out = outputAfter({q}, q, "out");
        // Out is an Option; each case expects Some, with JSON null where nothing matched.
        ASSERT_EQ(out.kind(), ValueKind::Option) << c.query;
        EXPECT_EQ(show(out.toOption().unwrap()), c.result) << c.query;
    }
}

TEST_F(JsonNodesTest, ParseJsonFailsOnlyItsNodeOnBadText) {
    Node* parse = add("Parse JSON");
    set(parse, "in", QString("null"));
    EXPECT_EQ(show(outputAfter({parse}, parse, "out")), "null");
    set(parse, "in", QString("{bad"));
    // Bad text leaves the output absent rather than holding a value.
    EXPECT_TRUE(outputAfter({parse}, parse, "out").isAbsent());
}

TEST_F(JsonNodesTest, FromJsonFollowsTheConnectedType) {
    Node* parse = add("Parse JSON");
    Node* from = add("From JSON");
    // Linking From JSON's output to a List of Int input fixes its type, so the parsed array
    // becomes a list of three Ints.
    Node* readList = add("Read List"); // takes a List of Int: resolves From JSON's output
    link(parse, "out", from, "in");
    link(from, "out", readList, "list");
    set(parse, "in", QString("[1,2,3]"));
    rec.seen.clear();
    Value list = outputAfter({parse}, from, "out");
    ASSERT_EQ(list.kind(), ValueKind::List);
    EXPECT_EQ(list.toList()->size(), 3u);
    EXPECT_EQ(list.toList()->at(2).toInt(), 3);

    Node* unresolved = add("From JSON");
    set(unresolved, "in", json::null());
    // Unlinked, From JSON has no type to convert to, so its output stays absent.
    EXPECT_TRUE(evaluate(unresolved, "out").isAbsent()) << "fails without a type";
}

TEST_F(JsonNodesTest, GettersGiveTheirVariantOrNone) {
    Node* getString = add("JSON Get String");
    set(getString, "in", json::string("hi"));
    EXPECT_EQ(evaluate(getString, "out").toOption().unwrap().toStringValue(), "hi");
    Node* getNumber = add("JSON Get Number");
    set(getNumber, "in", json::string("hi"));
    // A string asked for as a number gives None, not an error.
    EXPECT_TRUE(evaluate(getNumber, "out").toOption().isNone());
}
