/*
 * Checks handlers written as coroutines returning Answering on a Runtime with one thread. It
 * verifies that a suspended handler frees that thread for other requests, and that a co_returned
 * value or Failure reaches the client as an answer or an error with the server's code. It also
 * verifies that an exception thrown in a handler becomes a failure. pause suspends on a
 * steady_timer bound to the coroutine's executor. settled runs a task until it settles and returns
 * its Outcome.
 */
#include "BridgeOutcome.h"
#include "EventLoop.h"
#include "apps/common/InProcessTransport.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace asio = boost::asio;
namespace json = boost::json;
using host::Answering;
using host::ArgKind;
using host::Failure;
using host::Json;

namespace {

// Suspends the calling handler on the runtime, as a handler waiting for the network does.
asio::awaitable<void> pause(std::chrono::milliseconds delay) {
    // The timer uses the awaiting coroutine's own executor, so the handler resumes on the
    // runtime's thread.
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
}

struct CoroutineHandlerTest : ::testing::Test {
    // One thread: a handler that blocked it while waiting would hold up every other request.
    host::Runtime runtime{1};
    host::HostServer server{runtime};
    std::atomic<int> ran{0};

    CoroutineHandlerTest() {
        // The captured text is read after the handler was suspended, so it must still be
        // there when the coroutine resumes.
        auto greeting = std::make_shared<std::string>("hello ");
        server.addQuery("greet", ArgKind::String, [greeting](Json name) -> Answering {
            co_await pause(std::chrono::milliseconds(200));
            co_return *greeting + std::string(name.get_string());
        });
        // by is a U8, so a later case with 300 does not fit, and its handler never runs.
        server.addMutation("count", {{"by", ArgKind::U8}, {"note", ArgKind::String, true}},
                           [this](Json input) -> Answering {
                               // ran adds up the by values of every run that reached the handler.
                               ran += input.at("by").to_number<int>();
                               co_return ran.load();
                           });
        server.addMutation("refuse", ArgKind::Any,
                           [](Json) -> Answering { co_return Failure{json::string("not today")}; });
        // The co_return after the throw makes the lambda a coroutine, so the exception is raised
        // inside the handler's coroutine body.
        server.addMutation("throw", ArgKind::Any, [](Json) -> Answering {
            throw std::runtime_error("it broke");
            co_return nullptr;
        });
        server.addCommand("divide", {{"a", ArgKind::I32}, {"b", ArgKind::I32}},
                          [](json::object args) -> Answering {
                              auto b = args.at("b").to_number<int64_t>();
                              // A zero divisor answers with a Failure before any division happens.
                              // 7 / 2 gives 3 by integer division.
                              if (b == 0) co_return Failure{json::string("division by zero")};
                              co_await pause(std::chrono::milliseconds(1));
                              co_return args.at("a").to_number<int64_t>() / b;
                          });
    }
    ~CoroutineHandlerTest() override { runtime.stop(); }
};

Outcome settled(Task<json::value> task) {
    Outcome out;
    settle(std::move(task), out);
    // gtest's ASSERT macros need a void function, so this uses EXPECT. On a timeout, the Outcome
    // returned is not marked done.
    EXPECT_TRUE(waitFor([&] { return out.done; }));
    return out;
}

} // namespace

TEST_F(CoroutineHandlerTest, SuspendedHandlersDoNotHoldUpOthers) {
    InProcessTransport transport(server);
    Outcome greeted, counted;
    settle(transport.client().query("greet", "you"), greeted);
    settle(transport.client().mutation("count", json::object{{"by", 2}}), counted);
    // count answers while greet is still waiting out its 200 ms pause, which shows the single
    // thread was not held.
    ASSERT_TRUE(waitFor([&] { return counted.done; }));
    EXPECT_FALSE(greeted.done);
    EXPECT_EQ(counted.value, 2);
    ASSERT_TRUE(waitFor([&] { return greeted.done; }));
    EXPECT_EQ(greeted.value, "hello you");
}

TEST_F(CoroutineHandlerTest, ProcedureAnswersAndFailuresReachTheInterface) {
    InProcessTransport transport(server);
    struct Case {
        const char* path;
        Json input;
        int64_t code; // 0: answered
        const char* message;
    } cases[] = {
        {"count", json::object{{"by", 1}, {"note", "once"}}, 0, ""},
        {"count", json::object{{"by", 300}}, host::HostServer::kBadInput,
         "error deserializing procedure arguments"},
        {"count", json::array{1}, host::HostServer::kBadInput,
         "error deserializing procedure arguments"},
        {"refuse", nullptr, host::HostServer::kFailed, "not today"},
        {"throw", nullptr, host::HostServer::kFailed, "it broke"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // An expected code of 0 with an empty message means the mutation was answered.
        Outcome out = settled(transport.client().mutation(c.path, c.input));
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(out.error, c.message);
    }
    // Only the first case ran the handler, with by equal to 1.
    EXPECT_EQ(ran, 1); // inputs that did not fit never reached the handler
}

TEST_F(CoroutineHandlerTest, CommandsResolveOrRejectWithWhatTheyReturn) {
    InProcessTransport transport(server);
    struct Case {
        Json args;
        Json value;
        const char* error;
    } cases[] = {
        {json::object{{"a", 7}, {"b", 2}}, 3, ""},
        {json::object{{"a", 7}, {"b", 0}}, nullptr, "division by zero"},
        {json::object{{"a", 7}}, nullptr, "command divide is missing the argument b"},
    };
    for (const auto& c : cases) {
        Outcome out = settled(transport.client().invoke("divide", c.args));
        EXPECT_EQ(out.error, c.error);
        // The value is compared only when no error is expected.
        if (!*c.error) {
            EXPECT_EQ(out.value, c.value);
        }
    }
}
