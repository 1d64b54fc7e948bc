#pragma once

#include "host/Arguments.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <concepts>
#include <functional>
#include <utility>

namespace lattiscope::host {

// An error a handler answers with instead of a result: a message text, or null for a
// procedure input that does not decode.
struct Failure {
    Json error;
};

// What a handler answers: its result (any JSON value, `co_return nullptr;` for null) or a
// Failure.
class Answer {
public:
    Answer() = default; // a null result
    template <class T>
    requires std::constructible_from<Json, T> Answer(T&& result)
        : value_(std::forward<T>(result)) {}
    Answer(Failure failure) : ok_(false), value_(std::move(failure.error)) {}

    bool ok() const { return ok_; }
    Json& value() { return value_; }

private:
    bool ok_ = true;
    Json value_;
};

// Handlers written as coroutines on the host's runtime: they get their arguments, already
// checked against their description, and co_return their answer. They may co_await anything
// that runs on the runtime (timers, sockets, transfers) without holding up other requests.
// An exception that escapes one becomes an error carrying its message.
using Answering = boost::asio::awaitable<Answer>;
using ProcedureCoroutine = std::function<Answering(Json input)>;
using CommandCoroutine = std::function<Answering(boost::json::object args)>;

} // namespace lattiscope::host
