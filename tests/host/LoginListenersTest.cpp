/*
 * Drives the login procedures through a real host server over an in-process transport, with the
 * test playing both the browser and the account page by sending raw HTTP to loopback ports. The
 * fixture registers the procedures with a shared context whose openBrowser hook records the URL
 * and can be made to fail, and each subscription records delivered values and its failure message.
 * The authorize tests check that the callback listener refuses bad tokens, delivers the first good
 * one once and then closes. The account-token tests check origin, content type, body and one-time
 * value, a single delivery, rejected arguments and a busy port.
 */
#include "EventLoop.h"
#include "LoopbackHttp.h"
#include "apps/common/InProcessTransport.h"
#include "host/Procedures.h"
#include "host/TextCodecs.h"

#include <QDateTime>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <mutex>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace json = boost::json;

namespace {

// The listeners through the real host; the test plays the browser and the account page.
struct LoginListenersTest : ::testing::Test {
    host::Runtime runtime{2};
    host::HostServer server{runtime};
    std::shared_ptr<host::CtxInner> context = std::make_shared<host::CtxInner>();
    InProcessTransport transport{server};
    // openBrowser may be called off the test thread, so openedUrl and browserWorks are read there
    // under this lock.
    std::mutex mutex;
    std::string openedUrl; // what the browser was asked to open
    bool browserWorks = true;
    // Each data message, serialized, in arrival order; failure holds the latest error message.
    std::vector<std::string> delivered;
    QString failure;

    LoginListenersTest() {
        // The account-token listener binds this port when loginListen runs; a test below swaps it
        // for a taken one.
        context->accountTokenPort = freeLoopbackPort();
        context->openBrowser = [this](const std::string& url) {
            std::lock_guard lock(mutex);
            openedUrl = url;
            return browserWorks;
        };
        // The procedures keep the shared context, so later changes to accountTokenPort and
        // browserWorks reach them.
        host::registerProcedures(server, context);
    }
    // Runs before any member is destroyed, so the runtime stops while the server, transport and
    // recorded state still exist.
    ~LoginListenersTest() override { runtime.stop(); }

    // The returned Subscription keeps the procedure running; letting it go out of scope ends it,
    // which the tests use to close a waiting login.
    Subscription subscribe(const char* path, json::value input) {
        return transport.client().subscribe(
            path, std::move(input),
            [this](const json::value& data) { delivered.push_back(json::serialize(data)); },
            [this](const QString& message) { failure = message; });
    }
    // Waits until the browser hook has run, then copies the URL under the lock.
    std::string opened() {
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return !openedUrl.empty();
        }));
        std::lock_guard lock(mutex);
        return openedUrl;
    }
    // Lets answers already on their way arrive.
    void settle() {
        // The predicate never holds, so this just waits out the timeout; the result is ignored on
        // purpose.
        waitFor([] { return false; }, 100);
    }
};

