/*
 * Runs an HTTP/1.1 server on the loopback whose every answer comes from a script, on one thread of
 * its own running an Asio io_context. The constructor binds the acceptor to port 0 so the system
 * picks a free port, then spawns acceptAll, which spawns one serve coroutine per connection. Each
 * connection carries at most one request: serve parses it and records it under the mutex through
 * answer, which also hands the script its index. It then writes a chunked reply or stalls, and
 * closes. requests() copies the record under the same mutex, so tests may read it while the thread
 * serves.
 */
#include "ScriptedHttpServer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <thread>

namespace lattiscope::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// as_tuple hands a failure back as an error_code instead of throwing it, so each await below
// checks that code and returns from its coroutine.
constexpr auto kUntilDone = asio::as_tuple(asio::use_awaitable); // errors end a connection

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Chunk sizes are written in hexadecimal, so a 300-byte piece gets the size line "12c".
std::string hex(size_t n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%zx", n);
    return buffer;
}

} // namespace

std::string ScriptedHttpServer::Request::header(const std::string& name) const {
    for (const auto& [n, value] : headers)
        if (n == name) return value;
    return {};
}

struct ScriptedHttpServer::Impl {
    Script script;
    asio::io_context io;
    tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
    uint16_t port = acceptor.local_endpoint().port();
    mutable std::mutex mutex;
    std::vector<Request> requests;
    std::thread thread;

    // Indexes count from zero: the first request sees 0 because the size is read before the push.
    // The lock is released before the script runs, so a script may itself call requests() without
    // deadlocking on the mutex.
    Reply answer(Request request) {
        int index;
        {
            std::lock_guard lock(mutex);
            index = int(requests.size());
            requests.push_back(request);
        }
        return script(request, index);
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        socket.set_option(tcp::no_delay(true));
        boost::beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        // Bodies up to 16 MiB are accepted; a larger one fails the read and the connection is
        // dropped unanswered.
        parser.body_limit(16 << 20);
        auto [readError, read] = co_await http::async_read(socket, buffer, parser, kUntilDone);
        if (readError) co_return;
        const auto& message = parser.get();
        Request request{std::string(message.method_string()),
                        std::string(message.target()),
                        message.body(),
                        {}};
        // Names are lower-cased so that Request::header finds them with a plain comparison.
        for (const auto& field : message)
            request.headers.emplace_back(lowerCase(std::string(field.name_string())),
                                         std::string(field.value()));
        Reply reply = answer(std::move(request));
        if (reply.end == End::Stall) {
            // Silent until the client gives up, which ends the read with an error.
            char byte;
            co_await socket.async_read_some(asio::buffer(&byte, 1), kUntilDone);
            co_return;
        }

        // Only the status code comes from the script; the reason phrase is always the same.
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        // These follow the script's own headers, so every reply is chunked and ends its
        // connection.
        head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        auto [headError, headWritten] =
            co_await asio::async_write(socket, asio::buffer(head), kUntilDone);
        if (headError) co_return;
        for (const std::string& piece : reply.pieces) {
            if (piece.empty()) continue; // an empty chunk would end the body
            // A piece "hello" goes out as "5\r\nhello\r\n".
            std::string chunk = hex(piece.size()) + "\r\n" + piece + "\r\n";
            auto [error, written] =
                co_await asio::async_write(socket, asio::buffer(chunk), kUntilDone);
            if (error) co_return;
        }
        // CutShort skips the terminating zero-size chunk, so the close that follows leaves the
        // client with a body that never finished.
        if (reply.end == End::Complete) {
            std::string last = "0\r\n\r\n";
            co_await asio::async_write(socket, asio::buffer(last), kUntilDone);
        }
        // Errors are ignored here because the peer may already have gone.
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    asio::awaitable<void> acceptAll() {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(kUntilDone);
            if (error) co_return;
            // Detached on the same context, so connections interleave on the one thread while
            // accepting goes on.
            asio::co_spawn(io, serve(std::move(socket)), asio::detached);
        }
    }
};

ScriptedHttpServer::ScriptedHttpServer(Script script) : impl_(std::make_shared<Impl>()) {
    impl_->script = std::move(script);
    asio::co_spawn(impl_->io, impl_->acceptAll(), asio::detached);
    // The thread's lambda holds its own reference to Impl.
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    // Stopping the context makes run() return on the server thread, abandoning stalled, waiting
    // and accepting coroutines, so the join can finish.
    impl_->io.stop();
    impl_->thread.join();
}

std::string ScriptedHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<ScriptedHttpServer::Request> ScriptedHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

} // namespace lattiscope::testing
