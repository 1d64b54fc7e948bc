/*
 * Drives a HostServer running on a two-thread Runtime through an InProcessTransport's
 * HostBridgeClient. It checks how queries, commands, subscriptions and host events travel between
 * the two sides. The fixture registers handlers that answer at once (echo, add) and one that parks
 * its Reply in a map keyed by the request's input (held), so a test decides when answers come and
 * in what order. Replies arrive on the host's threads, so outcomes are filled by settle and
 * awaited with waitFor.
 */
#include "BridgeOutcome.h"
#include "EventLoop.h"
#include "apps/common/InProcessTransport.h"
#include "core/engine/ExecutionContext.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace json = boost::json;
using host::ArgKind;
using host::Json;

namespace {

struct BridgeTest : ::testing::Test {
    // Two threads let the host take two held requests at once, which is why parked replies are
    // found by input and not by arrival order.
    host::Runtime runtime{2};
    host::HostServer server{runtime};
    // Guards held and send, which the host's threads write and the test thread reads.
    std::mutex mutex;
    // Replies the test gives later, in any order, by the request's input: the host's threads
    // may take two requests in either order.
    std::map<std::string, host::Reply> held;
    // stopped counts how many times a subscription's stop function ran, and started counts handler
    // starts. Both are atomic because host threads change them while the test polls them.
    std::atomic<int> stopped{0};
    std::atomic<int> started{0};
    std::function<void(Json)> send; // the live subscription's sink

    BridgeTest() {
        server.addQuery("echo", [](Json input, host::Reply reply) { reply.resolve(input); });
        // The Reply is stored without being answered, so the request stays pending until the test
        // calls resolve on the entry in held.
        server.addQuery("held", [this](Json input, host::Reply reply) {
            std::lock_guard lock(mutex);
            held.emplace(std::string(input.as_string()), reply);
        });
        // The handler keeps the sink's send so the test can push values into the live
        // subscription. The function it returns runs when the subscription stops, and counting
        // those runs shows the stop happened.
        server.addSubscription("ticks", [this](Json, host::SubscriptionSink sink) {
            {
                std::lock_guard lock(mutex);
                send = sink.send;
            }
            ++started;
            return std::function<void()>([this] { ++stopped; });
        });
        // a and b are required I32 members and note is an optional String. The handler runs only
        // after its arguments fit, so args.at never misses a member.
        server.addCommand(
            "add", {{"a", ArgKind::I32}, {"b", ArgKind::I32}, {"note", ArgKind::String, true}},
            [](const json::object& args, host::Reply reply) {
                reply.resolve(args.at("a").to_number<int64_t>() +
                              args.at("b").to_number<int64_t>());
            });
    }
    // The host's threads stop before the server they call into goes away.
    ~BridgeTest() override { runtime.stop(); }

    // Waits until exactly n replies are parked, which is when the host has taken every held
    // request sent so far.
    bool heldCount(size_t n) {
        return waitFor([&] {
            std::lock_guard lock(mutex);
            return held.size() == n;
        });
    }
};

} // namespace

TEST_F(BridgeTest, ProceduresAnswerByRequestIdAndUnknownPathsFail) {
    InProcessTransport transport(server);
    HostBridgeClient& client = transport.client();
    Outcome echoed, missing, wrongKind;
    settle(client.query("echo", json::array{1, "two"}), echoed);
    settle(client.query("nope", nullptr), missing);
    // echo is registered only as a query, so a mutation on that path counts as unsupported, just
    // like the unknown path nope.
    settle(client.mutation("echo", nullptr), wrongKind);
    ASSERT_TRUE(waitFor([&] { return echoed.done && missing.done && wrongKind.done; }));
    EXPECT_EQ(json::serialize(echoed.value), R"([1,"two"])");
    EXPECT_EQ(missing.error, "the requested operation is not supported by this server");
    EXPECT_EQ(missing.code, host::HostServer::kNotSupported);
    EXPECT_EQ(wrongKind.code, host::HostServer::kNotSupported);
    // Each of the three requests was answered, so the client has none left waiting.
    EXPECT_EQ(client.pendingRequests(), 0u);
}

