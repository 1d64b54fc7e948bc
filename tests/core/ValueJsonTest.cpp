/*
 * Checks how values turn into JSON and back under a type, how misfits are refused or repaired, and
 * how misfitOf names where a value breaks its type. valueToJson and writeJson produce text, while
 * valueFromJson reads text under a type: by default it refuses a value that does not fit, and
 * under Misfit::Repair it converts the value or falls back to a default, logging the path it was
 * given. point and shape are shared definitions built once, and errorOf turns an Error into its
 * message so that a case can compare it. The last test checks that list and map values are shared
 * by handle and that maps keep insertion order.
 */
#include "core/values/ValueJson.h"

#include "core/graph/Wildcard.h"
#include "core/values/JsonWriter.h"
#include "core/values/ValueFit.h"

#include <QStringList>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;

namespace {
// Built once on the first call; x is Int and tags is List<String>, so most cases have one scalar
// field and one list field.
StructPtr point() {
    static auto def = std::make_shared<Struct>("Point", TypeSource::fromPackage("Geo"),
                                               StructBuilder()
                                                   .field("x", "X", intType())
                                                   .field("tags", "Tags", listOf(stringType()))
                                                   .build());
    return def;
}

// The Dot variant carries a point, so enum cases nest a struct with a list inside.
EnumPtr shape() {
    static auto def = std::make_shared<Enum>(
        "Shape", TypeSource::fromPackage("Geo"),
        EnumBuilder().variant("Empty").variant("Dot", {{"at", structOf(point())}}).build());
    return def;
}

// Returns "no error" when fn does not throw, so EXPECT_NE against it asserts an error without
// fixing its message.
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
    // Keys are added z then a, and the stored text {"z":1,"a":2.5} keeps that order instead of
    // sorting.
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
        // A string stored under a struct type is not a struct, so reading it back is skipped.
        if (c.type->kind() == TypeKind::Struct && c.value.kind() == ValueKind::String) continue;
        // Reads the stored text back and writes it again, comparing text rather than Values.
        Value back = valueFromJson(boost::json::parse(c.stored), c.type);
        EXPECT_EQ(writeJson(valueToJson(back, c.type)), c.stored);
    }
}

