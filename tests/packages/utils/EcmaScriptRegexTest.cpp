#include "packages/utils/EcmaScriptRegex.h"

#include <gtest/gtest.h>

using namespace lattiscope::utils;

namespace {

// The first match of the pattern in the input, "no match", or "invalid".
QString firstMatch(const QString& pattern, const QString& input) {
    QRegularExpression regex = ecmaScriptRegex(pattern);
    if (!regex.isValid()) return "invalid";
    auto match = regex.match(input);
    return match.hasMatch() ? match.captured(0) : QString("no match");
}

} // namespace

// What JavaScript's RegExp (no flags) finds, case by case.
TEST(EcmaScriptRegex, MatchesAsJavaScriptDoes) {
    struct Case {
        const char16_t* pattern;
        const char16_t* input;
        const char16_t* found;
    } cases[] = {
        // \u escapes, also as a surrogate pair and in ranges; without four digits, a "u"
        {uR"(\u0041)", u"xA", u"A"},
        {uR"(\uD83D\uDE00)", u"a\U0001F600", u"\U0001F600"},
        {uR"([\u0041-\u0043]+)", u"ABCD", u"ABC"},
        {uR"(^\u{2}$)", u"uu", u"uu"},
        {uR"(\x41\x4)", u"Ax4", u"Ax4"},
        {uR"(\cJ)", u"a\nb", u"\n"},
        // $ without the m flag: only at the very end
        {uR"(^(?<w>a)$)", u"a\n", u"no match"},
        {uR"(^(?<w>a)$)", u"a", u"a"},
        {uR"(a$b)", u"a\nb", u"no match"},
        // \s: Unicode spaces, line terminators and U+FEFF, but not U+0085
        {uR"(\s)", u"a\u00A0", u"\u00A0"},
        {uR"(\s)", u"a\u2003", u"\u2003"},
        {uR"(\s)", u"a\uFEFF", u"\uFEFF"},
        {uR"(\s)", u"a\u0085\u180E", u"no match"},
        {uR"(\S+)", u"\u00A0\u0085b\u3000", u"\u0085b"},
        {uR"([\s\S]+)", u"a\n\uFEFFb", u"a\n\uFEFFb"},
        {uR"([^\s]+)", u"\u2028ab\u00A0", u"ab"},
        {uR"([^\S]+)", u"ab\u00A0\uFEFF", u"\u00A0\uFEFF"},
        {uR"([^\Sa]+)", u"xa \u00A0", u" \u00A0"},
        {uR"([\S]+)", u" \uFEFFab", u"ab"},
        // . excludes \n, \r, U+2028 and U+2029 only
        {uR"(.)", u"\r", u"no match"},
        {uR"(.)", u"\n\u2028\u2029", u"no match"},
        {uR"(.+)", u"\r\u000B\u0085\u000C\r", u"\u000B\u0085\u000C"},
        // \v is the vertical tab alone
        {uR"(\v)", u"\n\u000B", u"\u000B"},
        // escapes of letters without a meaning stand for the letter
        {uR"(\h\e\p{L})", u"hep{L}", u"hep{L}"},
        // classes: "[" is a character, a hyphen beside \d is a hyphen, [] and [^]
        {uR"([[:a]+)", u"x:[a", u":[a"},
        {uR"([\d-z]+)", u"a5-z", u"5-z"},
        {uR"(a[]b)", u"ab", u"no match"},
        {uR"(a[^]b)", u"a\nb", u"a\nb"},
        {uR"([\b])", u"a\bb", u"\b"},
        {uR"((?<key>\w+)=(?<value>\w+))", u"é volume=11", u"volume=11"},
        {uR"([a)", u"[a", u"invalid"},
    };
    for (const auto& c : cases) {
        // Not fromUtf16, which would take a leading U+FEFF for a byte order mark.
        QString pattern = QStringView(c.pattern).toString();
        EXPECT_EQ(firstMatch(pattern, QStringView(c.input).toString()),
                  QStringView(c.found).toString())
            << pattern.toStdString() << " → " << translateEcmaScriptPattern(pattern).toStdString();
    }
}