TEST_F(BridgeTest, TwoRequestsInFlightCompleteIndependently) {
    InProcessTransport transport(server);
    Outcome first, second;
    settle(transport.client().query("held", "first"), first);
    settle(transport.client().query("held", "second"), second);
    ASSERT_TRUE(heldCount(2));
    // Answering the second request first shows that answers are matched by request id and not by
    // the order the requests were sent.
    held.at("second").resolve("second");
    ASSERT_TRUE(waitFor([&] { return second.done; }));
    EXPECT_FALSE(first.done);
    held.at("first").resolve("first");
    ASSERT_TRUE(waitFor([&] { return first.done; }));
    EXPECT_EQ(first.value, "first");
    EXPECT_EQ(second.value, "second");
}

// A request or command the host still holds when the page goes will never be answered: the
// branches waiting on them are destroyed with what their frames hold, never resumed.
TEST_F(BridgeTest, BranchesWaitingWhenThePageGoesEndWithIt) {
    server.addCommand("hold", {}, [this](const json::object&, host::Reply reply) {
        std::lock_guard lock(mutex);
        held.emplace("command", reply);
    });
    // Each branch's coroutine frame holds a copy of this pointer, so its use count tells how many
    // of those frames are still alive.
    auto heldByBranches = std::make_shared<int>();
    Outcome query, command;
    auto waitHolding = [](Task<Json> t, std::shared_ptr<int>, Outcome& o) -> Task<void> {
        try {
            o.value = co_await t;
        } catch (const Error& e) {
            o.error = e.message();
        }
        o.done = true;
    };
    {
        InProcessTransport transport(server);
        spawnDetached(
            waitHolding(transport.client().query("held", "query"), heldByBranches, query));
        spawnDetached(waitHolding(transport.client().invoke("hold", json::object{}), heldByBranches,
                                  command));
        ASSERT_TRUE(heldCount(2));
        EXPECT_EQ(transport.client().pendingRequests(), 2u);
        // One count is the test's own pointer and one belongs to each of the two suspended
        // branches, for 3 in all.
        EXPECT_EQ(heldByBranches.use_count(), 3);
    }
    // Destroying the transport destroyed both waiting frames and their copies, leaving only the
    // test's pointer.
    EXPECT_EQ(heldByBranches.use_count(), 1);
    // Answers that come after the page went reach nobody.
    held.at("query").resolve("late");
    held.at("command").resolve("late");
    // Neither branch resumed, so neither reached the line that sets done.
    EXPECT_FALSE(query.done || command.done);
}

TEST_F(BridgeTest, SubscriptionsDeliverByTheirIdAndStopWithTheSession) {
    std::vector<Json> received;
    // The handle is declared outside the block so it outlives the transport. Even so, its
    // subscription must stop when the page goes.
    Subscription outlivesThePage;
    {
        InProcessTransport transport(server);
        Subscription ticks = transport.client().subscribe(
            "ticks", nullptr, [&](const Json& data) { received.push_back(data); });
        ASSERT_TRUE(waitFor([&] { return started == 1; }));
        // send pushes through the captured sink, and each value reaches the callback that appends
        // to received.
        send(1);
        send(2);
        ASSERT_TRUE(waitFor([&] { return received.size() == 2; }));
        // Resetting the handle ends the subscription from the client side, which runs the
        // handler's stop function once.
        ticks.reset();
        ASSERT_TRUE(waitFor([&] { return stopped == 1; }));

        outlivesThePage = transport.client().subscribe("ticks", nullptr, [](const Json&) {});
        ASSERT_TRUE(waitFor([&] { return started == 2; }));
    } // the page goes away: its subscriptions stop
    // The second subscription stopped with the session even though outlivesThePage still holds its
    // handle.
    ASSERT_TRUE(waitFor([&] { return stopped == 2; }));
    EXPECT_EQ(received, (std::vector<Json>{1, 2}));
}

