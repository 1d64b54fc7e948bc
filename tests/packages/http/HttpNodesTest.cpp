/*
 * Runs the HTTP request nodes through a PackageHarness whose fetch comes from an EmbeddedHost,
 * against a local TestHttpServer. The request helper builds a chain of On Test, the method node,
 * and Records for the status and then the response text. It fires the chain and returns both, or
 * nothing when the run failed. The tests check that bodies are sent as JSON strings, that URLs are
 * percent-encoded, that any status is an answer, and that a missing fetch fails the run with a
 * message.
 */
#include "PackageHarness.h"
#include "TestHttpServer.h"
#include "apps/common/EmbeddedHost.h"
#include "core/file/ProjectDocument.h"
#include "packages/http/http.h"

#include <boost/json/object.hpp>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// The HTTP nodes through the real host against a real server on 127.0.0.1.
struct HttpNodesTest : PackageHarness {
    TestHttpServer server;
    EmbeddedHost host;
    Package& http = use(createHttpPackage);

    // The harness's core takes the host's fetch; a test can clear it to run without HTTP.
    HttpNodesTest() { core.fetch = host.fetch(); }

    // Runs one request node; returns (response text, status), or nothing when it failed.
    std::optional<std::pair<QString, int64_t>>
    request(const QString& method, const std::string& url, std::optional<QString> body = {}) {
        Node* node = add(method);
        set(node, "url", QString::fromStdString(url));
        if (body) set(node, "body", *body);
        // Status is recorded before the response, so rec.seen[0] holds the status and rec.seen[1]
        // the text.
        Node* status = add("Record");
        Node* response = add("Record");
        link(node, "exec", status, "exec");
        link(node, "status", status, "value");
        link(status, "exec", response, "exec");
        link(node, "response", response, "value");
        Node* event = add("On Test");
        link(event, "exec", node, "exec");
        rec.seen.clear();
        test.emitEvent("test", int64_t(0));
        // Allows 10 s, since this is real network traffic to the local server.
        EXPECT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }, 10000));
        graph.deleteNode(event->id()); // the next request fires only its own chain
        // A failed run stops at the request node and records nothing, so any count other than two
        // counts as failure.
        if (rec.seen.size() != 2) return std::nullopt;
        return std::pair(rec.seen[1].toStringValue(), rec.seen[0].toInt());
    }
};

} // namespace

TEST_F(HttpNodesTest, PostAndPutSendTheBodyAsAJsonString) {
    // A body is sent as a JSON string: "hello" becomes "\"hello\"", and an inner quote is escaped.
    struct Case {
        const char* method;
        QString body;
        const char* sent;
    } cases[] = {
        {"POST", "hello", R"("hello")"}, {"POST", "", R"("")"}, {"PUT", "a\"b", R"("a\"b")"}};
    for (const auto& c : cases) {
        auto answer = request(c.method, server.url("/echo"), c.body);
        ASSERT_TRUE(answer) << c.method;
        EXPECT_EQ(answer->second, 200);
        // The echo answer is an object with the method, the body and the headers as [name, value]
        // pairs.
        auto echo = parseJson(answer->first.toUtf8()).as_object();
        EXPECT_EQ(echo.at("method"), c.method);
        EXPECT_EQ(echo.at("body"), c.sent) << c.method;
        bool typed = false;
        // At least one content-type header must carry the JSON type with UTF-8.
        for (const auto& h : echo.at("headers").as_array())
            typed |= h.as_array()[0] == "content-type" &&
                     h.as_array()[1] == "application/json; charset=UTF-8";
        EXPECT_TRUE(typed);
    }
}

// Graphs build URLs from chat text: spaces and characters beyond ASCII are sent encoded.
TEST_F(HttpNodesTest, UrlsAreEncodedAsABrowserWouldSendThem) {
    // Spaces become %20 and é becomes its UTF-8 bytes, %C3%A9; escapes already present and '+' are
    // kept as they are.
    struct Case {
        const char* query;
        const char* sent;
    } cases[] = {
        {"q=hello world", "/echo?q=hello%20world"},
        {"q=café", "/echo?q=caf%C3%A9"},
        {"q=a%2Fb%20c&r=a+b", "/echo?q=a%2Fb%20c&r=a+b"}, // what is encoded already stays
    };
    for (const auto& c : cases) {
        auto answer = request("GET", server.url("/echo?") + c.query);
        ASSERT_TRUE(answer) << c.query;
        EXPECT_EQ(parseJson(answer->first.toUtf8()).at("target"), c.sent);
    }
}

TEST_F(HttpNodesTest, AnyStatusIsAnAnswerAndUnreachableFails) {
    // A 404 is still an answer, with its body and status recorded.
    auto missing = request("DELETE", server.url("/missing"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->first, "missing");
    EXPECT_EQ(missing->second, 404);
    // The redirect is followed, and the final echo shows a GET.
    auto got = request("GET", server.url("/redirect"));
    ASSERT_TRUE(got);
    EXPECT_EQ(parseJson(got->first.toUtf8()).at("method"), "GET");

    // A closed port and an ftp URL both fail the run, so nothing is recorded.
    EXPECT_FALSE(
        request("GET", "http://127.0.0.1:" + std::to_string(TestHttpServer::closedPort())));
    EXPECT_FALSE(request("GET", "ftp://127.0.0.1/file"));
}

// A program that gives no HTTP (or has not yet): the request fails its run and says why; the
// program goes on.
TEST_F(HttpNodesTest, WithoutHttpTheRequestFailsItsRunAndSaysWhy) {
    // Without a fetch the run fails, and its error is the last run's message.
    core.fetch = nullptr;
    EXPECT_FALSE(request("GET", server.url("/echo")));
    ASSERT_FALSE(core.runs().runs().empty());
    EXPECT_EQ(core.runs().runs().back()->error, "HTTP requests are not available here");

    core.fetch = host.fetch();
    EXPECT_TRUE(request("GET", server.url("/echo"))) << "the fetch is looked up per request";
}
