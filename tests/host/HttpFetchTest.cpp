/*
 * Exercises the fetch commands that registerHttpFetch adds to a HostServer, calling them through
 * server.invoke as the interface would. fetch validates a request and answers with an id.
 * fetch_send sends it and answers with status, headers and url. fetch_read_body returns the body
 * as byte values, and fetch_cancel drops the id. fetch_exchange does all of this in one command
 * with Base64 bodies: inline up to 64 KiB, otherwise read by fetch_read_body_chunk under the rid
 * it returns. Requests go to a TestHttpServer, to data URLs, or to local servers that stream
 * without end or go silent.
 */
#include "host/HttpFetch.h"

#include "EventLoop.h"
#include "TestHttpServer.h"
#include "host/HostServer.h"
#include "host/Runtime.h"
#include "host/TextCodecs.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace lattiscope;
using lattiscope::testing::TestHttpServer;
using lattiscope::testing::waitFor;
namespace asio = boost::asio;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using host::Json;

namespace {

// ok tells whether the command resolved. value holds the result or, on a rejection, the error
// value.
struct Answer {
    bool ok = false;
    Json value;
};

// A fetch as the interface asks for it; nulls leave the host's defaults.
struct FetchArgs {
    std::string method = "GET";
    std::string url;
    json::array headers = {};
    Json data = nullptr;
    Json connectTimeout = nullptr;
    Json maxRedirections = nullptr;
    Json stallTimeout = nullptr;

    Json toJson() const {
        return json::object{{"method", method},
                            {"url", url},
                            {"headers", headers},
                            {"data", data},
                            {"connectTimeout", connectTimeout},
                            {"maxRedirections", maxRedirections},
                            {"stallTimeout", stallTimeout}};
    }
};

// fetch_send's answer (or fetch's, when that failed) and the body read after it.
struct Fetched {
    Answer sent;
    std::string body;
};

Json ridArgs(const Json& rid) {
    return json::object{{"rid", rid}};
}

// Each char becomes its unsigned value from 0 to 255, so "\xff" is sent as 255 and not -1.
Json bytes(std::string_view text) {
    json::array out;
    for (char c : text)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

// The inverse of bytes: each value from 0 to 255 becomes one char.
std::string text(const Json& byteValues) {
    std::string out;
    for (const auto& b : byteValues.as_array())
        out += char(b.to_number<unsigned char>());
    return out;
}

// Every value of the header in a [[name, value], ...] list, in order.
std::vector<std::string> valuesOf(const Json& headers, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& pair : headers.as_array())
        if (pair.at(0).as_string() == name) values.emplace_back(pair.at(1).as_string());
    return values;
}

// Gives "(no error)" when the call succeeded or the error is not a string, so a comparison with an
// expected message fails visibly.
std::string errorOf(const Answer& answer) {
    return answer.ok || !answer.value.is_string() ? "(no error)"
                                                  : std::string(answer.value.get_string());
}

struct HttpFetchTest : ::testing::Test {
    TestHttpServer web;
    // One runtime thread: a send that waited for the network would hold up every command.
    host::Runtime runtime{1};
    host::HostServer server{runtime};
    // The handle keeps the fetch service alive. Resetting it makes later and in-flight sends fail
    // with "the fetch service has stopped".
    std::shared_ptr<void> fetch = host::registerHttpFetch(server);

    ~HttpFetchTest() override {
        // Stopping the runtime first ends its thread before the fetch handle is released.
        runtime.stop();
        fetch.reset();
    }