// A raw GET of the authorize callback, e.g. callback("token=x") asks for "/?token=x".
std::string callback(const std::string& query) {
    return "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

const std::string kState = "5f0c1d9e8a7b6c5d4e3f2a1b0c9d8e7f"; // the login's one-time value

// A POST of the account page; `query` carries the login's value back ("state=…").
std::string post(const std::string& body, const std::string& headers,
                 const std::string& query = "state=" + kState) {
    // An empty query drops the "?", giving "POST /session HTTP/1.1"; Content-Length counts body
    // bytes, e.g. 11 for "the-token" in quotes.
    return "POST /session" + (query.empty() ? "" : "?" + query) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Input for loginListen: the origin allowed to post and the value each POST must echo as state.
json::value awaiting(const std::string& origin) {
    return json::object{{"origin", origin}, {"state", kState}};
}

} // namespace

TEST_F(LoginListenersTest, AuthorizationDeliversTheFirstGoodCallbackOnly) {
    // The input is the login page URL; the host opens it with "?state=" and base64 JSON appended.
    Subscription login = subscribe("oauth.authorize", "https://accounts.test/auth/twitch/login");
    std::string url = opened();
    const std::string prefix = "https://accounts.test/auth/twitch/login?state=";
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    auto state = host::base64Decoded(url.substr(prefix.size()), host::Base64Padding::Required);
    ASSERT_TRUE(state);
    json::value parsed = json::parse(*state);
    uint16_t port = parsed.at("port").to_number<uint16_t>();
    // Comparing the exact text pins the key order and compact form, not just the port.
    EXPECT_EQ(*state, R"({"env":"desktop","port":)" + std::to_string(port) + "}");

    const std::string result = R"({"access_token":"abc","expires_in":3600})";
    const std::string token = host::base64Encoded(result);
    struct Case {
        std::string query;
        const char* status; // empty: closed without an answer
    };
    // A query without token gets 400; bad base64, text that isn't JSON, or a missing padding
    // character close the connection unanswered.
    const Case refused[] = {
        {"other=1", "HTTP/1.1 400 Bad Request"},
        {"token=not*base64", ""},
        {"token=" + host::base64Encoded("{not json"), ""},
        {"token=" + token.substr(0, token.size() - 1), ""}, // padding is required
    };
    for (const auto& c : refused)
        EXPECT_EQ(statusLine(httpExchange(port, callback(c.query))), c.status) << c.query;
    // Gives any wrongly accepted token time to arrive before checking none did.
    settle();
    EXPECT_TRUE(delivered.empty());

    // The delivered value is the decoded JSON, which serializes back to result exactly.
    std::string answer = httpExchange(port, callback("token=" + token));
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(answer), "You can return to lattiscope!");
    // A second good callback after success must not add a delivery; its answer is not checked.
    httpExchange(port, callback("token=" + host::base64Encoded(R"({"second":true})")));
    ASSERT_TRUE(waitFor([&] { return !delivered.empty(); }));
    settle();
    EXPECT_EQ(delivered, std::vector<std::string>{result});
    EXPECT_EQ(httpExchange(port, callback("token=" + token)), ""); // the listener has closed
}

TEST_F(LoginListenersTest, ABrowserThatCannotBeOpenedFailsTheLogin) {
    // openBrowser reports failure, so the subscription fails instead of listening.
    browserWorks = false;
    Subscription login = subscribe("oauth.authorize", "https://accounts.test/auth/twitch/login");
    ASSERT_TRUE(waitFor([&] { return !failure.isEmpty(); }));
    EXPECT_EQ(failure, "Failed to open twitch URL!");
}

