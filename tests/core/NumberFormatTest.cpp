/*
 * Checks formatNumber against the text JavaScript's String(value) gives, through one parameterized
 * test run over groups of integers, fractions, exponent forms and non-finite values. A separate
 * test checks that appendNumber adds to existing text.
 */
#include "core/values/NumberFormat.h"

#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace {

struct NumberCase {
    double value;
    const char* expected; // what JavaScript's String(value) gives
};

// Lets gtest name a failing case by its expected text rather than by the raw bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.expected;
}

class NumberFormatTest : public ::testing::TestWithParam<NumberCase> {};

// Traces: 1.2345678901234567e20 gives the shortest digits that read back as the same double,
// 12345678901234567, padded with zeros to 21 digits. From 1e21 upward the exponent form appears
// ("1e+21"). 1e-6 still prints as "0.000001", but 1e-7 prints as "1e-7".
TEST_P(NumberFormatTest, MatchesJavaScript) {
    EXPECT_EQ(lattiscope::formatNumber(GetParam().value), GetParam().expected);
}

// Whole numbers, including the digits-then-zeros form up to 21 digits.
INSTANTIATE_TEST_SUITE_P(
    NumberFormatIntegers, NumberFormatTest,
    ::testing::Values(NumberCase{0.0, "0"}, NumberCase{-0.0, "0"}, NumberCase{3.0, "3"},
                      NumberCase{100.0, "100"}, NumberCase{-42.0, "-42"},
                      NumberCase{9007199254740992.0, "9007199254740992"},
                      NumberCase{1e20, "100000000000000000000"},
                      NumberCase{1.2345678901234567e20, "123456789012345670000"},
                      NumberCase{123456789012345680000.0, "123456789012345680000"}));

// Decimal point inside the digits, and the "0.000ddd" form down to 1e-6.
INSTANTIATE_TEST_SUITE_P(NumberFormatFractions, NumberFormatTest,
                         ::testing::Values(NumberCase{0.1 + 0.2, "0.30000000000000004"},
                                           NumberCase{1.0 / 3.0, "0.3333333333333333"},
                                           NumberCase{-1.5, "-1.5"}, NumberCase{123.456, "123.456"},
                                           NumberCase{0.5, "0.5"}, NumberCase{1e-6, "0.000001"},
                                           NumberCase{-1.5e-6, "-0.0000015"},
                                           NumberCase{1.2345e-5, "0.000012345"}));

// Exponent form from 1e21 up and below 1e-6, with and without a fraction part.
INSTANTIATE_TEST_SUITE_P(
    NumberFormatExponents, NumberFormatTest,
    ::testing::Values(NumberCase{1e21, "1e+21"}, NumberCase{-1e21, "-1e+21"},
                      NumberCase{1.5e300, "1.5e+300"}, NumberCase{1e-7, "1e-7"},
                      NumberCase{1.5e-7, "1.5e-7"}, NumberCase{123e-20, "1.23e-18"},
                      NumberCase{-2.5e-10, "-2.5e-10"}, NumberCase{5e-324, "5e-324"},
                      NumberCase{std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
                      NumberCase{1.7976931348623157e308, "1.7976931348623157e+308"}));

// Non-finite values give JavaScript's words, unlike writeJson, which writes them as null.
INSTANTIATE_TEST_SUITE_P(
    NumberFormatNonFinite, NumberFormatTest,
    ::testing::Values(NumberCase{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                      NumberCase{std::numeric_limits<double>::infinity(), "Infinity"},
                      NumberCase{-std::numeric_limits<double>::infinity(), "-Infinity"}));

// The number must be added after the existing "x=", not replace it.
TEST(NumberFormat, AppendKeepsExistingText) {
    std::string out = "x=";
    lattiscope::appendNumber(out, 2.5);
    EXPECT_EQ(out, "x=2.5");
}

} // namespace
