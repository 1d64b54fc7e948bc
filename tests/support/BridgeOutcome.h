/*
 * Runs a task in a detached coroutine and records its value or error in an Outcome, so a test can
 * check `done` afterwards. A HostError fills both `error` and `code`; any other Error fills only
 * the message.
 */
#pragma once

#include "core/engine/ExecutionContext.h"
#include "core/services/HostBridge.h"
#include "core/values/Error.h"

#include <boost/json/value.hpp>

namespace lattiscope::testing {

// A value a coroutine produced, or the error it raised.
struct Outcome {
    bool done = false;
    boost::json::value value;
    QString error;
    int64_t code = 0;
};

inline void settle(Task<boost::json::value> task, Outcome& out) {
    spawnDetached([](Task<boost::json::value> t, Outcome& o) -> Task<void> {
        try {
            o.value = co_await t;
        } catch (const HostError& e) {
            o.error = e.message();
            o.code = e.code();
        } catch (const Error& e) {
            o.error = e.message();
        }
        o.done = true;
    }(std::move(task), out));
}

} // namespace lattiscope::testing