TEST_F(BridgeTest, SubscriptionIdsMustBeGivenAndUnique) {
    std::mutex m;
    std::vector<Json> responses;
    // Opens a session on the server directly, without a transport, so the test can send raw
    // request records. The first callback collects the responses.
    auto session = server.openSession(
        [&](Json r) {
            std::lock_guard lock(m);
            responses.push_back(r);
        },
        [](Json) {});
    auto subscribe = [&](const char* id, Json input) {
        server.request(session,
                       json::object{{"id", id},
                                    {"method", "subscription"},
                                    {"params", json::object{{"path", "ticks"}, {"input", input}}}});
    };
    // The input is a two-element list whose first element is the subscription id. r2 repeats s1,
    // and r3 gives no list at all, so it has no id.
    subscribe("r1", json::array{"s1", nullptr});
    subscribe("r2", json::array{"s1", nullptr});
    subscribe("r3", nullptr);
    // Exactly two responses are awaited: the errors for r2 and r3. The first request, r1, is the
    // one subscription that starts.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(m);
        return responses.size() == 2;
    }));
    std::set<std::string> messages;
    for (const auto& r : responses)
        messages.insert(std::string(r.at("result").at("data").at("message").get_string()));
    EXPECT_EQ(messages,
              (std::set<std::string>{"error creating subscription with duplicate id",
                                     "error creating subscription with null request id"}));
    // Closing the session stops the one running subscription, s1, so stopped reads 1 right after
    // the call.
    server.closeSession(session);
    EXPECT_EQ(stopped, 1);
}

TEST_F(BridgeTest, CommandArgumentsAreCheckedByNameAndType) {
    InProcessTransport transport(server);
    struct Case {
        Json args;
        const char* error; // empty: succeeds with 5
    } cases[] = {
        {json::object{{"a", 2}, {"b", 3}}, ""},
        {json::object{{"a", 2}, {"b", 3}, {"note", nullptr}}, ""},
        {json::object{{"a", 2}}, "command add is missing the argument b"},
        {json::object{{"a", 2}, {"b", "3"}}, "argument b of command add must be a 32-bit integer"},
        {json::object{{"a", 2}, {"b", 3}, {"note", 7}},
         "argument note of command add must be a string"},
    };
    // Each case waits for its own answer before the next one is sent. An empty expected error
    // means the command succeeds with 2 + 3 = 5.
    for (const auto& c : cases) {
        Outcome out;
        settle(transport.client().invoke("add", c.args), out);
        ASSERT_TRUE(waitFor([&] { return out.done; }));
        // The empty string's first character is the terminating NUL, so this test picks the
        // success branch for it.
        if (*c.error)
            EXPECT_EQ(out.error, c.error);
        else
            EXPECT_EQ(out.value, 5);
    }
}

// A command that only hands its work on starts before invoke returns, on the invoking
// thread, with its arguments checked all the same.
TEST_F(BridgeTest, ImmediateCommandsStartOnTheInvokingThread) {
    std::thread::id ranOn;
    // An immediate command runs its handler inside invoke, on the thread that calls invoke.
    server.addImmediateCommand("now", {{"a", ArgKind::I32}},
                               [&ranOn](const json::object& args, host::Reply reply) {
                                   ranOn = std::this_thread::get_id();
                                   reply.resolve(args.at("a"));
                               });
    InProcessTransport transport(server);
    Outcome ok, rejected;
    settle(transport.client().invoke("now", json::object{{"a", 1}}), ok);
    // This check comes right after invoke returns and before any waiting, so the handler must
    // already have run on this thread.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // The string "1" is not a 32-bit integer, so the checked arguments reject this call before the
    // handler runs.
    settle(transport.client().invoke("now", json::object{{"a", "1"}}), rejected);
    ASSERT_TRUE(waitFor([&] { return ok.done && rejected.done; }));
    EXPECT_EQ(ok.value, 1);
    EXPECT_EQ(rejected.error, "argument a of command now must be a 32-bit integer");
}