    std::future<Answer> start(const std::string& command, Json args) {
        // The promise is shared so the copied callback can fulfil it. The future lets call wait
        // with a timeout.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        server.invoke(command, std::move(args), [promise](bool ok, Json value) {
            promise->set_value({ok, std::move(value)});
        });
        return answer;
    }

    Answer call(const std::string& command, Json args) {
        auto answer = start(command, std::move(args));
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << command << " never answered";
            // After a timeout the default Answer has ok false and a null value, so errorOf reads
            // "(no error)".
            return {};
        }
        return answer.get();
    }

    // Three commands in order, under the id that fetch returned. The first failure is returned as
    // sent with an empty body, so callers read every failure from one place.
    Fetched roundTrip(const FetchArgs& args) {
        Answer rid = call("fetch", args.toJson());
        if (!rid.ok) return {rid, {}};
        Answer sent = call("fetch_send", ridArgs(rid.value));
        if (!sent.ok) return {sent, {}};
        Answer body = call("fetch_read_body", ridArgs(rid.value));
        EXPECT_TRUE(body.ok) << errorOf(body);
        return {sent, body.ok ? text(body.value) : ""};
    }

    // fetch_exchange's answer and the body it carried, whole, or read chunk by chunk under
    // the id it gave; `chunks` counts those reads.
    struct Exchanged {
        Answer answer;
        std::string body = {};
        int chunks = 0;
    };
    Exchanged exchange(const FetchArgs& args, Json body) {
        Json record = args.toJson();
        // fetch_exchange takes its request body as Base64 under "body", not as byte values under
        // "data".
        record.as_object().erase("data");
        record.as_object()["body"] = std::move(body);
        Exchanged out{call("fetch_exchange", std::move(record))};
        if (!out.answer.ok) return out;
        const json::object& answer = out.answer.value.as_object();
        // An inline body means there is no rid and there are no chunk reads, so chunks stays 0.
        if (const Json* inlined = answer.if_contains("body"))
            return {out.answer, decoded(*inlined)};
        // At most 100 reads, so a service that never sends last cannot hang the test.
        for (bool last = false; !last && out.chunks < 100; ++out.chunks) {
            Answer chunk = call("fetch_read_body_chunk", ridArgs(answer.at("rid")));
            if (!chunk.ok) {
                ADD_FAILURE() << errorOf(chunk);
                break;
            }
            out.body += decoded(chunk.value.at("data"));
            last = chunk.value.at("last").as_bool();
        }
        return out;
    }

    static std::string decoded(const Json& base64) {
        // Decoding requires padding, so an unpadded or otherwise bad chunk fails the EXPECT and
        // decodes as empty.
        auto bytes = host::base64Decoded(base64.as_string(), host::Base64Padding::Required);
        EXPECT_TRUE(bytes) << base64;
        return bytes.value_or("");
    }

    // The request as the test server received it.
    Json echoed(const FetchArgs& args) {
        Fetched fetched = roundTrip(args);
        EXPECT_TRUE(fetched.sent.ok) << errorOf(fetched.sent);
        // When the send failed this returns an empty object, and the caller's ASSERT on "headers"
        // stops that case.
        return fetched.sent.ok ? json::parse(fetched.body) : Json(json::object{});
    }
};

} // namespace

