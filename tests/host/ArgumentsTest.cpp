/*
 * Checks checkArguments and ProcedureInput::accepts against JSON texts parsed with Boost.JSON. The
 * first test runs table cases through one command spec of nine members, and each case expects
 * either the exact error text or an empty string when the record fits. The second test checks that
 * a procedure input is either one kind of value or a record of named members. SCOPED_TRACE carries
 * each case's JSON, so a failure names the input that caused it.
 */
#include "host/Arguments.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace lattiscope::host;
namespace json = boost::json;

TEST(ArgumentsTest, CommandRecordsAreCheckedMemberByMember) {
    // Only port leaves out the third field, true. The cases treat every other member as optional:
    // a record with port alone fits, and one without port fails. Optional members given as null
    // (client, bytes) also fit, and so does "port":0, so zero and null are not confused.
    const std::vector<ArgSpec> send = {{"port", ArgKind::U16},
                                       {"client", ArgKind::U8, true},
                                       {"bytes", ArgKind::Bytes, true},
                                       {"keys", ArgKind::Strings, true},
                                       {"headers", ArgKind::StringPairs, true},
                                       {"x", ArgKind::I32, true},
                                       {"timeout", ArgKind::U32, true},
                                       {"absolute", ArgKind::Bool, true},
                                       {"extra", ArgKind::Any, true}};
    struct Case {
        const char* args;  // JSON text
        const char* error; // empty: fits
    } cases[] = {
        {R"({"port":8080})", ""},
        {R"({"port":0,"client":null,"bytes":null})", ""},
        {R"({"port":65535,"client":255,"bytes":[0,255],"keys":["a"],"headers":[["a","b"]],
            "x":-2147483648,"timeout":4294967295,"absolute":false,"extra":{"any":[1]}})",
         ""},
        {R"({"port":8080,"unknown":1})", ""}, // members nobody asked for are left alone
        {R"([8080])", "command send expects a record of arguments"},
        {R"(null)", "command send expects a record of arguments"},
        {R"({})", "command send is missing the argument port"},
        {R"({"port":null})", "command send is missing the argument port"},
        {R"({"port":65536})", "argument port of command send must be a number from 0 to 65535"},
        {R"({"port":-1})", "argument port of command send must be a number from 0 to 65535"},
        {R"({"port":80.5})", "argument port of command send must be a number from 0 to 65535"},
        {R"({"port":"80"})", "argument port of command send must be a number from 0 to 65535"},
        {R"({"port":1,"client":256})",
         "argument client of command send must be a number from 0 to 255"},
        {R"({"port":1,"bytes":[1,256]})",
         "argument bytes of command send must be a list of byte values"},
        {R"({"port":1,"bytes":"abc"})",
         "argument bytes of command send must be a list of byte values"},
        {R"({"port":1,"keys":["a",1]})", "argument keys of command send must be a list of strings"},
        {R"({"port":1,"headers":[["a","b","c"]]})",
         "argument headers of command send must be a list of [name, value] string pairs"},
        {R"({"port":1,"headers":[["a",2]]})",
         "argument headers of command send must be a list of [name, value] string pairs"},
        {R"({"port":1,"x":2147483648})", "argument x of command send must be a 32-bit integer"},
        {R"({"port":1,"x":-2147483649})", "argument x of command send must be a 32-bit integer"},
        {R"({"port":1,"timeout":4294967296})",
         "argument timeout of command send must be a number from 0 to 4294967295"},
        {R"({"port":1,"timeout":18446744073709551615})",
         "argument timeout of command send must be a number from 0 to 4294967295"},
        {R"({"port":1,"absolute":1})", "argument absolute of command send must be a boolean"},
    };
    // The cases sit at the edges of each kind. 65535 fits U16 and 65536 fails. -2147483648 fits
    // I32, while 2147483648 and -2147483649 fail. 4294967295 fits U32, and 4294967296 fails, as
    // does the largest unsigned 64-bit value. A non-integer such as 80.5 and a numeric string such
    // as "80" fail as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Every error text names the command and the member, for example "command send is missing
        // the argument port". That is why the command's name is passed along with its spec and the
        // parsed arguments.
        EXPECT_EQ(checkArguments("send", send, json::parse(c.args)), c.error);
    }
}

TEST(ArgumentsTest, ProcedureInputsAreOneValueOrARecord) {
    // A ProcedureInput made from one ArgKind accepts only a value of that kind. Here the kind is a
    // string, so 42, null and a list holding one string are all refused.
    const ProcedureInput path = ArgKind::String;
    // A ProcedureInput made from a list of specs checks a record, as a command does. client may be
    // missing or null but not negative. data is required, and the empty string still counts as
    // given.
    const ProcedureInput message = {
        {"port", ArgKind::U16}, {"client", ArgKind::U8, true}, {"data", ArgKind::String}};
    struct Case {
        const ProcedureInput& input;
        const char* value; // JSON text
        bool accepted;
    } cases[] = {
        {path, R"("/tmp")", true},
        {path, R"(42)", false},
        {path, R"(null)", false},
        {path, R"(["/tmp"])", false},
        {message, R"({"port":1,"data":"x"})", true},
        {message, R"({"port":1,"client":null,"data":"x"})", true},
        {message, R"({"port":1,"client":3,"data":""})", true},
        {message, R"({"port":1,"client":-3,"data":"x"})", false},
        {message, R"({"port":1})", false},
        {message, R"("port")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // accepts gives only a yes or no, where checkArguments gives a message naming the fault.
        EXPECT_EQ(c.input.accepts(json::parse(c.value)), c.accepted);
    }
}