TEST_F(LoginListenersTest, TheAccountPageHandsOverItsToken) {
    const std::string accountOrigin = "https://accounts.test";
    Subscription listening = subscribe("loginListen", awaiting(accountOrigin));
    uint16_t port = context->accountTokenPort;
    std::string started;
    // Retries until the listener is up; GET / answers with its start time in seconds, checked
    // against now within a minute.
    ASSERT_TRUE(waitFor([&] {
        started = bodyOf(httpExchange(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        return !started.empty();
    }));
    EXPECT_NEAR(std::stod(started), QDateTime::currentMSecsSinceEpoch() / 1000.0, 60);

    const std::string json = "Content-Type: application/json\r\n";
    const std::string ours = "Origin: " + accountOrigin + "\r\n";
    const std::string theirs = "Origin: https://elsewhere.test\r\n";
    const std::string preflight = "OPTIONS /session HTTP/1.1\r\nHost: x\r\n"
                                  "Access-Control-Request-Method: POST\r\n"
                                  "Access-Control-Request-Headers: content-type\r\n";
    struct Case {
        std::string request;
        const char* status;
        bool corsHeaders;
    };
    // A matching Origin earns CORS headers even on errors; a foreign or missing Origin gets 403
    // without them. With a matching Origin, a wrong content type gets 415, a body that is not a
    // JSON string 400, a missing state 400 and a wrong state 403.
    const Case cases[] = {
        {preflight + ours + "\r\n", "HTTP/1.1 204 No Content", true},
        {preflight + theirs + "\r\n", "HTTP/1.1 403 Forbidden", false},
        {post(R"("stolen")", json + theirs), "HTTP/1.1 403 Forbidden", false},
        {post(R"("token")", "Content-Type: text/plain\r\n" + ours),
         "HTTP/1.1 415 Unsupported Media Type", true},
        {post(R"({"token":1})", json + ours), "HTTP/1.1 400 Bad Request", true},
        // Only the login started here: its one-time value must come back.
        {post(R"("stolen")", json + ours, ""), "HTTP/1.1 400 Bad Request", true},
        {post(R"("stolen")", json + ours, "state="), "HTTP/1.1 400 Bad Request", true},
        {post(R"("stolen")", json + ours, "state=" + kState.substr(1)), "HTTP/1.1 403 Forbidden",
         true},
        {post(R"("stolen")", json, "state=" + std::string(kState.size(), '0')),
         "HTTP/1.1 403 Forbidden", false},
    };
    for (const auto& c : cases) {
        // Each case uses its own connection, so one refusal cannot affect the next.
        std::string answer = httpExchange(port, c.request);
        EXPECT_EQ(statusLine(answer), c.status) << c.request;
        EXPECT_EQ(answer.find("Access-Control-Allow-Origin: " + accountOrigin) != std::string::npos,
                  c.corsHeaders)
            << c.request;
    }
    settle();
    EXPECT_TRUE(delivered.empty());

    // A string body is delivered as JSON text, quotes included.
    EXPECT_EQ(statusLine(httpExchange(port, post(R"("the-token")", json + ours))),
              "HTTP/1.1 200 OK");
    ASSERT_TRUE(waitFor([&] { return !delivered.empty(); }));
    // Once: a second callback, even with the right value, finds nothing listening.
    EXPECT_EQ(httpExchange(port, post(R"("second")", json + ours)), "");
    settle();
    EXPECT_EQ(delivered, std::vector<std::string>{R"("the-token")"});
}

// Without a login waiting nothing listens; a login without its one-time value is not started.
TEST_F(LoginListenersTest, NoLoginWaitingTakesNoToken) {
    const std::string json = "Content-Type: application/json\r\n";
    // No login is waiting yet, so nothing answers on the port.
    EXPECT_EQ(httpExchange(context->accountTokenPort, post(R"("early")", json)), "");
    // Missing or wrongly typed fields each fail argument deserialization before any listener
    // starts.
    for (const json::value& input : {json::value(json::string("https://accounts.test")),
                                     json::value(json::object{{"origin", "https://accounts.test"}}),
                                     json::value(json::object{{"state", ""}})}) {
        failure.clear();
        Subscription refused = subscribe("loginListen", input);
        ASSERT_TRUE(waitFor([&] { return !failure.isEmpty(); })) << json::serialize(input);
        EXPECT_EQ(failure, "error deserializing procedure arguments");
    }
    {
        Subscription stopped = subscribe("loginListen", awaiting("https://accounts.test"));
        ASSERT_TRUE(waitFor([&] {
            return !httpExchange(context->accountTokenPort, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")
                        .empty();
        }));
    } // the dialog closed: the login no longer waits
    // Closing can lag the dropped subscription, so this retries until a POST goes unanswered.
    ASSERT_TRUE(waitFor(
        [&] { return httpExchange(context->accountTokenPort, post(R"("late")", json)).empty(); }));
    EXPECT_TRUE(delivered.empty());
}

TEST_F(LoginListenersTest, ABusyAccountTokenPortIsReported) {
    boost::asio::io_context io;
    // Binding port 0 takes a free port and holds it open, so the listener cannot bind there.
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::loopback(), 0});
    context->accountTokenPort = taken.local_endpoint().port();
    Subscription listening = subscribe("loginListen", awaiting("https://accounts.test"));
    ASSERT_TRUE(waitFor([&] { return !failure.isEmpty(); }));
    // The error names the port that was taken.
    EXPECT_EQ(failure, QString("Port %1 is in use").arg(context->accountTokenPort));
    EXPECT_TRUE(delivered.empty());
}