TEST_F(HttpFetchTest, DataUrlsAnswerWithoutTheNetwork) {
    struct Case {
        const char* url;
        const char* contentType;
        std::string body;
    } cases[] = {
        {"data:text/plain,hi", "text/plain", "hi"},
        {"data:,a%20b", "text/plain;charset=US-ASCII", "a b"},
        {"data:;charset=utf-8,x", "text/plain;charset=utf-8", "x"},
        {"data:text/html;charset=utf-8;base64,PGI+#top", "text/html;charset=utf-8", "<b>"},
        {"data:;base64,AAH/", "text/plain;charset=US-ASCII", std::string("\0\1\xff", 3)},
        {"data:;base64,aA==", "text/plain;charset=US-ASCII", "h"}, // two padding characters
        {"data:text/plain;BASE64,aG%20k", "text/plain", "hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Fetched fetched = roundTrip({.url = c.url});
        ASSERT_TRUE(fetched.sent.ok) << errorOf(fetched.sent);
        const Json& response = fetched.sent.value;
        EXPECT_EQ(response.at("status"), 200);
        EXPECT_EQ(response.at("statusText"), "OK");
        EXPECT_EQ(response.at("headers"),
                  (json::array{json::array{"content-type", c.contentType}}));
        EXPECT_EQ(response.at("url"), "http://localhost/");
        EXPECT_EQ(fetched.body, c.body);
    }
    // None of the data URLs reached the test server.
    EXPECT_EQ(web.requestsSeen(), 0);
}

TEST_F(HttpFetchTest, BadRequestsAreRejectedBeforeAnythingIsSent) {
    struct Case {
        const char* method;
        std::string url;
        json::array headers;
        const char* error;
    } cases[] = {
        {"GE T", web.url("/echo"), {}, "invalid HTTP method"},
        {"", web.url("/echo"), {}, "invalid HTTP method"},
        {"GET", web.url("/echo"), {json::array{"bad name", "x"}}, "invalid HTTP header name"},
        {"GET",
         web.url("/echo"),
         {json::array{"x-a", "line\nbreak"}},
         "failed to parse header value"},
        {"GET", web.url("/echo"), {json::array{"x-a", "del\x7f"}}, "failed to parse header value"},
        {"GET", "ftp://127.0.0.1/file", {}, "scheme ftp not supported"},
        {"GET", "/echo", {}, "relative URL without a base"},
        {"GET", "data:text/plain", {}, "failed to process data url"},
        {"GET", "data:;base64,a", {}, "failed to decode data url into bytes"},
        {"GET", "data:;base64,*AAA", {}, "failed to decode data url into bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.method);
        Answer answer = call("fetch", FetchArgs{c.method, c.url, c.headers}.toJson());
        EXPECT_EQ(errorOf(answer), c.error);
    }
    EXPECT_EQ(web.requestsSeen(), 0);
}

TEST_F(HttpFetchTest, RequestsCarryTheHeadersTheCallerMeant) {
    // The host and port of the test server, which is what the Host header must carry whatever the
    // caller set.
    std::string host = web.url("").substr(std::string_view("http://").size());
    std::string large((1 << 20) + 1, 'x'); // big enough for libcurl to want "100-continue"
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* method;
        json::array headers;
        Json data;
        Pairs sent;                       // each name is sent once, with this value
        std::vector<std::string> missing; // names not sent at all
        std::string body;
    } cases[] = {
        {"GET", {}, nullptr, {{"user-agent", "lattiscope/0.1"}}, {"content-length"}, ""},
        {"POST", {}, nullptr, {{"content-length", "0"}}, {}, ""},
        {"PUT", {}, nullptr, {{"content-length", "0"}}, {}, ""},
        {"POST",
         {json::array{"Host", "elsewhere.test"}, json::array{"Content-Length", "99"}},
         bytes("abc"),
         {{"host", host}, {"content-length", "3"}},
         {"content-type"},
         "abc"},
        {"PUT",
         {},
         bytes(large),
         {{"content-length", std::to_string(large.size())}},
         {"expect"},
         large},
        {"patch",
         {json::array{"user-agent", "mine"}, json::array{"x-a", "1"}, json::array{"x-a", "2"},
          json::array{"content-type", "text/plain"}},
         bytes("x"),
         {{"user-agent", "mine"}, {"x-a", "2"}, {"content-type", "text/plain"}},
         {},
         "x"},
        {"GET",
         {json::array{"range", "bytes=0-1"}, json::array{"x-empty", ""}},
         nullptr,
         {{"range", "bytes=0-1"}, {"accept-encoding", "identity"}, {"x-empty", ""}},
         {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + (" " + json::serialize(c.headers)));
        Json request = echoed({.method = c.method,
                               .url = web.url("/echo"),
                               .headers = c.headers,
                               .data = c.data,
                               .connectTimeout = 5000});
        ASSERT_TRUE(request.is_object() && request.as_object().contains("headers"));
        // The method is sent as the caller spelled it, so "patch" stays lowercase.
        EXPECT_EQ(request.at("method"), c.method);
        EXPECT_EQ(request.at("body").as_string(), c.body);
        for (const auto& [name, value] : c.sent)
            EXPECT_EQ(valuesOf(request.at("headers"), name), std::vector<std::string>{value})
                << name;
        for (const auto& name : c.missing)
            EXPECT_TRUE(valuesOf(request.at("headers"), name).empty()) << name;
    }
}

TEST_F(HttpFetchTest, RedirectsAreFollowedUpToTheLimit) {
    struct Case {
        Json maxRedirections;
        int status;
        const char* finalPath;
        std::vector<std::string> location;
    } cases[] = {
        {nullptr, 200, "/echo", {}},
        {0, 302, "/redirect", {"/echo"}},
        {1, 200, "/echo", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::serialize(c.maxRedirections));
        Fetched fetched =
            roundTrip({.url = web.url("/redirect"), .maxRedirections = c.maxRedirections});
        ASSERT_TRUE(fetched.sent.ok) << errorOf(fetched.sent);
        EXPECT_EQ(fetched.sent.value.at("status"), c.status);
        // url is the final address after any redirects.
        EXPECT_EQ(fetched.sent.value.at("url").as_string(), web.url(c.finalPath));
        EXPECT_EQ(valuesOf(fetched.sent.value.at("headers"), "location"), c.location);
    }
}

TEST_F(HttpFetchTest, ResponsesComeBackAsTheServerSentThem) {
    struct Case {
        const char* path;
        int status;
        const char* statusText;
        std::vector<std::string> cookies;
        const char* body;
    } cases[] = {
        {"/missing", 404, "Not Found", {}, "missing"},
        {"/headers", 200, "OK", {"a=1", "b=2"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Fetched fetched = roundTrip({.url = web.url(c.path)});
        ASSERT_TRUE(fetched.sent.ok) << errorOf(fetched.sent);
        const Json& response = fetched.sent.value;
        EXPECT_EQ(response.at("status"), c.status);
        EXPECT_EQ(response.at("statusText"), c.statusText);
        EXPECT_EQ(valuesOf(response.at("headers"), "set-cookie"), c.cookies);
        // content-length matches the body the test expects, for example 7 for "missing".
        EXPECT_EQ(valuesOf(response.at("headers"), "content-length"),
                  std::vector<std::string>{std::to_string(std::string_view(c.body).size())});
        // No response header name may contain an uppercase letter.
        for (const auto& pair : response.at("headers").as_array()) {
            std::string name(pair.at(0).as_string());
            EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
        }
        EXPECT_EQ(fetched.body, c.body);
    }
}

TEST_F(HttpFetchTest, FailedSendsRejectWithTheReason) {
    struct Case {
        std::string url;
        const char* error; // part of the message
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(TestHttpServer::closedPort()) + "/",
         "127.0.0.1 cannot be reached: nothing accepts the connection"},
        {web.url("/latin1"), "the value of response header x-name is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Fetched fetched = roundTrip({.url = c.url, .connectTimeout = 5000});
        // Only part of the message is matched, since the rest may carry more detail.
        EXPECT_NE(errorOf(fetched.sent).find(c.error), std::string::npos) << errorOf(fetched.sent);
    }
}

TEST_F(HttpFetchTest, CanceledRequestsAreNeverSent) {
    Answer rid = call("fetch", FetchArgs{.url = web.url("/echo")}.toJson());
    ASSERT_TRUE(rid.ok) << errorOf(rid);
    Answer canceled = call("fetch_cancel", ridArgs(rid.value));
    // A successful cancel answers null.
    EXPECT_TRUE(canceled.ok && canceled.value.is_null());
    EXPECT_EQ(errorOf(call("fetch_send", ridArgs(rid.value))), "Request canceled");
    EXPECT_EQ(web.requestsSeen(), 0);
    // The cancel removed the id, so a second cancel fails. The message shows the id serialized as
    // JSON.
    EXPECT_EQ(errorOf(call("fetch_cancel", ridArgs(rid.value))),
              "invalid request id: " + json::serialize(rid.value));
}

TEST_F(HttpFetchTest, EachIdIsSentAndReadOnce) {
    Answer first = call("fetch", FetchArgs{.url = "data:,x"}.toJson());
    Answer second = call("fetch", FetchArgs{.url = "data:,y"}.toJson());
    // Ids start at 0 and count up with each fetch.
    EXPECT_EQ(first.value, 0);
    EXPECT_EQ(second.value, 1);
    ASSERT_TRUE(call("fetch_send", ridArgs(0)).ok);
    EXPECT_EQ(text(call("fetch_read_body", ridArgs(0)).value), "x");
    // After its body was read, id 0 is gone for all three commands. Id 7 was never issued, and
    // both give the same message.
    for (const char* command : {"fetch_send", "fetch_read_body", "fetch_cancel"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(errorOf(call(command, ridArgs(0))), "invalid request id: 0");
        EXPECT_EQ(errorOf(call(command, ridArgs(7))), "invalid request id: 7");
    }
}

TEST_F(HttpFetchTest, RequestsInFlightCompleteIndependently) {
    Answer slow = call("fetch", FetchArgs{.url = web.url("/slow")}.toJson());
    Answer fast = call("fetch", FetchArgs{.url = web.url("/echo")}.toJson());
    // Shared, as the last answer may still be inside its callback when the test moves on.
    struct Finished {
        std::mutex mutex;
        std::vector<std::string> order;
        std::promise<void> both;
    };
    auto finished = std::make_shared<Finished>();
    auto both = finished->both.get_future();
    for (auto [rid, name] : {std::pair{slow.value, "slow"}, std::pair{fast.value, "fast"}})
        server.invoke("fetch_send", ridArgs(rid), [finished, name](bool ok, Json value) {
            EXPECT_TRUE(ok) << json::serialize(value);
            std::lock_guard lock(finished->mutex);
            finished->order.push_back(name);
            if (finished->order.size() == 2) finished->both.set_value();
        });
    ASSERT_EQ(both.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::lock_guard lock(finished->mutex);
    // The fast request finishes first although it was sent second, so one slow send does not hold
    // up the other.
    EXPECT_EQ(finished->order, (std::vector<std::string>{"fast", "slow"}));
}

TEST_F(HttpFetchTest, DroppingTheHandleFailsTransfersInFlight) {
    Answer rid = call("fetch", FetchArgs{.url = web.url("/slow")}.toJson());
    auto sent = start("fetch_send", ridArgs(rid.value));
    // Waits until the server has received the slow request, so the transfer is surely in flight
    // when the handle is dropped.
    ASSERT_TRUE(waitFor([&] { return web.requestsSeen() == 1; }));
    fetch.reset();
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(errorOf(sent.get()), "the fetch service has stopped");
    // After the reset, a new fetch fails the same way.
    EXPECT_EQ(errorOf(roundTrip({.url = web.url("/echo")}).sent), "the fetch service has stopped");
}

TEST_F(HttpFetchTest, ExchangesAnswerInOneCommandWithBodiesAsBase64) {
    // A body of exactly kInline bytes still comes inline, while kInline + 1 bytes needs one chunk
    // read. 2 << 20 | 5 is 2 MiB + 5 bytes, read as 1 MiB, 1 MiB and 5 bytes: three chunks.
    constexpr size_t kInline = 64 * 1024;
    struct Case {
        const char* what;
        const char* method;
        std::string path;
        std::optional<std::string> sent; // the request body, if any
        int status;
        std::string body;
        int chunks; // reads after the answer: 0 when the body came inline
    } cases[] = {
        {"small binary body both ways", "POST", "/raw", TestHttpServer::bytes(600), 200,
         TestHttpServer::bytes(600), 0},
        {"invalid UTF-8 and NULs", "PUT", "/raw", std::string("\0\xff\xfe\xc3(\0", 6), 200,
         std::string("\0\xff\xfe\xc3(\0", 6), 0},
        {"no body", "GET", "/headers", std::nullopt, 200, "", 0},
        {"error status", "GET", "/missing", std::nullopt, 404, "missing", 0},
        {"64 KiB still inline", "GET", "/bytes?n=" + std::to_string(kInline), std::nullopt, 200,
         TestHttpServer::bytes(kInline), 0},
        {"larger bodies are read in chunks", "POST", "/raw", TestHttpServer::bytes(kInline + 1),
         200, TestHttpServer::bytes(kInline + 1), 1},
        {"one chunk per MiB", "GET", "/bytes?n=" + std::to_string(2 << 20 | 5), std::nullopt, 200,
         TestHttpServer::bytes(2 << 20 | 5), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The request body goes as Base64, or as null when there is none.
        Json sent = c.sent ? Json(host::base64Encoded(*c.sent)) : Json(nullptr);
        Exchanged got = exchange({.method = c.method, .url = web.url(c.path)}, sent);
        ASSERT_TRUE(got.answer.ok) << errorOf(got.answer);
        const json::object& answer = got.answer.value.as_object();
        EXPECT_EQ(answer.at("status"), c.status);
        EXPECT_EQ(answer.at("url").as_string(), web.url(c.path));
        EXPECT_EQ(valuesOf(answer.at("headers"), "content-length"),
                  std::vector<std::string>{std::to_string(c.body.size())});
        // A rid appears only when the body did not come inline.
        EXPECT_EQ(answer.contains("rid"), c.chunks > 0);
        EXPECT_TRUE(got.body == c.body) << got.body.size() << " bytes";
        EXPECT_EQ(got.chunks, c.chunks);
    }
}

TEST_F(HttpFetchTest, ExchangesThatCannotBeMadeFailWithTheReason) {
    std::string refused = "http://127.0.0.1:" + std::to_string(TestHttpServer::closedPort()) + "/";
    struct Case {
        const char* method;
        std::string url;
        Json body;
        const char* error; // part of the message
    } cases[] = {
        {"GET", refused, nullptr, "Couldn't connect to server"},
        {"POST", web.url("/raw"), "not*base64", "the request body is not valid Base64"},
        {"POST", web.url("/raw"), "YQ", "the request body is not valid Base64"}, // unpadded
        {"GE T", web.url("/raw"), nullptr, "invalid HTTP method"},
        {"GET", web.url("/latin1"), nullptr, "the value of response header x-name is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.method);
        Exchanged got =
            exchange({.method = c.method, .url = c.url, .connectTimeout = 5000}, c.body);
        EXPECT_FALSE(got.answer.ok);
        EXPECT_NE(errorOf(got.answer).find(c.error), std::string::npos) << errorOf(got.answer);
    }
    // The refused address never connects, and the bad Base64 and bad method are rejected before
    // sending. Only /latin1 reached the server.
    EXPECT_EQ(web.requestsSeen(), 1); // only /latin1 was sent

    // A data URL works through fetch_exchange without the network, and its 3 bytes come back
    // inline.
    Exchanged data = exchange({.url = "data:;base64,AAH/"}, nullptr);
    EXPECT_EQ(data.body, std::string("\0\1\xff", 3));
    // Id 99 was never issued.
    EXPECT_EQ(errorOf(call("fetch_read_body_chunk", ridArgs(99))), "invalid request id: 99");
}

namespace {

// A server on 127.0.0.1 whose answer never ends, like a radio stream: it writes until the
// client goes away. Serves one connection per head it is given, in order.
class EndlessServer {
public:
    // Port 0 lets the system choose a free port, which url reads back from the acceptor.
    explicit EndlessServer(std::vector<std::string> heads)
        : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}),
          thread_([this, heads = std::move(heads)] {
              // A 1 MiB block is written again and again until a write fails, which happens once
              // the client has gone.
              const std::string block(1 << 20, 'x');
              for (const auto& head : heads) {
                  tcp::socket socket(io_);
                  boost::system::error_code error;
                  acceptor_.accept(socket, error);
                  // accept fails once the destructor has shut the acceptor down, ending the thread
                  // even if some heads were never served.
                  if (error) return; // stopped before anyone came
                  std::string request;
                  // Reads the request head up to its blank line before answering. Anything after
                  // that is ignored.
                  asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", error);
                  asio::write(socket, asio::buffer(head), error);
                  while (!error)
                      asio::write(socket, asio::buffer(block), error);
              }
          }) {}
    ~EndlessServer() {
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR); // wakes an accept nobody answers
        thread_.join();
    }

    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
    }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    // thread_ is declared last, so it starts only after io_ and acceptor_ have been built, since
    // members are initialised in declaration order.
    std::thread thread_;
};

} // namespace

TEST_F(HttpFetchTest, AnswersLargerThanTheLimitFailInsteadOfFillingMemory) {
    // The first head gives no length and its body ends only on close. The second announces 100
    // MiB. Both go past the 64 MiB limit.
    const std::vector<std::string> heads = {
        "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n", // announces 100 MiB
    };
    EndlessServer radio(heads);
    for (const auto& head : heads) {
        SCOPED_TRACE(head);
        Exchanged got = exchange({.url = radio.url()}, nullptr);
        // The exchange fails with the limit's message instead of buffering the whole answer.
        EXPECT_EQ(errorOf(got.answer), "The answer from 127.0.0.1 is larger than 64 MiB");
    }
}

namespace {

// A server on 127.0.0.1 that takes one request and then says nothing more: after its head
// when given one, else not a byte, as a peer behind a link gone half-open.
class StallingServer {
public:
    explicit StallingServer(std::string head)
        : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}), thread_([this, head] {
              tcp::socket socket(io_);
              boost::system::error_code error;
              acceptor_.accept(socket, error);
              if (error) return;
              std::string request;
              asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", error);
              asio::write(socket, asio::buffer(head), error);
              // Holds the connection open until the destructor sets stopping_, so the client sees
              // silence and never a close.
              std::unique_lock lock(mutex_);
              stopped_.wait(lock, [this] { return stopping_; });
          }) {}
    ~StallingServer() {
        {
            std::lock_guard lock(mutex_);
            // stopping_ is set under the mutex before notify, so the waiting predicate reads the
            // new value.
            stopping_ = true;
        }
        stopped_.notify_all();
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        thread_.join();
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
    }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    // thread_ comes after mutex_, stopped_ and stopping_, so all of them exist by the time the
    // thread starts.
    std::thread thread_;
};

} // namespace

// A request to a server that stops answering fails once nothing moved for its stall time,
// instead of holding whoever waits for it (a shared token refresh, every node behind it).
TEST_F(HttpFetchTest, ARequestToAServerThatStopsAnsweringFailsInBoundedTime) {
    // The first head makes the server accept and never answer. The second announces 100 bytes but
    // sends only part of the body.
    for (const std::string head :
         {"", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf of the body"}) {
        SCOPED_TRACE(head.empty() ? "accepts and never answers" : "stalls in the body");
        StallingServer silent(head);
        // A stall time of 1000 ms: the exchange fails once a second has passed with no data
        // moving.
        Exchanged got = exchange({.url = silent.url(), .stallTimeout = 1000}, nullptr);
        EXPECT_FALSE(got.answer.ok);
        EXPECT_NE(errorOf(got.answer).find("127.0.0.1 did not answer in time"), std::string::npos)
            << errorOf(got.answer);
    }
}
