/*
 * Checks writeJson against exact expected text for compact and indented output, number formatting
 * and string escaping. Each test compares the whole string, so any change to spacing, key order,
 * number form or escaping fails.
 */
#include "core/values/JsonWriter.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <limits>

namespace {

using lattiscope::JsonStyle;
using lattiscope::writeJson;
using namespace std::string_literals;

// Every JSON kind appears here, with an empty array and an empty object nested inside, so both
// styles are checked on how they write "[]" and "{}" below the top level.
boost::json::value sampleDocument() {
    // Keys deliberately out of alphabetical order: insertion order must survive.
    return boost::json::object{
        {"name", "Scene 1"},
        {"id", 7},
        {"ratio", 0.5},
        {"enabled", true},
        {"parent", nullptr},
        {"tags", boost::json::array{"a", 2, boost::json::array{}}},
        {"meta", boost::json::object{{"empty", boost::json::object{}}, {"n", -1}}},
    };
}

TEST(JsonWriter, CompactDocument) {
    EXPECT_EQ(writeJson(sampleDocument()),
              R"({"name":"Scene 1","id":7,"ratio":0.5,"enabled":true,"parent":null,)"
              R"("tags":["a",2,[]],"meta":{"empty":{},"n":-1}})");
}

// Indented style puts four spaces per level and ": " after each key, keeps empty containers on one
// line, and writes no trailing newline.
TEST(JsonWriter, IndentedDocument) {
    EXPECT_EQ(writeJson(sampleDocument(), JsonStyle::Indented), R"({
    "name": "Scene 1",
    "id": 7,
    "ratio": 0.5,
    "enabled": true,
    "parent": null,
    "tags": [
        "a",
        2,
        []
    ],
    "meta": {
        "empty": {},
        "n": -1
    }
})");
}

// At the top level, scalars and empty containers come out the same in both styles.
TEST(JsonWriter, TopLevelScalarsAndEmptyContainers) {
    for (const auto style : {JsonStyle::Compact, JsonStyle::Indented}) {
        EXPECT_EQ(writeJson(boost::json::array{}, style), "[]");
        EXPECT_EQ(writeJson(boost::json::object{}, style), "{}");
        EXPECT_EQ(writeJson(false, style), "false");
        EXPECT_EQ(writeJson("x", style), R"("x")");
    }
}

TEST(JsonWriter, Numbers) {
    // Expected: the int64 minimum and uint64 maximum keep all their digits, -0.0 writes "0", 3.0
    // drops its fraction, 1e21 switches to exponent form, and NaN and infinity become null because
    // JSON has no form for them.
    const boost::json::array numbers{
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(),
        -0.0,
        3.0,
        1e21,
        0.1 + 0.2,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
    };
    EXPECT_EQ(writeJson(numbers), "[-9223372036854775808,18446744073709551615,0,3,1e+21,"
                                  "0.30000000000000004,null,null]");
}

TEST(JsonWriter, EscapesStringsAndKeys) {
    // The trailing NUL needs the s suffix to stay part of the string.
    const std::string raw = "q\" b\\ \b\f\n\r\t \x01\x1f\x7f / \xC3\xA9 \xE2\x80\xA8 \0end"s;
    const std::string escaped = R"("q\" b\\ \b\f\n\r\t \u0001\u001f)"
                                "\x7f / \xC3\xA9 \xE2\x80\xA8 "
                                R"(\u0000end")";
    EXPECT_EQ(writeJson(boost::json::value(raw)), escaped);
    // Keys are escaped the same way as string values.
    EXPECT_EQ(writeJson(boost::json::object{{raw, 1}}), "{" + escaped + ":1}");
}

} // namespace
