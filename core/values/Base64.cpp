#include "core/values/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace lattiscope {

namespace {

// Each byte's value as a Base64 digit, -1 for bytes that are none.
constexpr std::array<int8_t, 256> kDigits = [] {
    constexpr std::string_view digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (size_t i = 0; i < digits.size(); ++i)
        table[uint8_t(digits[i])] = int8_t(i);
    return table;
}();

// Four digits as 24 bits; negative when any of them is no digit.
int32_t quad(const uint8_t* in) {
    return kDigits[in[0]] << 18 | kDigits[in[1]] << 12 | kDigits[in[2]] << 6 | kDigits[in[3]];
}

} // namespace

std::optional<QByteArray> base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    QByteArray out(qsizetype(text.size() / 4 * 3 - padding), Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    char* next = out.data();
    const size_t whole = text.size() - (padding ? 4 : 0);
    for (size_t i = 0; i < whole; i += 4, next += 3) {
        int32_t bits = quad(in + i);
        if (bits < 0) return std::nullopt;
        const char bytes[3] = {char(bits >> 16), char(bits >> 8), char(bits)};
        std::memcpy(next, bytes, 3);
    }
    if (padding) { // the last group holds one or two bytes; its '=' count as zero digits
        const uint8_t last[4] = {in[whole], in[whole + 1],
                                 padding == 2 ? uint8_t('A') : in[whole + 2], uint8_t('A')};
        int32_t bits = quad(last);
        if (bits < 0) return std::nullopt;
        next[0] = char(bits >> 16);
        if (padding == 1) next[1] = char(bits >> 8);
    }
    return out;
}

} // namespace lattiscope
