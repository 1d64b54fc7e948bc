/*
 * Checks host::isUtf8 against a table of byte strings, each with its expected verdict and a label
 * that is printed when the verdict differs.
 */
#include "host/Utf8.h"

#include <gtest/gtest.h>
#include <string>

using lattiscope::host::isUtf8;

TEST(Utf8Test, OnlyWellFormedSequencesPass) {
    // Valid cases sit on the edges of each sequence length and around the surrogate range. Invalid
    // ones cover overlong forms, surrogates, values past U+10FFFF, bad lead bytes, stray
    // continuations and sequences cut short. The NUL case passes a length of 10 so the string
    // keeps its bytes after the embedded zero.
    struct Case {
        std::string bytes;
        bool valid;
        const char* what;
    } cases[] = {
        {"", true, "empty"},
        {"plain ascii", true, "ASCII"},
        {std::string("nul\0inside", 10), true, "a NUL byte is a code point"},
        {"\xC2\x80", true, "U+0080, the smallest two-byte form"},
        {"\xDF\xBF", true, "U+07FF"},
        {"\xE0\xA0\x80", true, "U+0800, the smallest three-byte form"},
        {"\xED\x9F\xBF", true, "U+D7FF, just below the surrogates"},
        {"\xEE\x80\x80", true, "U+E000, just above the surrogates"},
        {"\xEF\xBF\xBF", true, "U+FFFF"},
        {"\xF0\x90\x80\x80", true, "U+10000, the smallest four-byte form"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF, the largest code point"},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xAE", true, "mixed text"},

        {"\xC0\x80", false, "overlong NUL"},
        {"\xC1\xBF", false, "overlong U+007F"},
        {"\xE0\x9F\xBF", false, "overlong U+07FF"},
        {"\xF0\x8F\xBF\xBF", false, "overlong U+FFFF"},
        {"\xED\xA0\x80", false, "high surrogate U+D800"},
        {"\xED\xBF\xBF", false, "low surrogate U+DFFF"},
        {"\xED\xA0\xBD\xED\xB2\xA9", false, "a surrogate pair written as two sequences"},
        {"\xF4\x90\x80\x80", false, "U+110000"},
        {"\xF7\xBF\xBF\xBF", false, "the largest four-byte pattern"},
        {"\xF8\x88\x80\x80\x80", false, "a five-byte lead"},
        {"\xFF", false, "0xFF"},
        {"\x80", false, "a continuation byte alone"},
        {"a\xBF", false, "a continuation byte after ASCII"},
        {"\xC3", false, "two-byte sequence cut short at the end"},
        {"\xE2\x82", false, "three-byte sequence cut short at the end"},
        {"\xF0\x9F\x8E", false, "four-byte sequence cut short at the end"},
        {"\xE2\x82z", false, "three-byte sequence cut short by ASCII"},
        {"\xC3\xC3\xBC", false, "a lead byte where a continuation belongs"},
        {"\xE9t\xE9", false, "Latin-1 text"},
    };
    // Every case runs even after one fails, because EXPECT_EQ does not stop the loop.
    for (const auto& c : cases)
        EXPECT_EQ(isUtf8(c.bytes), c.valid) << c.what;
}
