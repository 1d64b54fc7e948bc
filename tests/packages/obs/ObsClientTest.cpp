// The OBS WebSocket 5 client against stand-ins speaking the protocol on 127.0.0.1.

#include "packages/obs/ObsClient.h"

#include "EventLoop.h"
#include "FakeObsServer.h"
#include "TestWebSocketServer.h"
#include "core/engine/ExecutionContext.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace json = boost::json;

namespace {

QUrl urlOf(const std::string& url) {
    return QUrl(QString::fromStdString(url));
}

// A client on the stand-in, with what it was told.
struct Session {
    // Both signals are connected before open(), so an identified or closed signal raised during
    // the open is not missed. The connections are held in the Subscription fields for the
    // Session's lifetime.
    explicit Session(const std::string& url, std::optional<QString> password = std::nullopt,
                     uint32_t events = obsEvents::All)
        : client(ObsClient::Options{urlOf(url), std::move(password), events}) {
        identified = client.identified().connect([this] { ready = true; });
        closing = client.closed().connect([this](const ObsClosed& c) { closed = c; });
        client.open();
    }
    // Stops waiting on either outcome, so a session that closes gives false as soon as the close
    // arrives. It does not wait until waitFor gives up, and it is true only when the session was
    // identified.
    bool waitIdentified() {
        return waitFor([&] { return ready || closed; }) && ready;
    }

    ObsClient client;
    bool ready = false;
    std::optional<ObsClosed> closed;
    Subscription identified, closing;
};

// Runs the task on the loop and waits for its result; an error is returned as its message.
template <typename T> std::variant<T, QString> await(Task<T> task) {
    // The result lives in this frame and the detached coroutine writes it by reference. If waitFor
    // gives up, the failed EXPECT is recorded and "no answer" is returned, so a caller's
    // holds_alternative check on the response fails.
    std::optional<std::variant<T, QString>> result;
    // The task and the result reach the coroutine as parameters, not captures. A coroutine
    // lambda's parameters are stored in its frame, while its captures live in the closure object,
    // which is a temporary here.
    spawnDetached([](Task<T> task, std::optional<std::variant<T, QString>>& result) -> Task<void> {
        try {
            result = co_await std::move(task);
        } catch (const std::exception& e) {
            result = QString(e.what());
        }
    }(std::move(task), result));
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    return result ? *result : std::variant<T, QString>(QString("no answer"));
}

// Wraps data in the op/d envelope the client parses. For example, obsMessage(2,
// {{"negotiatedRpcVersion", 1}}) serializes to {"op":2,"d":{"negotiatedRpcVersion":1}}.
std::string obsMessage(int op, json::object d) {
    return json::serialize(json::object{{"op", op}, {"d", std::move(d)}});
}

} // namespace

