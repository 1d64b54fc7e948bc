/*
 * Checks UTF-8 by decoding each multi-byte sequence into its code point and then testing that
 * value.
 */
#include "host/Utf8.h"

#include <cstdint>

namespace lattiscope::host {

bool isUtf8(std::string_view s) {
    constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000}; // refuses overlong forms
    for (size_t i = 0; i < s.size();) {
        auto lead = static_cast<unsigned char>(s[i++]);
        if (lead < 0x80) continue;
        // Bytes 0x80 to 0xBF and from 0xF8 up cannot start a sequence and give 0.
        size_t more = (lead & 0xE0) == 0xC0   ? 1
                      : (lead & 0xF0) == 0xE0 ? 2
                      : (lead & 0xF8) == 0xF0 ? 3
                                              : 0;
        if (more == 0 || s.size() - i < more) return false;
        // The lead keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes.
        uint32_t code = lead & (0x3F >> more);
        for (size_t end = i + more; i < end; ++i) {
            auto next = static_cast<unsigned char>(s[i]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // A lead of 0xF5 to 0xF7 passes the length test but always decodes past U+10FFFF and is
        // refused here.
        if (code < smallest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

} // namespace lattiscope::host