TEST_F(BridgeTest, HostEventsReachListenersByName) {
    InProcessTransport transport(server);
    std::vector<Json> keys;
    Subscription listening = transport.client().listen(
        "plugin:kb-mouse:key-down", [&](const Json& payload) { keys.push_back(payload); });
    // key-up is pushed first and has no listener. After the wait, only the key-down payload is in
    // keys.
    server.pushEvent("plugin:kb-mouse:key-up", "ignored");
    server.pushEvent("plugin:kb-mouse:key-down",
                     json::object{{"key", "KeyA"}, {"appFocused", false}});
    ASSERT_TRUE(waitFor([&] { return keys.size() == 1; }));
    EXPECT_EQ(keys[0].at("key"), "KeyA");
}

TEST_F(BridgeTest, UnknownResultTypesAreLogged) {
    InProcessTransport transport(server);
    // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture anything
    // and writes to a static instead.
    static QString logged;
    auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { logged = m; });
    // A result whose type is not "response" goes to the log instead of to a waiting request. The
    // previous handler is put back right after.
    transport.client().deliverResponse(
        json::object{{"id", "0"}, {"result", json::object{{"type", "bogus"}}}});
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged, "Received event of unknown method 'bogus'");
}

// An answer for a request already answered, or naming none of ours, is dropped; the request
// still waiting gets its own answer.
TEST_F(BridgeTest, AnswersNobodyWaitsForAreDropped) {
    InProcessTransport transport(server);
    HostBridgeClient& client = transport.client();
    Outcome first, second;
    settle(client.query("echo", "first"), first); // request "0"
    ASSERT_TRUE(waitFor([&] { return first.done; }));
    settle(client.query("held", "second"), second); // request "1"
    ASSERT_TRUE(heldCount(1));
    // Id "0" was already answered (and is sent twice), "7" was never sent, and null, 1.0, ["1"]
    // and {} are not the string "1". None of these ids reaches second.
    for (const char* id : {R"("0")", R"("0")", R"("7")", "null", "1.0", R"(["1"])", "{}"})
        client.deliverResponse(
            json::object{{"id", json::parse(id)},
                         {"result", json::object{{"type", "response"}, {"data", "stray"}}}});
    EXPECT_FALSE(second.done);
    EXPECT_EQ(client.pendingRequests(), 1u);
    held.at("second").resolve("second");
    ASSERT_TRUE(waitFor([&] { return second.done; }));
    EXPECT_EQ(second.value, "second");
    EXPECT_EQ(first.value, "first");
}

// Past the bound of waiting requests a command fails at once saying why, and is never sent;
// once one answer came there is room again.
TEST_F(BridgeTest, ARequestPastTheWaitingBoundFailsUnsent) {
    InProcessTransport transport(server);
    HostBridgeClient& client = transport.client();
    // One Outcome for each slot up to kWaitingBound, which the error text below shows as 4096.
    std::vector<Outcome> waiting(HostBridgeClient::kWaitingBound);
    for (size_t i = 0; i < waiting.size(); ++i)
        settle(client.query("held", json::string(std::to_string(i))), waiting[i]);
    ASSERT_TRUE(heldCount(HostBridgeClient::kWaitingBound));
    const json::object args{{"a", 1}, {"b", 2}};
    Outcome refused, after;
    // With every slot taken, invoke fails at once and the add command never goes to the host.
    settle(client.invoke("add", args), refused);
    ASSERT_TRUE(waitFor([&] { return refused.done; }));
    EXPECT_EQ(refused.error, "Too many requests are waiting for the host (4096): add was not sent");
    // One answer frees a slot, so the next add is sent and answers 1 + 2 = 3.
    held.at("0").resolve("0");
    ASSERT_TRUE(waitFor([&] { return waiting[0].done; }));
    settle(client.invoke("add", args), after);
    ASSERT_TRUE(waitFor([&] { return after.done; }));
    EXPECT_EQ(after.value, 3);
}