// Each case is computed by both the client's obsAuthentication and the server's
// obsAuthenticationOf, so the test server verifies with the same function the client's answer must
// match. The third case has an empty password.
TEST(ObsAuthentication, FollowsTheProtocolsWorkedExamples) {
    struct Case {
        const char *password, *salt, *challenge, *authentication;
    } cases[] = {
        {"supersecretpassword", "lM3MkjlwJWiUj5dS0ybMDgWBctciSHY4B5sXIx3uuxQ=",
         "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=",
         "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4="},
        {"hunter2", "c2FsdHNhbHRzYWx0c2FsdA==", "Y2hhbGxlbmdlY2hhbGxlbmdl",
         "9DB8BSM+M6hFs3nTN2TJqKdLy47DWP8uuAjIbBAzYJ4="},
        {"", "c2FsdHNhbHRzYWx0c2FsdA==", "Y2hhbGxlbmdlY2hhbGxlbmdl",
         "XMVjUXk4z4QQXe3FSekk0F4zGTCvpnvSByW49GaFh88="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(obsAuthentication(c.password, c.salt, c.challenge), c.authentication)
            << c.password;
        EXPECT_EQ(obsAuthenticationOf(c.password, c.salt, c.challenge), c.authentication)
            << "the stand-in agrees";
    }
}

// Over the four cases, an authentication field must appear in the Identify only when both the
// server and the client have a password. A server with a password refuses a client that sends
// none, as well as a client with the wrong one.
TEST(ObsClient, IdentifiesWithAndWithoutAPasswordAndAWrongOneIsClosedWith4009) {
    struct Case {
        std::optional<std::string> serverPassword;
        std::optional<QString> clientPassword;
        bool identified;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {"s3cret", QString("s3cret"), true},
        {"s3cret", QString("wrong"), false},
        {"s3cret", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A new server per case, so identifies() holds only this session's Identify.
        FakeObsServer obs({c.serverPassword});
        Session session(obs.url(), c.clientPassword,
                        obsEvents::All | obsEvents::SceneItemTransformChanged);
        EXPECT_EQ(session.waitIdentified(), c.identified)
            << c.clientPassword.value_or("none").toStdString();
        ASSERT_EQ(obs.identifies().size(), 1u);
        json::object identify = obs.identifies().front();
        EXPECT_EQ(identify.at("rpcVersion"), 1);
        // The subscription mask is compared with literal numbers rather than the obsEvents
        // constants, which pins the bits actually sent for All combined with
        // SceneItemTransformChanged.
        EXPECT_EQ(identify.at("eventSubscriptions"), 2047 | 524288);
        EXPECT_EQ(identify.contains("authentication"), c.clientPassword && c.serverPassword);
        // A failed identification ends with the server closing the socket, and the client must
        // report the code and the reason exactly as received.
        if (!c.identified) {
            ASSERT_TRUE(waitFor([&] { return session.closed.has_value(); }));
            EXPECT_EQ(session.closed->code, obsClose::AuthenticationFailed);
            EXPECT_EQ(session.closed->reason, "Authentication failed.");
        }
    }
}

// The server is destroyed at the end of the inner block, so the port it had is left with no
// listener and the open is refused. The client must report that refusal through closed, with a
// non-empty reason, and never signal identified.
TEST(ObsClient, ARefusedConnectionIsReportedAsClosed) {
    uint16_t port;
    {
        FakeObsServer gone;
        port = gone.port();
    }
    Session session("ws://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(waitFor([&] { return session.closed.has_value(); }));
    EXPECT_FALSE(session.ready);
    EXPECT_FALSE(session.closed->reason.isEmpty());
}

TEST(ObsClient, AnswersAreMatchedByRequestIdWhateverTheirOrder) {
    // Holds the first request and answers both, the second first, once the second arrives.
    std::vector<json::object> held;
    // The handler answers Identify (op 1) at once with Identified (op 2). Every other message is a
    // request, held until two have arrived, and then both are answered in reverse order, so the
    // second request's answer reaches the client first.
    TestWebSocketServer server(TestWebSocketServer::Options{
        [&held](int, const std::string& text) {
            json::object m = json::parse(text).as_object();
            json::object d = m.at("d").as_object();
            if (m.at("op") == 1)
                return TestWebSocketServer::Reply{{obsMessage(2, {{"negotiatedRpcVersion", 1}})}};
            held.push_back(d);
            if (held.size() < 2) return TestWebSocketServer::Reply{};
            TestWebSocketServer::Reply reply;
            // Reverse iteration sends the second request's answer first. Each answer echoes its
            // own requestId, requestType and the n from its requestData.
            for (auto it = held.rbegin(); it != held.rend(); ++it)
                reply.texts.push_back(
                    obsMessage(7, {{"requestType", it->at("requestType")},
                                   {"requestId", it->at("requestId")},
                                   {"requestStatus", {{"result", true}, {"code", 100}}},
                                   {"responseData", {{"echo", it->at("requestData").at("n")}}}}));
            return reply;
        },
        [](int) {
            // Sent to each new connection: the Hello (op 0) that starts the handshake. It carries
            // no authentication challenge, so the client identifies without one.
            return std::vector<std::string>{obsMessage(0, {{"rpcVersion", 1}})};
        },
        "obswebsocket.json"});
    Session session(server.url());
    ASSERT_TRUE(session.waitIdentified());

    // -1 marks an answer not yet received, since the echoed values are 0 and 1.
    std::vector<int64_t> echoes(2, -1);
    // Two requests in flight at once, each coroutine writing into the slot of its own n. Ending
    // with {0, 1} despite the swapped answers shows that each answer went to the request with the
    // matching requestId.
    for (int64_t n : {0, 1})
        spawnDetached([](ObsClient& client, int64_t n, json::object data,
                         std::vector<int64_t>& echoes) -> Task<void> {
            ObsResponse response = co_await client.request("GetStats", std::move(data));
            echoes[size_t(n)] = response.data.at("echo").as_int64();
        }(session.client, n, json::object{{"n", n}}, echoes));
    ASSERT_TRUE(waitFor([&] { return echoes[0] >= 0 && echoes[1] >= 0; }));
    EXPECT_EQ(echoes, (std::vector<int64_t>{0, 1}));
    // Both answers were matched, so no pending request may be left behind.
    EXPECT_EQ(session.client.pendingRequests(), 0u);
}

TEST(ObsClient, RefusalsCarryTheStatusAndBatchesStopAtTheFirstFailureWhenAsked) {
    FakeObsServer obs;
    obs.answer("GetSceneList", {{"scenes", json::array{}}});
    obs.answer("GetInputList", {{"inputs", json::array{}}});
    obs.refuse("SetCurrentProgramScene", 600, "No source was found by the name of `Scene 9`");
    Session session(obs.url());
    ASSERT_TRUE(session.waitIdentified());

    // A refused request still resolves to an ObsResponse with ok false rather than throwing. It
    // carries OBS's code, the request type and OBS's comment.
    auto refused =
        await(session.client.request("SetCurrentProgramScene", {{"sceneName", "Scene 9"}}));
    ASSERT_TRUE(std::holds_alternative<ObsResponse>(refused));
    const auto& response = std::get<ObsResponse>(refused);
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.code, 600);
    EXPECT_EQ(response.requestType, "SetCurrentProgramScene");
    EXPECT_EQ(response.comment, "No source was found by the name of `Scene 9`");
    // The status name is looked up from the numeric code alone.
    EXPECT_EQ(obsStatusName(600), "ResourceNotFound");

    // With HaltOnFailure::No all three results come back in request order. The unknown request in
    // the middle gets code 204, and the request after it is still answered.
    auto all = await(session.client.batch(
        {{"GetSceneList", {}}, {"Nope", {}}, {"GetInputList", {}}}, HaltOnFailure::No));
    ASSERT_TRUE(std::holds_alternative<std::vector<ObsResponse>>(all));
    const auto& results = std::get<std::vector<ObsResponse>>(all);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].data.contains("scenes"));
    EXPECT_EQ(results[1].code, 204);
    EXPECT_TRUE(results[2].data.contains("inputs"));

    // With HaltOnFailure::Yes the failing first request ends the batch, so only its result is
    // returned.
    auto halted =
        await(session.client.batch({{"Nope", {}}, {"GetInputList", {}}}, HaltOnFailure::Yes));
    ASSERT_TRUE(std::holds_alternative<std::vector<ObsResponse>>(halted));
    EXPECT_EQ(std::get<std::vector<ObsResponse>>(halted).size(), 1u);
}

