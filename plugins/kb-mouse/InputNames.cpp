/*
 * Names the keyboard keys and mouse buttons an input can be, and converts input ids to and from
 * JSON. A key found in kKeys is written as its name string and read back as Named holding its
 * position in the table; any other key is written as {"Unknown": code}. decodeKey and decodeButton
 * share one decoder and differ only in their table and the largest code they accept.
 */
#include "plugins/kb-mouse/InputNames.h"

#include <algorithm>
#include <array>
#include <boost/json/object.hpp>

namespace lattiscope::kbmouse {

namespace json = boost::json;

namespace {

// Names are matched by linear search and saved as text, so each name must be unique. Reordering
// entries keeps saved JSON readable but changes the indices Named holds.
constexpr std::array<NamedKey, 105> kKeys{{
    {"Alt", "LALT"},
    {"AltGr", "RALT"},
    {"Backspace", "BKSP"},
    {"CapsLock", "CAPS"},
    {"ControlLeft", "LCTL"},
    {"ControlRight", "RCTL"},
    {"Delete", "DELE"},
    {"DownArrow", "DOWN"},
    {"End", "END"},
    {"Escape", "ESC"},
    {"F1", "FK01"},
    {"F10", "FK10"},
    {"F11", "FK11"},
    {"F12", "FK12"},
    {"F2", "FK02"},
    {"F3", "FK03"},
    {"F4", "FK04"},
    {"F5", "FK05"},
    {"F6", "FK06"},
    {"F7", "FK07"},
    {"F8", "FK08"},
    {"F9", "FK09"},
    {"Home", "HOME"},
    {"LeftArrow", "LEFT"},
    {"MetaLeft", "LWIN"},
    {"MetaRight", "RWIN"},
    {"PageDown", "PGDN"},
    {"PageUp", "PGUP"},
    {"Return", "RTRN"},
    {"RightArrow", "RGHT"},
    {"ShiftLeft", "LFSH"},
    {"ShiftRight", "RTSH"},
    {"Space", "SPCE"},
    {"Tab", "TAB"},
    {"UpArrow", "UP"},
    {"PrintScreen", "PRSC"},
    {"ScrollLock", "SCLK"},
    {"Pause", "PAUS"},
    {"NumLock", "NMLK"},
    {"BackQuote", "TLDE"},
    {"Num1", "AE01"},
    {"Num2", "AE02"},
    {"Num3", "AE03"},
    {"Num4", "AE04"},
    {"Num5", "AE05"},
    {"Num6", "AE06"},
    {"Num7", "AE07"},
    {"Num8", "AE08"},
    {"Num9", "AE09"},
    {"Num0", "AE10"},
    {"Minus", "AE11"},
    {"Equal", "AE12"},
    {"KeyQ", "AD01"},
    {"KeyW", "AD02"},
    {"KeyE", "AD03"},
    {"KeyR", "AD04"},
    {"KeyT", "AD05"},
    {"KeyY", "AD06"},
    {"KeyU", "AD07"},
    {"KeyI", "AD08"},
    {"KeyO", "AD09"},
    {"KeyP", "AD10"},
    {"LeftBracket", "AD11"},
    {"RightBracket", "AD12"},
    {"KeyA", "AC01"},
    {"KeyS", "AC02"},
    {"KeyD", "AC03"},
    {"KeyF", "AC04"},
    {"KeyG", "AC05"},
    {"KeyH", "AC06"},
    {"KeyJ", "AC07"},
    {"KeyK", "AC08"},
    {"KeyL", "AC09"},
    {"SemiColon", "AC10"},
    {"Quote", "AC11"},
    {"BackSlash", "BKSL"},
    {"IntlBackslash", "LSGT"},
    {"KeyZ", "AB01"},
    {"KeyX", "AB02"},
    {"KeyC", "AB03"},
    {"KeyV", "AB04"},
    {"KeyB", "AB05"},
    {"KeyN", "AB06"},
    {"KeyM", "AB07"},
    {"Comma", "AB08"},
    {"Dot", "AB09"},
    {"Slash", "AB10"},
    {"Insert", "INS"},
    {"KpReturn", "KPEN"},
    {"KpMinus", "KPSU"},
    {"KpPlus", "KPAD"},
    {"KpMultiply", "KPMU"},
    {"KpDivide", "KPDV"},
    {"Kp0", "KP0"},
    {"Kp1", "KP1"},
    {"Kp2", "KP2"},
    {"Kp3", "KP3"},
    {"Kp4", "KP4"},
    {"Kp5", "KP5"},
    {"Kp6", "KP6"},
    {"Kp7", "KP7"},
    {"Kp8", "KP8"},
    {"Kp9", "KP9"},
    {"KpDelete", "KPDL"},
    // The Fn key's code lies beyond what X key events can carry: it never arrives and
    // cannot be pressed.
    {"Function", "I472"},
}};

// Listed in this order, not by code; decoding a name yields its position here.
constexpr std::array<NamedButton, 3> kButtons{{{"Left", 1}, {"Right", 3}, {"Middle", 2}}};

template <class Table>
std::optional<InputId> decode(const Table& table, const json::value& encoded, uint32_t maxCode) {
    // A string must match a table name exactly; one that does not, such as "F13", decodes to
    // nothing.
    if (const json::string* name = encoded.if_string()) {
        auto it = std::find_if(table.begin(), table.end(),
                               [&](const auto& entry) { return entry.name == *name; });
        if (it == table.end()) return std::nullopt;
        return Named{size_t(it - table.begin())};
    }
    const json::object* unknown = encoded.if_object();
    // Otherwise only an object whose single member is "Unknown" is accepted; {"Unknown": 5, "x":
    // 1} is refused.
    if (!unknown || unknown->size() != 1) return std::nullopt;
    const json::value* code = unknown->if_contains("Unknown");
    // Boost.JSON's parser stores non-negative numbers that fit int64 as int64 and only larger ones
    // as uint64, so both branches are needed; negative and fractional numbers fail. For buttons
    // maxCode is 255, so {"Unknown": 255} decodes and 256 does not.
    if (code && code->is_uint64() && code->get_uint64() <= maxCode)
        return Unknown{uint32_t(code->get_uint64())};
    if (code && code->is_int64() && code->get_int64() >= 0 &&
        uint64_t(code->get_int64()) <= maxCode)
        return Unknown{uint32_t(code->get_int64())};
    return std::nullopt;
}

} // namespace

std::span<const NamedKey> namedKeys() {
    return kKeys;
}

std::span<const NamedButton> namedButtons() {
    return kButtons;
}

std::optional<InputId> decodeKey(const json::value& encoded) {
    return decode(kKeys, encoded, UINT32_MAX);
}

std::optional<InputId> decodeButton(const json::value& encoded) {
    return decode(kButtons, encoded, UINT8_MAX);
}

json::value encodeKey(const InputId& key) {
    // A Named index must lie within kKeys; it is not checked here.
    if (const Named* named = std::get_if<Named>(&key))
        return json::string(kKeys[named->index].name);
    return json::object{{"Unknown", std::get<Unknown>(key).code}};
}

} // namespace lattiscope::kbmouse
