/*
 * Reads and interprets the GoXLR daemon's messages. readDaemonMessage parses one text and checks
 * its whole shape up front: the id, then Ok, Error, a status with numeric volumes, or a patch in
 * which every operation fits JSON Patch. Because of that check, mixerAfterPatch and patchEvents
 * can reach into the operations with at() and get_object() without testing again. mixerAfterPatch
 * follows which mixer serial is in use. patchEvents splits each changed path into segments and
 * maps the few paths the event nodes cover onto the four package events.
 */
#include "packages/goxlr/GoXlrMessages.h"

#include "core/values/JsonFields.h"
#include "core/values/JsonText.h"

#include <boost/json/parse.hpp>
#include <cmath>

namespace lattiscope {

namespace json = boost::json;

// The four package events raised from patches. Their member order fixes the order of the Values
// that eventOf passes to raised().
const PackageEvent kLevelChange{
    "levelsChange",
    {{"channel", stringType(), "Channel", "The fader's channel, such as Mic or Music"},
     {"value", intType(), "Value", "Its new volume"}}};
const PackageEvent kButtonState{
    "buttonDown",
    {{"buttonName", stringType(), "Button Name", "Which button"},
     {"state", boolType(), "State", "True when pressed, false when let go"}}};
const PackageEvent kDialState{"effects",
                              {{"dial", stringType(), "Dial", "Which effect dial"},
                               {"amount", intType(), "Amount", "Its new setting"}}};
const PackageEvent kMuteState{"faderStatus",
                              {{"channel", stringType(), "Channel", "The fader's channel"},
                               {"state", boolType(), "State", "True when muted"}}};

namespace {

// To the nearest whole number, halves up (127.5 → 128); nothing for one no Int holds.
std::optional<int64_t> rounded(const json::value& number) {
    // Adding 0.5 and flooring rounds halves upward: 127.5 becomes 128 and -2.5 becomes -2.
    return wholeNumberWithin(std::floor(number.to_number<double>() + 0.5));
}

// Why the operation does not fit the JSON Patch shape, or empty.
QString operationProblem(const json::value& element) {
    const json::object* op = element.if_object();
    if (!op) return "a patch operation is not an object";
    const json::value* name = op->if_contains("op");
    const json::value* path = op->if_contains("path");
    if (!name || !name->is_string()) return "a patch operation has no op";
    if (!path || !path->is_string()) return "a patch operation has no path";
    const json::string& n = name->get_string();
    // add, replace and test need a value, move and copy need a string from, remove needs nothing
    // more, and any other op is refused.
    if (n == "add" || n == "replace" || n == "test")
        return op->contains("value") ? QString() : "a patch " + fromJsonText(n) + " has no value";
    if (n == "move" || n == "copy") {
        const json::value* from = op->if_contains("from");
        return from && from->is_string() ? QString()
                                         : "a patch " + fromJsonText(n) + " has no from";
    }
    return n == "remove" ? QString() : "an unknown patch op " + fromJsonText(n);
}

// Why the status does not fit (each mixer with its levels' volumes by channel), or empty.
QString statusProblem(const json::value& status) {
    const json::object* object = status.if_object();
    const json::value* mixers = object ? object->if_contains("mixers") : nullptr;
    if (!mixers || !mixers->is_object()) return "the status has no mixers";
    // Every mixer is checked, not only the first one, and each volume must be a number. The checks
    // in eventOf and readDaemonMessage rely on this.
    for (const auto& [serial, mixer] : mixers->get_object()) {
        const json::value* levels =
            mixer.is_object() ? mixer.get_object().if_contains("levels") : nullptr;
        const json::value* volumes =
            levels && levels->is_object() ? levels->get_object().if_contains("volumes") : nullptr;
        if (!volumes || !volumes->is_object())
            return "the mixer " + fromJsonText(serial) + " has no volumes";
        for (const auto& [channel, volume] : volumes->get_object())
            if (!volume.is_number())
                return "the volume of " + fromJsonText(channel) + " is not a number";
    }
    return {};
}

// A fader's mute state as the Bool graphs see: the daemon sends "Unmuted", "MutedToX" or
// "MutedToAll"; a Bool is taken as it stands. Nothing for a state it does not know.
std::optional<bool> muted(const json::value& state) {
    // Both "MutedToX" and "MutedToAll" count as muted, so the Bool cannot tell them apart.
    if (state.is_bool()) return state.get_bool();
    if (!state.is_string()) return std::nullopt;
    const json::string& name = state.get_string();
    if (name == "Unmuted") return false;
    if (name == "MutedToX" || name == "MutedToAll") return true;
    return std::nullopt;
}

GoXlrEvent raised(const PackageEvent& event, Values members) {
    return {event.name, event.record(std::move(members))};
}

// The event one changed value raises. Paths are /mixers/<serial>/<family>/…; only the fields
// the event nodes stand for fire: a reverb's decay or a fader's channel shares its family
// with the dial amount and the mute state, but is neither.
std::optional<GoXlrEvent> eventOf(const std::vector<QString>& s, const json::value& value) {
    // Segment 0 is "mixers" and segment 1 is the serial, so any path shorter than four segments
    // cannot name a field.
    if (s.size() < 4) return std::nullopt;
    const QString& family = s[2];
    // Example: "/mixers/S1/levels/volumes/Mic" with 42.6 gives levelsChange {Mic, 43}. A volume
    // that rounds outside Int falls through and raises nothing.
    if (family == "levels" && s.size() == 5 && s[3] == "volumes" && value.is_number())
        if (auto volume = rounded(value)) return raised(kLevelChange, {s[4], *volume});
    if (family == "button_down" && s.size() == 4 && value.is_bool())
        return raised(kButtonState, {s[3], value.get_bool()});
    // Example: "/mixers/S1/effects/current/reverb/amount" gives effects with the dial "reverb". A
    // decay, or any other sibling of amount, fails the s[5] test.
    if (family == "effects" && s.size() == 6 && s[3] == "current" && s[5] == "amount" &&
        value.is_number())
        if (auto amount = rounded(value)) return raised(kDialState, {s[4], *amount});
    // Example: "/mixers/S1/fader_status/A/mute_state" with "MutedToAll" gives faderStatus {A,
    // true}. A state that muted() does not know raises nothing.
    if (family == "fader_status" && s.size() == 5 && s[4] == "mute_state")
        if (auto state = muted(value)) return raised(kMuteState, {s[3], *state});
    return std::nullopt;
}

} // namespace

std::vector<QString> pointerSegments(std::string_view pointer) {
    std::vector<QString> segments;
    // Only one leading slash is dropped. "" and "/" each give a single empty segment, so the
    // result is never empty and front() can always be read.
    if (pointer.starts_with('/')) pointer.remove_prefix(1);
    for (;;) {
        size_t slash = pointer.find('/');
        QString segment = QString::fromUtf8(pointer.substr(0, slash));
        // "~1" is replaced before "~0", so "~01" becomes "~1" rather than "/".
        segment.replace("~1", "/").replace("~0", "~");
        segments.push_back(std::move(segment));
        if (slash == std::string_view::npos) break;
        pointer.remove_prefix(slash + 1);
    }
    return segments;
}

std::variant<DaemonMessage, QString> readDaemonMessage(std::string_view text) {
    json::error_code error;
    json::value parsed = json::parse(text, error);
    if (error) return QString("not JSON");
    const json::object* object = parsed.if_object();
    const json::value* id = object ? object->if_contains("id") : nullptr;
    const json::value* data = object ? object->if_contains("data") : nullptr;
    // A fractional or negative id still passes this test but leaves id at 0.
    if (!id || !id->is_number()) return QString("no numeric id");
    if (!data) return QString("no data");

    DaemonMessage message;
    if (id->is_uint64()) message.id = id->get_uint64();
    if (id->is_int64() && id->get_int64() > 0) message.id = uint64_t(id->get_int64());
    // An Ok answer keeps the default kind Ok and needs nothing beyond its id.
    if (data->is_string() && data->get_string() == "Ok") return message;
    const json::object* answer = data->if_object();
    // Every answer other than Ok is an object with exactly one key, and that key names its kind.
    if (!answer || answer->size() != 1) return QString("an answer the daemon does not send");
    const auto& [name, body] = *answer->begin();
    if (name == "Error") {
        if (!body.is_string()) return QString("an error without its text");
        message.kind = DaemonMessage::Kind::Error;
        message.error = fromJsonText(body.get_string());
    } else if (name == "Status") {
        if (QString problem = statusProblem(body); !problem.isEmpty()) return problem;
        message.kind = DaemonMessage::Kind::Status;
        const json::object& mixers = body.get_object().at("mixers").get_object();
        // boost::json::object keeps the order of the text, so the first serial written becomes the
        // mixer. An empty mixers object leaves mixerId empty.
        if (!mixers.empty()) message.mixerId = fromJsonText(mixers.begin()->key());
    } else if (name == "Patch") {
        if (!body.is_array()) return QString("a patch that is not a list");
        // One operation that does not fit rejects the whole patch, so later code never sees a
        // partial one.
        for (const json::value& op : body.get_array())
            if (QString problem = operationProblem(op); !problem.isEmpty()) return problem;
        message.kind = DaemonMessage::Kind::Patch;
        message.operations = body.get_array();
    } else {
        return "an answer the daemon does not send: " + fromJsonText(name);
    }
    return message;
}

std::optional<QString> mixerAfterPatch(std::optional<QString> mixer,
                                       const json::array& operations) {
    for (const json::value& element : operations) {
        // This relies on readDaemonMessage having already checked each operation, so at() and
        // get_object() find what they expect.
        const json::object& op = element.get_object();
        const json::string& name = op.at("op").get_string();
        std::vector<QString> path = pointerSegments(op.at("path").get_string());
        if (path.front() != "mixers") continue;
        // When the whole mixers object is replaced, the first serial in it is adopted. An empty
        // object, or a remove, clears the mixer. Any other operation here, such as a test, keeps
        // the known mixer.
        if (path.size() == 1) { // the whole list of mixers at once
            const json::value* value = op.if_contains("value");
            const json::object* mixers = value ? value->if_object() : nullptr;
            if (mixers && !mixers->empty())
                mixer = fromJsonText(mixers->begin()->key());
            else if (name == "remove" || mixers)
                mixer.reset();
            continue;
        }
        // Removing a different mixer keeps the known one. An add or replace under
        // /mixers/<serial>/… is adopted only when no mixer is known, for example a mixer plugged
        // in after a status that named none.
        if (name == "remove" && path.size() == 2 && mixer == path[1])
            mixer.reset();
        else if (!mixer && (name == "add" || name == "replace") && !path[1].isEmpty())
            mixer = path[1];
    }
    return mixer;
}

std::vector<GoXlrEvent> patchEvents(const json::array& operations) {
    std::vector<GoXlrEvent> events;
    for (const json::value& element : operations) {
        const json::object& op = element.get_object();
        const json::string& name = op.at("op").get_string();
        // The walk stops instead of skipping. Example: [replace A, remove B, replace C] raises
        // events for A only.
        if (name != "add" && name != "replace") break;
        const json::string& path = op.at("path").get_string();
        if (auto event = eventOf(pointerSegments(path), op.at("value")))
            events.push_back(std::move(*event));
    }
    return events;
}

} // namespace lattiscope
