/*
 * Checks the JSON value type: the six-variant "JSON" enum and its Null default, and conversion
 * from typed values and plain data in both directions. Each case is compared as JSON text through
 * show. Typed values turn into JSON by their type: Options become the value or null, structs and
 * maps become objects, and enums become objects with a "variant" key and "data" for a payload. A
 * wildcard type with no value throws. Going back to plain data, a map target gives a map, other
 * objects give records, and null becomes absent.
 */
#include "core/file/ProjectDocument.h"
#include "core/graph/Wildcard.h"
#include "core/values/JsonValueType.h"
#include "core/values/JsonWriter.h"

#include <gtest/gtest.h>

using namespace lattiscope;

namespace {
// JSON values shown as their text, so cases read as what a user would see.
std::string show(const Value& json) {
    return writeJson(json::jsonToJsonData(json));
}
} // namespace

TEST(JsonValue, TheEnumAndItsDefault) {
    const auto& e = json::jsonEnum();
    EXPECT_EQ(e->name(), "JSON");
    // Variant index 4 is expected to be List.
    ASSERT_EQ(e->variants().size(), 6u);
    EXPECT_EQ(e->variants()[4].name, "List");
    EXPECT_EQ(json::jsonType()->defaultValue().toEnum(), (EnumValue{"Null", std::nullopt}));
    // The type serializes as a package enum named JSON in the JSON package.
    EXPECT_EQ(writeJson(json::jsonType()->serialize()),
              R"({"variant":"enum","enum":{"variant":"package","package":"JSON","name":"JSON"}})");
}

TEST(JsonValue, FromTypedValues) {
    auto point = std::make_shared<Struct>("Point", TypeSource::fromPackage("Geo"),
                                          StructBuilder()
                                              .field("x", "X", intType())
                                              .field("tags", "Tags", listOf(stringType()))
                                              .build());
    auto shape = std::make_shared<Enum>(
        "Shape", TypeSource::fromPackage("Geo"),
        EnumBuilder().variant("Empty").variant("Dot", {{"at", structOf(point)}}).build());
    // Keys are set with b before a, and the output keeps that order; the Int 2 in a map of Float
    // is written as 2.
    auto scores = MapValue::create();
    scores->set("b", int64_t(2));
    scores->set("a", 1.5);
    Record p{{"x", int64_t(3)}, {"tags", ListValue::create({Value(QString("t"))})}};
    struct Case {
        TypePtr type;
        Value value;
        const char* json;
    } cases[] = {
        {listOf(optionOf(intType())),
         ListValue::create({Value(Option<Value>::some(int64_t(1))), Value(Option<Value>(None))}),
         "[1,null]"},
        {structOf(point), p, R"({"x":3,"tags":["t"]})"},
        {mapOf(floatType()), scores, R"({"b":2,"a":1.5})"},
        {enumOf(shape), EnumValue{"Empty", std::nullopt}, R"({"variant":"Empty"})"},
        {enumOf(shape), EnumValue{"Dot", Record{{"at", p}}},
         R"({"variant":"Dot","data":{"at":{"x":3,"tags":["t"]}}})"},
        {boolType(), true, "true"},
        {json::jsonType(), json::string("kept"), R"("kept")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(json::jsonFromValue(c.type, c.value)), c.json);
    // A wildcard type with no value found throws, and the message is checked exactly.
    try {
        json::jsonFromValue(wildcardOf(Wildcard::create()), int64_t(1));
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Wildcard value not found!");
    }
}

TEST(JsonValue, PlainDataBothWays) {
    const char* text = R"({"n":1.5,"s":"x","l":[true,null],"m":{"k":2}})";
    Value json = json::jsonFromPlain(parseJson(text));
    // Parsing and writing back gives the same text, key order included.
    EXPECT_EQ(show(json), text);

    // A map target turns "Map" entries into a map by the value type; otherwise records.
    Value asMap =
        json::jsonToPlain(json::jsonFromPlain(parseJson(R"({"a":1,"b":2})")), mapOf(intType()));
    ASSERT_EQ(asMap.kind(), ValueKind::Map);
    EXPECT_EQ(asMap.toMap()->find("b")->toInt(), 2);
    Value asRecord = json::jsonToPlain(json);
    ASSERT_EQ(asRecord.kind(), ValueKind::Struct);
    EXPECT_EQ(asRecord.toRecord().find("s")->toStringValue(), "x");
    // JSON null in the list turns into an absent value.
    EXPECT_TRUE(asRecord.toRecord().find("l")->toList()->at(1).isAbsent()) << "Null is nothing";
}
