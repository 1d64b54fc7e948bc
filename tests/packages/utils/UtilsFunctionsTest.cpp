/*
 * Table-driven tests of the utils package's text, number and time helpers, each echoing its input
 * on failure. Text cases cover replacement with $-patterns, substring bounds, splitting, word
 * picking, code-point reversal and template parsing. Number cases cover reading ints and floats
 * from text, reading in a given base, writing in a base, rounding halves, and failing conversion.
 * Time cases cover duration templates and date parsing in several formats.
 */
#include "core/values/Error.h"
#include "packages/utils/NumberFunctions.h"
#include "packages/utils/TextFunctions.h"
#include "packages/utils/TimeFunctions.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>

using namespace lattiscope;

// The replacement patterns follow JavaScript's String.replace: $$ gives "$", $& the match, $` the
// text before it, $' the text after it, and $1 stays literal because find has no groups. An empty
// find matches at every boundary ("ab" gives "-a-b-"), or only at the start when just the first
// match is replaced. Matches do not overlap, so "aaa" with "aa" gives "ba".
TEST(UtilsText, Replacing) {
    struct Case {
        const char *input, *find, *replacement;
        bool all;
        const char* result;
    } cases[] = {
        {"a-b-c", "-", "+", true, "a+b+c"},  {"a-b-c", "-", "+", false, "a+b-c"},
        {"aaa", "aa", "b", true, "ba"},      {"ab", "", "-", true, "-a-b-"},
        {"ab", "", "-", false, "-ab"},       {"x=1", "1", "$$", true, "x=$"},
        {"x=1", "1", "[$&]", true, "x=[1]"}, {"abc", "b", "<$`|$'>", true, "a<a|c>c"},
        {"abc", "b", "$1$", true, "a$1$c"},
    };
    for (const auto& c : cases) {
        QString out = c.all ? text::replaceAll(c.input, c.find, c.replacement)
                            : text::replaceFirst(c.input, c.find, c.replacement);
        EXPECT_EQ(out, c.result) << c.input << " / " << c.find << " / " << c.replacement;
    }
}

