/*
 * Runs the interface's fetch (fetchThroughHost) through an EmbeddedHost against a TestHttpServer.
 * It checks that bodies cross exactly, that HTTP error statuses come back as responses, and that
 * unreachable servers and aborted requests fail. A second test puts a HostServer with stub
 * fetch_exchange and fetch_read_body_chunk commands behind an InProcessTransport. Each stub
 * answers with a fixed record, and every malformed record must fail the fetch with one message.
 * finish runs each task to its result: a FetchResponse or an error string.
 */
#include "EventLoop.h"
#include "FinishTask.h"
#include "TestHttpServer.h"
#include "apps/common/EmbeddedHost.h"
#include "apps/common/InProcessTransport.h"
#include "core/services/Fetch.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace json = boost::json;

namespace {

// The test server's byte pattern of the given size, so a body sent to /raw can be compared with
// what comes back.
QByteArray binary(size_t size) {
    return QByteArray::fromStdString(TestHttpServer::bytes(size));
}

// The interface's fetch through the real host in this process, against a real server.
struct HostFetchTest : ::testing::Test {
    TestHttpServer web;
    EmbeddedHost host;

    std::variant<FetchResponse, QString> fetch(FetchRequest request) {
        // finish runs the task to completion, so each test reads its result synchronously.
        return finish(fetchThroughHost(host.bridge(), std::move(request)));
    }
};

} // namespace

TEST_F(HostFetchTest, BodiesCrossTheBridgeExactlyBothWays) {
    struct Case {
        const char* what;
        QByteArray body;
    } cases[] = {
        {"NULs and bytes that are no UTF-8", QByteArray("\0\xff\xfe\xc3(\0", 6)},
        {"empty", {}},
        {"over 64 KiB, read in a chunk", binary(64 * 1024 + 1)},
        {"several chunks", binary((2 << 20) + 5)},
    };
    // The large cases cross the 64 KiB inline bound: 64 KiB + 1 bytes takes one chunk, and (2 <<
    // 20) + 5 = 2 MiB + 5 bytes takes several.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = fetch(
            {.url = QString::fromStdString(web.url("/raw")), .method = "POST", .body = c.body});
        ASSERT_TRUE(std::holds_alternative<FetchResponse>(got))
            << std::get<QString>(got).toStdString();
        const FetchResponse& response = std::get<FetchResponse>(got);
        EXPECT_EQ(response.status, 200);
        // Uses == instead of EXPECT_EQ, so a mismatch prints only the body's size and not
        // megabytes of bytes.
        EXPECT_TRUE(response.body == c.body) << response.body.size() << " bytes";
    }
}

TEST_F(HostFetchTest, StatusesAreAnswersAndUnreachableServersFail) {
    auto missing = fetch({.url = QString::fromStdString(web.url("/missing"))});
    ASSERT_TRUE(std::holds_alternative<FetchResponse>(missing));
    EXPECT_EQ(std::get<FetchResponse>(missing).status, 404);
    EXPECT_EQ(std::get<FetchResponse>(missing).statusText, "Not Found");
    EXPECT_EQ(std::get<FetchResponse>(missing).text(), "missing");

    // closedPort is a port nothing accepts on. connectTimeoutMs bounds how long the attempt may
    // wait.
    auto refused = fetch({.url = QString("http://127.0.0.1:%1/").arg(TestHttpServer::closedPort()),
                          .connectTimeoutMs = 5000});
    ASSERT_TRUE(std::holds_alternative<QString>(refused));
    EXPECT_TRUE(std::get<QString>(refused).contains("Couldn't connect"))
        << std::get<QString>(refused).toStdString();
}

TEST_F(HostFetchTest, AnAbortedRequestIsNeverSent) {
    auto signal = std::make_shared<AbortSignal>();
    // The signal is aborted before fetch starts, so the fetch fails with "Request canceled" and
    // the server never sees a request.
    signal->abort();
    auto got = fetch({.url = QString::fromStdString(web.url("/raw")), .signal = signal});
    ASSERT_TRUE(std::holds_alternative<QString>(got));
    EXPECT_EQ(std::get<QString>(got), "Request canceled");
    EXPECT_EQ(web.requestsSeen(), 0);
}

// A host whose fetch commands answer with records of the wrong shape: the fetch fails with a
// clear message instead of crashing or inventing a response.
TEST(HostFetchAnswers, MalformedAnswersFailTheFetch) {
    // head has no closing brace, so each case appends its own ending: a body, a rid, or just "}".
    const char* head = R"({"status":200,"statusText":"OK","headers":[],"url":"http://x/")";
    struct Case {
        std::string answer, chunk;
    } cases[] = {
        {"[]", ""},
        {R"({"status":"200","statusText":"OK","headers":[],"url":"","body":""})", ""},
        {R"({"status":70000,"statusText":"OK","headers":[],"url":"","body":""})", ""},
        {R"({"status":200,"statusText":"OK","headers":[["a"]],"url":"","body":""})", ""},
        {head + std::string(R"(,"body":"not*base64"})"), ""},
        {head + std::string(R"(,"body":"YQ"})"), ""}, // unpadded
        {head + std::string("}"), ""},                // neither body nor id
        {head + std::string(R"(,"rid":"7"})"), ""},
        {head + std::string(R"(,"rid":-7})"), ""},
        {head + std::string(R"(,"rid":7})"), R"({"data":"YQ==","last":"yes"})"},
        {head + std::string(R"(,"rid":7})"), R"({"data":7,"last":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer + " " + c.chunk);
        // Each case gets its own runtime and server, so each case's two commands answer with that
        // case's own records.
        host::Runtime runtime{1};
        host::HostServer server{runtime};
        auto answering = [](std::string answer) {
            return [answer](const json::object&, host::Reply reply) {
                reply.resolve(json::parse(answer));
            };
        };
        server.addCommand("fetch_exchange", {}, answering(c.answer));
        server.addCommand("fetch_read_body_chunk", {}, answering(c.chunk));
        {
            InProcessTransport transport(server);
            auto got = finish(fetchThroughHost(transport.client(), {.url = "http://x/"}));
            ASSERT_TRUE(std::holds_alternative<QString>(got));
            EXPECT_EQ(std::get<QString>(got),
                      "the host answered the fetch with a malformed record");
        }
        // The runtime is stopped only after the transport's block has closed.
        runtime.stop();
    }
}
