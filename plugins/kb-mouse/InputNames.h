#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace lattiscope::kbmouse {

// A named key: its name on the wire, and the XKB name of the physical key it stands for (the
// key at that place on a US keyboard), so a name stays the same key on every layout.
struct NamedKey {
    std::string_view name;
    std::string_view xkbName;
};

// A named mouse button and its X button number.
struct NamedButton {
    std::string_view name;
    unsigned xButton;
};

// The 105 named keys, in their shared order, and the three named buttons.
std::span<const NamedKey> namedKeys();
std::span<const NamedButton> namedButtons();

// A key or button as it travels: the index of its name in its table, or, for one without a
// name, the system's code.
struct Named {
    size_t index;
    bool operator==(const Named&) const = default;
};
struct Unknown {
    uint32_t code;
    bool operator==(const Unknown&) const = default;
};
using InputId = std::variant<Named, Unknown>;

// A name of the table, or {"Unknown": code} with a code of the stated width (32 bits for
// keys, 8 for buttons); nothing for anything else.
std::optional<InputId> decodeKey(const boost::json::value& encoded);
std::optional<InputId> decodeButton(const boost::json::value& encoded);
boost::json::value encodeKey(const InputId& key);

} // namespace lattiscope::kbmouse
