// The typed readers of a peer's JSON: every number becomes an integer only after its range is
// checked, whatever a peer sends.

#include "core/values/JsonFields.h"

#include "BadNumbers.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace std::chrono_literals;
namespace bj = boost::json;

namespace {

// Splices the text unparsed into {"n": ...}, so every case must be valid JSON on its own. Strings
// and null pass through the same key as numbers.
bj::object recordWith(const std::string& number) {
    return bj::parse(R"({"n":)" + number + "}").as_object();
}

} // namespace

// Each case gives JSON text, an inclusive range [least, most] and the expected result.
TEST(JsonFieldsTest, AWholeNumberIsReadOnlyWhenItsRangeHoldsIt) {
    struct Case {
        std::string json;
        int64_t least, most;
        std::optional<int64_t> read;
    };
    constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    // Fractions are cut toward zero ("3.7" gives 3, "-3.7" gives -3). So "0.5" becomes 0, which is
    // below 1 and reads as nothing. "9223372036854775808" is one above the int64 maximum, and
    // 9.3e18 lies outside int64 as a double, so neither is read.
    const Case cases[] = {
        {"3", 0, 10, 3},
        {"3.7", 0, 10, 3}, // the whole part
        {"-3.7", kLeast, kMost, -3},
        {"0.5", 1, 10, std::nullopt},
        {"11", 0, 10, std::nullopt},
        {"-1", 0, 10, std::nullopt},
        {"9223372036854775807", kLeast, kMost, kMost},
        {"-9223372036854775808", kLeast, kMost, kLeast},
        {"9223372036854775808", kLeast, kMost, std::nullopt}, // a uint64
        {"9.3e18", kLeast, kMost, std::nullopt},
        {"-9.3e18", kLeast, kMost, std::nullopt},
        {"1e300", kLeast, kMost, std::nullopt},
        {"1e400", kLeast, kMost, std::nullopt}, // infinity
        {"-1e400", kLeast, kMost, std::nullopt},
        {"\"3\"", kLeast, kMost, std::nullopt},
        {"null", kLeast, kMost, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wholeNumberIn(recordWith(c.json), "n", c.least, c.most), c.read) << c.json;
    // A missing member reads as nothing, whatever the range.
    EXPECT_EQ(wholeNumberIn(bj::object{}, "n"), std::nullopt);
    // NaN compares false with every bound, yet it must still read as nothing rather than pass the
    // range check.
    EXPECT_EQ(wholeNumberWithin(std::nan("")), std::nullopt);
}

TEST(JsonFieldsTest, ADurationIsHeldToItsBoundsAndNothingElseIsADuration) {
    struct Case {
        std::string json;
        std::optional<std::chrono::milliseconds> read;
    };
    // The third argument scales the number: "30" × 1000 gives 30 s. A positive value outside the
    // bounds is clamped, so 0.001 × 1000 = 1 ms becomes 10 s, and 1e300 or infinity becomes 600 s.
    // Zero, negative numbers and non-numbers read as nothing.
    const Case cases[] = {
        {"30", 30s},
        {"0.001", 10s},
        {"1e300", 600s},
        {"1e400", 600s},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"-1e400", std::nullopt},
        {"\"30\"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(durationIn(recordWith(c.json), "n", 1000, 10s, 600s), c.read) << c.json;
}

// Each bad number of the shared table reads as nothing or as a number within the range.
TEST(JsonFieldsTest, NoBadNumberLeavesItsRange) {
    // The shared table's texts are spliced in as JSON. The test accepts nothing as a result and
    // only checks that a value it gets lies inside the range.
    for (const std::string& bad : lattiscope::testing::badNumbers()) {
        if (auto whole = wholeNumberIn(recordWith(bad), "n", 0, 255)) {
            EXPECT_GE(*whole, 0) << bad;
            EXPECT_LE(*whole, 255) << bad;
        }
        // With a scale of 1, each number counts as milliseconds, clamped to 1 s to 60 s.
        if (auto ms = durationIn(recordWith(bad), "n", 1, 1s, 60s)) {
            EXPECT_GE(*ms, 1s) << bad;
            EXPECT_LE(*ms, 60s) << bad;
        }
    }
}
