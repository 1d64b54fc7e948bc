#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lattiscope::host {

using Json = boost::json::value;

// The JSON kinds an argument may have; checked before a handler runs, so handlers read their
// arguments without checking them again. `Shaped` arguments are checked by their ArgShape.
enum class ArgKind { String, Bool, U8, U16, U32, I32, Bytes, Strings, StringPairs, Any, Shaped };

// A kind of argument a service defines for itself (a name from its own table): how to tell
// one, and how a rejection describes it ("a list of key names").
struct ArgShape {
    std::function<bool(const Json&)> fits;
    std::string description;
};

// One member of an argument record. A nullable member may also be null or absent.
struct ArgSpec {
    std::string name;
    ArgKind kind;
    bool nullable = false;
    std::shared_ptr<const ArgShape> shape = {}; // for ArgKind::Shaped
};

// Whether one value has the kind.
bool fits(const Json& value, ArgKind kind);

// How a value misses a record description: not a record at all (no member), or a member
// that is missing or of the wrong kind.
struct ArgProblem {
    const ArgSpec* member = nullptr;
    bool missing = false;
};
std::optional<ArgProblem> findArgProblem(const std::vector<ArgSpec>& record, const Json& value);

// Why the arguments do not fit the command, naming the argument and the command; empty when
// they fit.
std::string checkArguments(const std::string& command, const std::vector<ArgSpec>& specs,
                           const Json& args);

// What a procedure's input must be: one value of a kind ("fs.list" takes a path) or a record
// of members ("websocket.send" takes {port, client, data}).
class ProcedureInput {
public:
    ProcedureInput(ArgKind whole) : whole_(whole) {}
    ProcedureInput(std::initializer_list<ArgSpec> members) : members_(members) {}

    bool accepts(const Json& input) const;

private:
    std::optional<ArgKind> whole_;
    std::vector<ArgSpec> members_;
};

} // namespace lattiscope::host
