/*
 * Serves fixed test routes over HTTP/1.1 on the loopback, with an optional Routes callback
 * consulted before them. The constructor spawns acceptAll on an io_context run by one or more
 * threads; acceptAll spawns serve for each connection, and serve reads requests in a loop on that
 * kept-alive connection, counting each in seen and passing it to answer. answer builds the
 * response either from the callback's Reply or from the fixed table of targets, suspending on a
 * timer for delayed and slow answers instead of blocking its thread. Impl owns the context,
 * acceptor, counter and routes, which the coroutines reach by reference until the destructor stops
 * and joins.
 */
#include "TestHttpServer.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

namespace lattiscope::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

constexpr std::string_view kBytesTarget = "/bytes?n=";
constexpr uint64_t kBodyLimit = 16 << 20; // Beast's default of 1 MiB is too small for tests
constexpr auto kUntilDone = asio::as_tuple(asio::use_awaitable); // errors end a connection

// Repeated headers stay as separate pairs in arrival order, with names lower-cased.
TestHttpServer::Exchange exchangeOf(const Request& request) {
    TestHttpServer::Exchange exchange{
        std::string(request.method_string()), std::string(request.target()), request.body(), {}};
    for (const auto& field : request) {
        std::string name(field.name_string());
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        exchange.headers.emplace_back(name, std::string(field.value()));
    }
    return exchange;
}

// Headers become an array of [name, value] pairs rather than a JSON object, which keeps repeated
// names and their order.
std::string echo(const Request& request) {
    TestHttpServer::Exchange exchange = exchangeOf(request);
    json::array headers;
    for (const auto& [name, value] : exchange.headers)
        headers.push_back(json::array{json::string(name), json::string(value)});
    return json::serialize(json::object{{"method", exchange.method},
                                        {"target", exchange.target},
                                        {"headers", std::move(headers)},
                                        {"body", exchange.body}});
}

asio::awaitable<Response> answer(const Request& request, const TestHttpServer::Routes& routes) {
    Response response{http::status::ok, request.version()};
    // An empty Routes, or one that returns nullopt, falls through to the fixed targets below.
    if (auto reply = routes ? routes(exchangeOf(request)) : std::nullopt) {
        response.result(http::status(reply->status));
        // Content-Type is set before the reply's own headers, so a header of that name in the
        // Reply replaces it.
        response.set(http::field::content_type, reply->contentType);
        for (const auto& [name, value] : reply->headers)
            response.set(name, value);
        response.body() = std::move(reply->body);
        if (reply->delayMs > 0) {
            asio::steady_timer timer(co_await asio::this_coro::executor,
                                     std::chrono::milliseconds(reply->delayMs));
            co_await timer.async_wait(kUntilDone);
        }
        co_return response;
    }
    // Targets match exactly, except /echo, which may carry a query string, and /bytes, whose count
    // follows "?n=".
    std::string_view target = request.target();
    if (target == "/echo" || target.starts_with("/echo?")) {
        response.set(http::field::content_type, "application/json");
        response.body() = echo(request);
    } else if (target == "/redirect") {
        response.result(http::status::found);
        response.set(http::field::location, "/echo");
    } else if (target == "/slow") {
        asio::steady_timer timer(co_await asio::this_coro::executor,
                                 std::chrono::milliseconds(300));
        co_await timer.async_wait(kUntilDone);
        response.body() = "slow";
    } else if (target == "/headers") {
        response.insert(http::field::set_cookie, "a=1");
        response.insert(http::field::set_cookie, "b=2");
    } else if (target == "/latin1") {
        response.set("X-Name", "caf\xe9");
    } else if (target == "/raw") {
        response.body() = request.body();
    } else if (target.starts_with(kBytesTarget)) {
        std::string_view count = target.substr(kBytesTarget.size());
        size_t size = 0;
        // Only leading digits are read and a failed parse leaves size at 0, so "/bytes?n=12x"
        // gives 12 bytes and "/bytes?n=x" an empty body.
        std::from_chars(count.data(), count.data() + count.size(), size);
        response.body() = TestHttpServer::bytes(size);
    } else {
        response.result(http::status::not_found);
        response.body() = "missing";
    }
    co_return response;
}

asio::awaitable<void> serve(tcp::socket socket, std::atomic<int>& seen,
                            const TestHttpServer::Routes& routes) {
    boost::beast::flat_buffer buffer;
    for (;;) {
        // A fresh parser for each request, while the buffer lives across the loop so bytes read
        // past one request begin the next.
        http::request_parser<http::string_body> parser;
        parser.body_limit(kBodyLimit);
        auto [readError, read] = co_await http::async_read(socket, buffer, parser, kUntilDone);
        if (readError) co_return;
        // Counted once a whole request has been read, before it is answered.
        ++seen;
        Request request = parser.release();
        Response response = co_await answer(request, routes);
        // Follows the request: an HTTP/1.1 request stays open unless it asks to close, and a
        // closing reply ends this loop once written.
        response.keep_alive(request.keep_alive());
        // Sets Content-Length from the body, which lets a kept-alive client tell where this reply
        // ends.
        response.prepare_payload();
        auto [writeError, written] = co_await http::async_write(socket, response, kUntilDone);
        if (writeError || !response.keep_alive()) co_return;
    }
}

asio::awaitable<void> acceptAll(tcp::acceptor& acceptor, std::atomic<int>& seen,
                                const TestHttpServer::Routes& routes) {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(kUntilDone);
        if (error) co_return;
        // Spawned on the io_context's executor, so with several threads connections and the Routes
        // callback run concurrently, which is why seen is atomic.
        asio::co_spawn(acceptor.get_executor(), serve(std::move(socket), seen, routes),
                       asio::detached);
    }
}

// Port 0 lets the system pick a free port at bind time.
const tcp::endpoint kLoopbackAnyPort{asio::ip::make_address("127.0.0.1"), 0};

} // namespace

struct TestHttpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io, kLoopbackAnyPort};
    uint16_t port = acceptor.local_endpoint().port();
    std::atomic<int> seen{0};
    Routes routes;
    std::vector<std::thread> threads;
};

TestHttpServer::TestHttpServer(Routes routes, int threads) : impl_(std::make_unique<Impl>()) {
    impl_->routes = std::move(routes);
    asio::co_spawn(impl_->io, acceptAll(impl_->acceptor, impl_->seen, impl_->routes),
                   asio::detached);
    // At least one thread, even for a count of zero or less.
    for (int i = 0; i < std::max(threads, 1); ++i)
        impl_->threads.emplace_back([io = &impl_->io] { io->run(); });
}

TestHttpServer::~TestHttpServer() {
    impl_->io.stop();
    for (auto& thread : impl_->threads)
        thread.join();
}

std::string TestHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

int TestHttpServer::requestsSeen() const {
    return impl_->seen;
}

std::string TestHttpServer::bytes(size_t size) {
    std::string out(size, '\0');
    // 7 is odd, so every run of 256 consecutive bytes holds each byte value once; byte 37, for
    // instance, is 259 % 256 = 3.
    for (size_t i = 0; i < size; ++i)
        out[i] = char(i * 7 % 256);
    return out;
}

// The acceptor is closed when it leaves scope, so the port it was given has no listener once this
// returns.
uint16_t TestHttpServer::closedPort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, kLoopbackAnyPort);
    return acceptor.local_endpoint().port();
}

} // namespace lattiscope::testing
