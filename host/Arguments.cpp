/*
 * Checks JSON arguments against their declared kinds so handlers need not. fits tests one value
 * against a built-in kind. findArgProblem walks a record's specs in order and reports the first
 * member that is absent, null without being nullable, or of the wrong kind. checkArguments turns
 * that problem into a message naming the command and the argument. ProcedureInput::accepts uses
 * fits or findArgProblem, depending on how the input was described, and Shaped specs defer to
 * their ArgShape's predicate.
 */
#include "host/Arguments.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>

namespace lattiscope::host {

namespace json = boost::json;

namespace {

// Only integer JSON values pass, so a double such as 3.0 fails. An unsigned value cannot be below
// a non-negative min, so it is compared with max alone.
bool inRange(const Json& v, int64_t min, int64_t max) {
    if (v.is_int64()) return v.get_int64() >= min && v.get_int64() <= max;
    if (v.is_uint64()) return v.get_uint64() <= uint64_t(max);
    return false;
}

// A non-array fails; an empty array passes, since no item fails.
bool allOf(const Json& v, bool (*each)(const Json&)) {
    if (!v.is_array()) return false;
    for (const auto& item : v.get_array())
        if (!each(item)) return false;
    return true;
}

const char* describe(ArgKind kind) {
    switch (kind) {
    case ArgKind::String:
        return "a string";
    case ArgKind::Bool:
        return "a boolean";
    case ArgKind::U8:
        return "a number from 0 to 255";
    case ArgKind::U16:
        return "a number from 0 to 65535";
    case ArgKind::U32:
        return "a number from 0 to 4294967295";
    case ArgKind::I32:
        return "a 32-bit integer";
    case ArgKind::Bytes:
        return "a list of byte values";
    case ArgKind::Strings:
        return "a list of strings";
    case ArgKind::StringPairs:
        return "a list of [name, value] string pairs";
    case ArgKind::Any:
        return "any value";
    case ArgKind::Shaped:
        break;
    }
    // Reached only for Shaped, which has no fixed wording and yields an empty text.
    return "";
}

bool fitsSpec(const Json& v, const ArgSpec& spec) {
    // A Shaped spec without a shape rejects every value.
    return spec.kind == ArgKind::Shaped ? spec.shape && spec.shape->fits(v) : fits(v, spec.kind);
}

} // namespace

bool fits(const Json& v, ArgKind kind) {
    switch (kind) {
    case ArgKind::String:
        return v.is_string();
    case ArgKind::Bool:
        return v.is_bool();
    case ArgKind::U8:
        return inRange(v, 0, 255);
    case ArgKind::U16:
        return inRange(v, 0, 65535);
    case ArgKind::U32:
        // 4294967295 does not fit in an int, hence the LL suffix; inRange takes int64 bounds.
        return inRange(v, 0, 4294967295LL);
    case ArgKind::I32:
        return inRange(v, INT32_MIN, INT32_MAX);
    case ArgKind::Bytes:
        return allOf(v, [](const Json& b) { return inRange(b, 0, 255); });
    case ArgKind::Strings:
        return allOf(v, [](const Json& s) { return s.is_string(); });
    case ArgKind::StringPairs:
        return allOf(v, [](const Json& p) {
            return p.is_array() && p.get_array().size() == 2 && p.get_array()[0].is_string() &&
                   p.get_array()[1].is_string();
        });
    case ArgKind::Any:
        return true;
    case ArgKind::Shaped:
        break; // only an ArgSpec knows its shape
    }
    // So fits on Shaped is always false.
    return false;
}

std::optional<ArgProblem> findArgProblem(const std::vector<ArgSpec>& record, const Json& value) {
    const json::object* members = value.if_object();
    // A value that is not an object yields a problem with no member, which checkArguments reports
    // as the whole record being wrong.
    if (!members) return ArgProblem{};
    // Members that no spec names are ignored, and only the first problem in spec order is
    // reported.
    for (const auto& spec : record) {
        const Json* v = members->if_contains(spec.name);
        // Absent and null are treated alike: {"port": null} for a non-nullable port reports port
        // as missing.
        if (!v || v->is_null()) {
            if (spec.nullable) continue;
            return ArgProblem{&spec, true};
        }
        if (!fitsSpec(*v, spec)) return ArgProblem{&spec, false};
    }
    return std::nullopt;
}

std::string checkArguments(const std::string& command, const std::vector<ArgSpec>& specs,
                           const Json& args) {
    auto problem = findArgProblem(specs, args);
    if (!problem) return {};
    if (!problem->member) return "command " + command + " expects a record of arguments";
    const ArgSpec& spec = *problem->member;
    if (problem->missing) return "command " + command + " is missing the argument " + spec.name;
    // A shape's description is used whenever one is set; otherwise the kind's wording, giving e.g.
    // "argument port of command x must be a number from 0 to 65535".
    std::string expected = spec.shape ? spec.shape->description : describe(spec.kind);
    return "argument " + spec.name + " of command " + command + " must be " + expected;
}

bool ProcedureInput::accepts(const Json& input) const {
    // Only the ArgKind constructor sets whole_; the member-list constructor leaves it empty, so
    // its record description is used.
    return whole_ ? fits(input, *whole_) : !findArgProblem(members_, input);
}

} // namespace lattiscope::host