// The malformed frames each break a different rule. They include text that is not JSON, JSON that
// is not an object, an op that is missing or a string, and a d that is missing or not an object.
// Others carry fields of the wrong type in events (op 5), answers (op 7), batch answers (op 9) and
// Hello (op 0), an answer to a requestId never sent, or an unknown op. All must be dropped without
// closing the session.
TEST(ObsClient, MalformedFramesAreDroppedAndTheSessionGoesOn) {
    FakeObsServer obs;
    obs.answer("GetVersion", {{"rpcVersion", 1}});
    Session session(obs.url());
    ASSERT_TRUE(session.waitIdentified());
    std::vector<std::string> heard;
    // The Subscription is kept in a named variable so the listener stays registered until the
    // event is heard.
    auto listening =
        session.client.onEvent("CurrentProgramSceneChanged", [&](const json::object& data) {
            heard.push_back(json::serialize(data));
        });
    const char* malformed[] = {
        "not json",
        "[1,2]",
        R"({"d":{}})",
        R"({"op":"5","d":{}})",
        R"({"op":5})",
        R"({"op":5,"d":[]})",
        R"({"op":5,"d":{"eventType":7}})",
        R"({"op":7,"d":{"requestId":"999","requestStatus":{"result":true,"code":100}}})",
        R"({"op":7,"d":{"requestId":{},"requestStatus":"yes"}})",
        R"({"op":9,"d":{"requestId":"998","results":7}})",
        R"({"op":0,"d":{"rpcVersion":1,"authentication":{"salt":1}}})",
        R"({"op":42,"d":{}})",
    };
    // The raw frames go out before the valid event on the same connection. Hearing exactly one
    // event, with exactly its data, shows that none of the malformed frames was delivered as one.
    for (const char* text : malformed)
        obs.sendRaw(text);
    obs.emitEvent("CurrentProgramSceneChanged", obsEvents::Scenes,
                  json::object{{"sceneName", "A"}});
    ASSERT_TRUE(waitFor([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, (std::vector<std::string>{R"({"sceneName":"A"})"}));
    // A request after the garbage still gets its answer, so the client's request bookkeeping was
    // not disturbed.
    auto answer = await(session.client.request("GetVersion"));
    ASSERT_TRUE(std::holds_alternative<ObsResponse>(answer));
    EXPECT_TRUE(std::get<ObsResponse>(answer).ok);
    EXPECT_FALSE(session.closed);
}

TEST(ObsClient, ACloseFailsWaitingRequestsAndReportsOBSsCode) {
    FakeObsServer obs;
    // Sleep is never answered by the server, so the request is still waiting when the connection
    // closes.
    obs.ignore("Sleep");
    Session session(obs.url());
    ASSERT_TRUE(session.waitIdentified());
    std::optional<std::variant<ObsResponse, QString>> waiting;
    spawnDetached([](ObsClient& client, json::object data, auto& waiting) -> Task<void> {
        try {
            waiting = co_await client.request("Sleep", std::move(data));
        } catch (const std::exception& e) {
            waiting = QString(e.what());
        }
    }(session.client, json::object{{"sleepMillis", 100}}, waiting));
    // The close is sent only once the server holds the request, so the request is certainly in
    // flight when the close arrives.
    ASSERT_TRUE(waitFor([&] { return !obs.requests().empty(); }));
    obs.closeAll(obsClose::SessionInvalidated, "You have been kicked.");
    ASSERT_TRUE(waitFor([&] { return session.closed.has_value(); }));
    EXPECT_EQ(session.closed->code, obsClose::SessionInvalidated);
    EXPECT_EQ(session.closed->reason, "You have been kicked.");
    // The waiting request fails with an error message, not with a response, once the connection
    // closes.
    ASSERT_TRUE(waitFor([&] { return waiting.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<QString>(*waiting));
    EXPECT_EQ(std::get<QString>(*waiting), "The OBS connection closed");
    // A request made after the close also fails with an error instead of being sent.
    auto late = await(session.client.request("GetVersion"));
    ASSERT_TRUE(std::holds_alternative<QString>(late));
}

TEST(ObsClient, ARequestOBSNeverAnswersFailsAfterTheRequestBoundWhileTheSessionStays) {
    FakeObsServer obs;
    obs.ignore("Sleep");
    obs.answer("GetVersion");
    ObsClient::Options options{urlOf(obs.url()), std::nullopt, obsEvents::All};
    // A short request bound, so the unanswered Sleep fails quickly. The error message names the
    // bound in milliseconds, 200 here.
    options.bounds.request = std::chrono::milliseconds(200);
    ObsClient client(options);
    bool ready = false;
    Subscription identified = client.identified().connect([&] { ready = true; });
    client.open();
    ASSERT_TRUE(waitFor([&] { return ready; }));

    auto answer = await(client.request("Sleep"));
    ASSERT_TRUE(std::holds_alternative<QString>(answer));
    EXPECT_EQ(std::get<QString>(answer), "OBS did not answer \"Sleep\" within 200 ms");
    // The timed-out request is removed from the pending ones, so it cannot be matched later.
    EXPECT_EQ(client.pendingRequests(), 0u);
    EXPECT_TRUE(client.isIdentified()) << "one unanswered request does not end the session";

    // Its answer coming late or twice, and answers naming no request of ours, are dropped; the
    // next request gets its own answer, sent after them.
    for (const char* id : {R"("0")", R"("0")", R"("41")", "0", "null", R"({"id": "0"})"})
        obs.sendRaw(obsMessage(7, {{"requestType", "Sleep"},
                                   {"requestId", json::parse(id)},
                                   {"requestStatus", {{"result", true}, {"code", 100}}},
                                   {"responseData", {{"late", true}}}}));
    // The ids sent include a number, null and an object as well as strings. The answer received
    // must carry requestType GetVersion, which shows that none of the Sleep answers sent before it
    // was taken for this request.
    auto version = await(client.request("GetVersion"));
    ASSERT_TRUE(std::holds_alternative<ObsResponse>(version));
    EXPECT_EQ(std::get<ObsResponse>(version).requestType, "GetVersion");
    EXPECT_TRUE(client.isIdentified());
}
