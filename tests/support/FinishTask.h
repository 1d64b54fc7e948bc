#pragma once

#include "EventLoop.h"
#include "core/engine/ExecutionContext.h"
#include "core/engine/Task.h"
#include "core/values/Error.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <variant>

namespace lattiscope::testing {

// Runs a task on the event loop; its value, or the message of the error it raised. The result
// is shared with the task, so an answer that comes after the wait gave up lands safely.
template <typename T> std::variant<T, QString> finish(Task<T> task) {
    using Result = std::optional<std::variant<T, QString>>;
    auto out = std::make_shared<Result>();
    spawnDetached([](Task<T> t, std::shared_ptr<Result> o) -> Task<void> {
        try {
            *o = co_await t;
        } catch (const Error& e) {
            *o = e.message();
        }
    }(std::move(task), out));
    EXPECT_TRUE(waitFor([&] { return out->has_value(); }));
    return *out ? **out : std::variant<T, QString>(QString("did not finish"));
}

// Runs a task that gives nothing; the message of the error it raised, or none.
inline std::optional<QString> finish(Task<void> task) {
    auto wrapped = [](Task<void> t) -> Task<bool> {
        co_await t;
        co_return true;
    }(std::move(task));
    auto out = finish(std::move(wrapped));
    if (auto* failure = std::get_if<QString>(&out)) return *failure;
    return std::nullopt;
}

} // namespace lattiscope::testing
