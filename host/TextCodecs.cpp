/*
 * Converts between text and bytes for percent escapes and Base64. Decoding goes through a
 * 256-entry byte-to-sextet table built at compile time from the alphabet, while encoding indexes
 * the alphabet directly. A Base64 input that fails any check yields no value rather than partial
 * bytes.
 */
#include "host/TextCodecs.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace lattiscope::host {

namespace {

constexpr std::string_view kAsciiSpace = " \t\n\f\r";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value in kAlphabet, -1 for bytes outside it: bodies are decoded per byte.
constexpr std::array<int8_t, 256> kSextets = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        table[uint8_t(kAlphabet[i])] = int8_t(i);
    return table;
}();

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int high = -1, low = -1;
        // Both hex digits must exist: a '%' in the last two positions, as in "a%4", is copied as
        // it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            high = hexDigit(s[i + 1]);
            low = hexDigit(s[i + 2]);
        }
        if (high < 0 || low < 0) {
            out += s[i];
            continue;
        }
        // For example, "%41" gives high 4 and low 1, so 0x41; the two digits are then skipped.
        out += char(high << 4 | low);
        i += 2;
    }
    return out;
}

std::optional<std::string> base64Decoded(std::string_view text, Base64Padding padding) {
    std::string s;
    if (padding == Base64Padding::Optional) {
        for (char c : text)
            if (kAsciiSpace.find(c) == std::string_view::npos) s += c;
        text = s;
    } else if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // Padding is only recognised on a length that is a whole number of groups; at most two '=' are
    // removed.
    if (text.size() % 4 == 0) // one or two '=' pad the last group
        for (int pad = 0; pad < 2 && text.ends_with('='); ++pad)
            text.remove_suffix(1);
    // A lone character in the last group carries six bits, too few for a byte, so no valid
    // encoding ends that way.
    if (text.size() % 4 == 1) return std::nullopt;
    // Three bytes per full group plus one less than the leftover characters: 7 characters give 3 +
    // 2 = 5 bytes.
    std::string out(text.size() / 4 * 3 + (text.size() % 4 ? text.size() % 4 - 1 : 0), '\0');
    char* next = out.data();
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int8_t value = kSextets[uint8_t(c)];
        if (value < 0) return std::nullopt;
        // Older bits shift above the ones still pending; only the low count bits are read, so
        // losing high bits does not matter.
        bits = bits << 6 | uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            *next++ = char((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string base64Encoded(std::string_view bytes) {
    // Prefilled with '=', so a short last group already ends in its padding.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    char* next = out.data();
    // Four characters at a time, each looked up before any is stored: a store through a char
    // pointer would otherwise make the compiler reload the table and the input.
    auto put = [&next](uint32_t n, int count) {
        const char quad[4] = {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63],
                              kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
        // Only count characters are written; the rest of the four stay '='.
        std::memcpy(next, quad, size_t(count));
        next += 4;
    };
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3)
        put(uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2], 4);
    // One leftover byte gives two characters and "==", two give three and "=".
    if (size_t rest = bytes.size() - i)
        put(uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0), int(rest) + 1);
    return out;
}

} // namespace lattiscope::host