TEST(ValueJson, StructFieldRules) {
    EXPECT_EQ(errorOf([] {
                  // Writing a struct reports the missing field without quotes, while reading it
                  // back reports the name in quotes.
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
    // A plain "3" under Float reads as a Float value, not an Int.
    EXPECT_EQ(valueFromJson(boost::json::parse("3"), floatType()).kind(), ValueKind::Float);
    EXPECT_EQ(valueFromJson(boost::json::parse("3"), intType()).toInt(), 3);
    // A whole number spelled with a fraction or an exponent reads as the Int it is, so a copy
    // written as "0" pastes back as the same value (found by the clipboard fuzzer).
    for (const char* whole : {"2.0", "0e94", "-4e2"})
        EXPECT_EQ(valueFromJson(boost::json::parse(whole), intType()).kind(), ValueKind::Int)
            << whole;
    // 2.5 under Int is read as the Float 2.5 rather than rounded, since numbers count as fitting
    // either number type.
    EXPECT_EQ(valueFromJson(boost::json::parse("2.5"), intType()).toFloat(), 2.5);
    EXPECT_NE(errorOf([] { valueFromJson(boost::json::parse("[1]"), intType()); }), "no error");
    // A wildcard gives no type to read the value as, so reading fails.
    EXPECT_NE(
        errorOf([] { valueFromJson(boost::json::parse("1"), wildcardOf(Wildcard::create())); }),
        "no error");
}

// A file from a newer version of a package may name a variant this one does not know.
TEST(ValueJson, AnUnknownEnumVariantIsKeptWithItsData) {
    // Nope is not a Shape variant, and its data matches no declared shape.
    const char* stored = R"({"variant":"Nope","data":{"at":[1,"a"],"n":{"k":true}}})";
    // Under both modes the variant and its data are kept, so writing reproduces the stored text
    // exactly.
    for (Misfit misfit : {Misfit::Fail, Misfit::Repair}) {
        Value read = valueFromJson(boost::json::parse(stored), enumOf(shape()), misfit);
        EXPECT_EQ(read.toEnum().variant, "Nope");
        EXPECT_EQ(writeJson(valueToJson(read, enumOf(shape()))), stored);
    }
}

// Read under Misfit::Repair (variable values in project files), a stored value that does not
// fit its type is converted where that is plain, else replaced by the type's default.
TEST(ValueJson, MisfitsAreRepairedWhenAskedAndRefusedOtherwise) {
    struct Case {
        const char* stored;
        TypePtr type;
        const char* repaired;
    } cases[] = {
        {"5", stringType(), R"("5")"},
        {"1e21", stringType(), R"("1e+21")"},
        {"0.5", stringType(), R"("0.5")"},
        {"true", stringType(), R"("true")"},
        {"null", stringType(), R"("")"},
        {R"(" 12 ")", intType(), "12"},
        {R"("2.5")", floatType(), "2.5"},
        {R"("twelve")", intType(), "0"},
        {"[1]", intType(), "0"},
        {R"("true")", boolType(), "true"},
        {"1", boolType(), "false"},
        {R"([1,"a",[2]])", listOf(stringType()), R"(["1","a",""])"},
        {R"({"a":[1]})", listOf(stringType()), "[]"},
        {R"({"a":"1","b":[2]})", mapOf(intType()), R"({"a":1,"b":0})"},
        {R"({"x":"7"})", structOf(point()), R"({"x":7,"tags":[]})"},
        {"3", structOf(point()), R"({"x":0,"tags":[]})"},
        {R"({"variant":"Dot","data":{"at":{"x":1}}})", enumOf(shape()),
         R"({"variant":"Dot","data":{"at":{"x":1,"tags":[]}}})"},
        {R"({"variant":"Dot","data":5})", enumOf(shape()),
         R"({"variant":"Dot","data":{"at":{"x":0,"tags":[]}}})"},
        {R"({"shape":"Dot"})", enumOf(shape()), R"({"variant":"Empty"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto json = boost::json::parse(c.stored);
        // Without Repair every one of these inputs is refused.
        EXPECT_NE(errorOf([&] { valueFromJson(json, c.type); }), "no error");
        Value repaired = valueFromJson(json, c.type, Misfit::Repair, "variables[0].value");
        EXPECT_EQ(writeJson(valueToJson(repaired, c.type)), c.repaired);
        // Whatever repair produced must fit the type it was read under.
        EXPECT_EQ(misfitOf(repaired, c.type).value_or("fits"), "fits");
    }
}

TEST(ValueJson, RepairsSayWhereInTheLog) {
    // Static because qInstallMessageHandler takes a plain function pointer, so the handler lambda
    // cannot capture.
    static QStringList logged;
    logged.clear();
    auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { logged << m; });
    valueFromJson(boost::json::parse(R"([{"x":1,"tags":["a",2]}])"), listOf(structOf(point())),
                  Misfit::Repair, "graphs[1].variables[0].value");
    // The previous handler is restored before asserting, so a failed check does not leave the
    // test's handler installed.
    qInstallMessageHandler(previous);
    // The logged path adds the list index [0], the field tags and the item [1] to the prefix
    // passed in.
    EXPECT_EQ(logged, QStringList{"graphs[1].variables[0].value[0].tags[1]: Expected a value of "
                                  "type String, found number; converted"});
}

// What a variable may hold: the check a node's write must pass.
TEST(ValueFit, NamesWhereAValueDoesNotFitItsType) {
    // Index 1 holds an Int, so a list of strings breaks there.
    auto strings = ListValue::create({Value(QString("a")), Value(int64_t(2))});
    // The misfit sits at [1][1], and the reported path names both indexes.
    auto nested = ListValue::create({Value(ListValue::create()), Value(strings)});
    struct Case {
        Value value;
        TypePtr type;
        const char* misfit; // nullptr: fits
    } cases[] = {
        {Value(int64_t(5)), stringType(), "expected String, found Int"},
        {Value(2.5), intType(), nullptr}, // numbers convert between Int and Float
        {Value(QString("5")), floatType(), "expected Float, found String"},
        {Value(), stringType(), "expected String, found nothing"},
        {Value(strings), listOf(stringType()), "[1]: expected String, found Int"},
        {Value(nested), listOf(listOf(stringType())), "[1][1]: expected String, found Int"},
        {Value(Option<Value>(None)), optionOf(stringType()), nullptr},
        {Value(Record{{"x", int64_t(1)}}), structOf(point()), "tags: missing"},
        {Value(EnumValue{"Nope", std::nullopt}), enumOf(shape()), nullptr},
        {Value(EnumValue{"Dot", Record{}}), enumOf(shape()), "Dot.at: missing"},
        {Value(int64_t(1)), wildcardOf(Wildcard::create()), nullptr},
    };
    for (const auto& c : cases) {
        auto misfit = misfitOf(c.value, c.type);
        // A null misfit means the value fits; the type's text is printed with any failure.
        EXPECT_EQ(misfit.value_or("fits"), c.misfit ? QString(c.misfit) : QString("fits"))
            << c.type->toString().toStdString();
    }
}

TEST(Value, ListsAndMapsAreSharedAndMapsKeepInsertionOrder) {
    auto list = ListValue::create();
    // Copies of a list Value share one list, so a push through b shows through a.
    Value a = list, b = a;
    b.toList()->push(int64_t(1));
    EXPECT_EQ(a.toList()->size(), 1u);
    EXPECT_TRUE(a.identical(b));
    // Two separately created empty lists are equal in content but not identical.
    EXPECT_FALSE(Value(ListValue::create()).identical(Value(ListValue::create())));

    auto map = MapValue::create();
    // Setting b again changes its value but keeps its first position; after a is removed and c
    // added, the order is b then c.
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
