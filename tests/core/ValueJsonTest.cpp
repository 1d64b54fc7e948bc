#include "core/ValueJson.h"

#include "core/JsonWriter.h"
#include "core/Wildcard.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;

namespace {
StructPtr point() {
    static auto def = std::make_shared<Struct>("Point", TypeSource::fromPackage("Geo"),
                                               StructBuilder()
                                                   .field("x", "X", intType())
                                                   .field("tags", "Tags", listOf(stringType()))
                                                   .build());
    return def;
}

EnumPtr shape() {
    static auto def = std::make_shared<Enum>(
        "Shape", TypeSource::fromPackage("Geo"),
        EnumBuilder().variant("Empty").variant("Dot", {{"at", structOf(point())}}).build());
    return def;
}

QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.message();
    }
    return "no error";
}
} // namespace

TEST(ValueJson, RoundTripsByType) {
    auto tags = ListValue::create({Value(QString("a")), Value(QString("b"))});
    auto scores = MapValue::create();
    scores->set("z", int64_t(1));
    scores->set("a", 2.5);
    struct Case {
        Value value;
        TypePtr type;
        const char* stored;
    } cases[] = {
        {Value(int64_t(3)), intType(), "3"},
        {Value(1.5), floatType(), "1.5"},
        {Value(QString("")), structOf(point()),
         R"("")"}, // text is written as is, whatever the type
        {Value(tags), listOf(stringType()), R"(["a","b"])"},
        {Value(scores), mapOf(floatType()), R"({"z":1,"a":2.5})"},
        {Value(Option<Value>(None)), optionOf(intType()), "null"},
        {Value(Option<Value>::some(Value(int64_t(2)))), optionOf(intType()), "2"},
        {Value(Record{{"x", int64_t(1)}, {"tags", tags}}), structOf(point()),
         R"({"x":1,"tags":["a","b"]})"},
        {Value(EnumValue{"Dot", Record{{"at", Record{{"x", int64_t(0)}, {"tags", tags}}}}}),
         enumOf(shape()), R"({"variant":"Dot","data":{"at":{"x":0,"tags":["a","b"]}}})"},
        {Value(EnumValue{"Empty", std::nullopt}), enumOf(shape()), R"({"variant":"Empty"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeJson(valueToJson(c.value, c.type)), c.stored);
        if (c.type->kind() == TypeKind::Struct && c.value.kind() == ValueKind::String) continue;
        Value back = valueFromJson(boost::json::parse(c.stored), c.type);
        EXPECT_EQ(writeJson(valueToJson(back, c.type)), c.stored);
    }
}

TEST(ValueJson, StructFieldRules) {
    EXPECT_EQ(errorOf([] {
                  valueToJson(Record{{"x", int64_t(1)}}, structOf(point()));
              }),
              "Field tags not found in data.");
    EXPECT_EQ(errorOf([] { valueFromJson(boost::json::parse(R"({"x":1})"), structOf(point())); }),
              "Field 'tags' not found in data.");
    // Extra stored members are dropped.
    Value read =
        valueFromJson(boost::json::parse(R"({"x":1,"tags":[],"old":true})"), structOf(point()));
    EXPECT_EQ(read.toRecord().fields().size(), 2u);
    EXPECT_EQ(read.toRecord().find("old"), nullptr);
}

TEST(ValueJson, ReadsNumbersIntoTheirTypeAndRefusesMisfits) {
    EXPECT_EQ(valueFromJson(boost::json::parse("3"), floatType()).kind(), ValueKind::Float);
    EXPECT_EQ(valueFromJson(boost::json::parse("3"), intType()).toInt(), 3);
    EXPECT_NE(errorOf([] { valueFromJson(boost::json::parse("[1]"), intType()); }), "no error");
    EXPECT_NE(errorOf([] {
                  valueFromJson(boost::json::parse(R"({"variant":"Nope"})"), enumOf(shape()));
              }),
              "no error");
    EXPECT_NE(
        errorOf([] { valueFromJson(boost::json::parse("1"), wildcardOf(Wildcard::create())); }),
        "no error");
}

TEST(Value, ListsAndMapsAreSharedAndMapsKeepInsertionOrder) {
    auto list = ListValue::create();
    Value a = list, b = a;
    b.toList()->push(int64_t(1));
    EXPECT_EQ(a.toList()->size(), 1u);
    EXPECT_TRUE(a.identical(b));
    EXPECT_FALSE(Value(ListValue::create()).identical(Value(ListValue::create())));

    auto map = MapValue::create();
    map->set("b", 1);
    map->set("a", 2);
    map->set("b", 3);
    map->remove("a");
    map->set("c", 4);
    ASSERT_EQ(map->size(), 2u);
    EXPECT_EQ(map->entries()[0].id, "b");
    EXPECT_EQ(map->entries()[0].value.toInt(), 3);
    EXPECT_EQ(map->find("c")->toInt(), 4);
    EXPECT_EQ(map->find("a"), nullptr);
}
