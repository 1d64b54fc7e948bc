#pragma once

#include "core/schemas/SchemaHelpers.h"
#include "core/values/Value.h"

#include <QString>
#include <boost/json/array.hpp>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace lattiscope {

// One message of the GoXLR daemon, checked against the shapes it sends.
struct DaemonMessage {
    enum class Kind { Ok, Error, Status, Patch };
    Kind kind = Kind::Ok;
    uint64_t id = 0; // the request's id an answer echoes; 0 for one that is no whole number
    QString error;   // Error
    std::optional<QString> mixerId; // Status: the first mixer's serial, none without a mixer
    boost::json::array operations;  // Patch: JSON Patch operations, each checked
};

// The message, or why it does not fit (not JSON, no numeric id, an unknown answer, a patch
// operation without its path or value …).
std::variant<DaemonMessage, QString> readDaemonMessage(std::string_view text);

// The events patches raise: a channel's level, a button pressed or let go, a dial turned, a
// channel muted or unmuted.
extern const PackageEvent kLevelChange, kButtonState, kDialState, kMuteState;

// A graph event a patch raises: its name ("levelsChange" …) and data record.
struct GoXlrEvent {
    QString name;
    Record data;
};

// The events of a patch, walked in order. The walk stops at the first operation that is
// neither "add" nor "replace": what follows may depend on it.
std::vector<GoXlrEvent> patchEvents(const boost::json::array& operations);

// The serial of the mixer in use after a patch: the known one, else the first mixer the patch
// names (one plugged in after the status); none once the known one is unplugged.
std::optional<QString> mixerAfterPatch(std::optional<QString> mixer,
                                       const boost::json::array& operations);

// A JSON Pointer ("/mixers/S1/levels/volumes/Mic") as its unescaped segments.
std::vector<QString> pointerSegments(std::string_view pointer);

} // namespace lattiscope