// Bounds are swapped when start > end ({4,1} takes indices 1 to 4, "bcd"). Negative bounds clamp
// to 0 ({-3,2} gives "ab"), bounds past the end clamp to the length, and equal bounds give "".
TEST(UtilsText, SubstringClampsAndOrders) {
    struct Case {
        int64_t start, end;
        const char* result;
    } cases[] = {{4, 1, "bcd"}, {2, 0, "cdef"}, {-3, 2, "ab"}, {3, 99, "def"}, {9, 9, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(text::substring("abcdef", c.start, c.end), c.result) << c.start << "," << c.end;
}

TEST(UtilsText, SplittingWordsAndCase) {
    // Empty fields are kept. An empty separator splits into UTF-16 units, so an emoji gives two
    // parts. Empty input gives one empty field, or none with an empty separator.
    EXPECT_EQ(text::split("a,,b", ","), (QStringList{"a", "", "b"}));
    EXPECT_EQ(text::split("ab", ""), (QStringList{"a", "b"}));
    EXPECT_EQ(text::split("", ","), QStringList{""});
    EXPECT_EQ(text::split("", ""), QStringList{});
    EXPECT_EQ(text::split(QString::fromUtf8("😀"), "").size(), 2) << "UTF-16 code units";

    // The index is zero-based over runs of whitespace, with leading spaces skipped. Past the last
    // word it gives nullopt, except on empty input, where index 0 gives "".
    EXPECT_EQ(text::nthWord("  one two  three ", 2), QString("three"));
    EXPECT_EQ(text::nthWord("  one two  three ", 3), std::nullopt);
    EXPECT_EQ(text::nthWord("", 0), QString(""));
    EXPECT_EQ(text::nthWord("a\tb\nc", 2), QString("c"));

    // Surrogate pairs stay together when reversed.
    EXPECT_EQ(text::reverseCodePoints(QString::fromUtf8("a😀b")), QString::fromUtf8("b😀a"));
    EXPECT_EQ(QString::fromUtf8("straße").toUpper(), "STRASSE") << "full case mapping";
    EXPECT_EQ(QString("I").toLower(), "i") << "independent of locale";
}

TEST(UtilsText, FormatTemplates) {
    // Placeholder parts are shown with a leading "{" so they can be told from literal text.
    auto describe = [](const QString& templ) {
        QStringList out;
        for (const auto& part : text::parseTemplate(templ))
            out.append((part.placeholder ? "{" : "") + part.text);
        return out;
    };
    // "{{" and "}}" stand for literal braces, a lone "}" is dropped, and an unclosed placeholder's
    // brace is lost.
    EXPECT_EQ(describe("Hi {name}, {{ok}}"), (QStringList{"Hi ", "{name", ", {ok}"}));
    EXPECT_EQ(describe("a}b"), (QStringList{"a", "b"}));
    EXPECT_EQ(describe("x {open"), (QStringList{"x ", "open"})) << "an unclosed { is lost";
    EXPECT_EQ(describe("{a}{b}"), (QStringList{"{a", "{b"}));
}

// Text is read as a number and then floored (-4.2 gives -5). Blank text reads as 0. 0x, 0b and 0o
// prefixes are accepted but not with a sign, and non-finite or trailing text gives nullopt.
TEST(UtilsNumbers, ReadingIntsFromText) {
    struct Case {
        const char* text;
        std::optional<int64_t> result;
    } cases[] = {
        {"  42  ", 42},
        {"4.7", 4},
        {"-4.2", -5},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", 0},
        {"0x1F", 31},
        {"0b101", 5},
        {"0o17", 15},
        {"-0x1F", std::nullopt},
        {"1e3", 1000},
        {".5", 0},
        {"Infinity", std::nullopt},
        {"12px", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbers::stringToInt(c.text), c.result) << c.text;
    EXPECT_TRUE(std::isinf(*numbers::readNumber("-Infinity")));
}

// Trailing text after the digits is ignored ("12px" gives 12). Base 0 detects the 0x prefix. A
// base outside 2 to 36, a digit invalid in the base, or a value beyond int64 gives nullopt, while
// INT64_MIN itself fits.
TEST(UtilsNumbers, ReadingIntsInABase) {
    struct Case {
        const char* text;
        int64_t base;
        std::optional<int64_t> result;
    } cases[] = {
        {"ff", 16, 255},
        {"12px", 10, 12},
        {"0x1A", 0, 26},
        {"0x1A", 16, 26},
        {"  -77", 8, -63},
        {"z", 36, 35},
        {"9", 8, std::nullopt},
        {"10", 1, std::nullopt},
        {"10", 37, std::nullopt},
        {"", 10, std::nullopt},
        {"99999999999999999999", 10, std::nullopt},
        {"-9223372036854775808", 10, INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbers::stringToIntInBase(c.text, c.base), c.result)
            << c.text << " base " << c.base;
}

// The longest numeric prefix is read; an exponent without digits is dropped, so "1e" gives 1.
TEST(UtilsNumbers, ReadingFloatPrefixes) {
    struct Case {
        const char* text;
        std::optional<double> result;
    } cases[] = {{"3.14abc", 3.14},     {"  -.5e3x", -500}, {"1e", 1},
                 {"abc", std::nullopt}, {"+7", 7},          {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(numbers::stringToFloat(c.text), c.result) << c.text;
    EXPECT_TRUE(std::isinf(*numbers::stringToFloat("Infinityx")));
}

// INT64_MIN is written without overflowing on negation; base 37 throws.
TEST(UtilsNumbers, WritingAndRounding) {
    EXPECT_EQ(numbers::intToString(255, 16), "ff");
    EXPECT_EQ(numbers::intToString(-5, 2), "-101");
    EXPECT_EQ(numbers::intToString(INT64_MIN, 10), "-9223372036854775808");
    EXPECT_THROW(numbers::intToString(1, 37), Error);
    struct Case {
        double in, out;
    } cases[] = {{2.5, 3}, {-2.5, -2}, {0.49999999999999994, 0}, {-0.6, -1}, {7, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(numbers::roundHalfUp(c.in), c.out) << c.in;
    // NaN and 1e19, which is beyond int64's range of about 9.22e18, both throw.
    EXPECT_THROW(numbers::toInt(NAN, "Float to Int"), Error);
    EXPECT_THROW(numbers::toInt(1e19, "Float to Int"), Error);
}

// HH pads to two digits and text in brackets is literal. An empty template gives the full
// date-time shape. A year is 31536000000 ms and a month 2628000000 ms, so the sum plus one day
// gives "1 1 1". A negative duration makes every field negative: -61000 gives -1 minute and -1
// second.
TEST(UtilsTime, FormattingDurations) {
    struct Case {
        int64_t ms;
        const char *templ, *result;
    } cases[] = {
        {3723004, "HH:mm:ss.SSS", "01:02:03.004"},
        {3723004, "H[h] m[m]", "1h 2m"},
        {0, "", "0000-00-00T00:00:00"},
        {31536000000 + 2628000000 + 86400000, "Y M D", "1 1 1"},
        {-61000, "m:ss", "-1:-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timefn::formatDuration(c.ms, c.templ), c.result) << c.ms << " " << c.templ;
}

TEST(UtilsTime, ParsingDates) {
    qint64 march5Utc =
        QDateTime(QDate(2024, 3, 5), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    qint64 nineUtc = march5Utc + 9 * 3600000;
    // Built in the system time zone, so the case without an offset holds wherever the test runs.
    qint64 local = QDateTime(QDate(2024, 3, 5), QTime(10, 0)).toMSecsSinceEpoch();
    struct Case {
        const char* text;
        std::optional<int64_t> result;
    } cases[] = {
        {"2024-03-05", march5Utc},
        {"2024-03-05T09:00:00Z", nineUtc},
        {"2024-03-05T10:00:00+01:00", nineUtc},
        {"2024-03-05T10:00:00", local},
        {"Tue Mar 05 2024 10:00:00 GMT+0100", nineUtc},
        {"Tue Mar 05 2024 10:00:00 GMT+0100 (Central European Standard Time)", nineUtc},
        {"Tue, 05 Mar 2024 09:00:00 GMT", nineUtc},
        {"not a date", std::nullopt},
        {"2024-13-01", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timefn::parseDate(c.text), c.result) << c.text;
}
