/*
 * Runs a WebSocket server for tests on a background thread whose io_context serves every
 * connection as a coroutine. The accept loop spawns one serve coroutine per socket; it reads the
 * HTTP upgrade, completes the handshake and then reads texts until the link ends. Replies are
 * queued on the Connection and written by a single drain coroutine at a time. Connection state,
 * the open list and the connection counter belong to the server's thread, so public methods reach
 * them through onServerThread. The records a test reads (texts, upgrade targets, close codes) are
 * guarded by one mutex.
 */
#include "TestWebSocketServer.h"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <fcntl.h>
#include <future>
#include <list>
#include <mutex>
#include <thread>

namespace lattiscope::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Socket = websocket::stream<tcp::socket>;

// One client's connection: texts wait in its outbox and go out one at a time, since a
// WebSocket stream takes one write at a time; a requested close goes after them.
struct Connection {
    Connection(tcp::socket socket, int id) : socket(std::move(socket)), id(id) {}
    Socket socket;
    int id;
    // Texts queued by send; drain pops them front first, so each connection's replies keep their
    // order.
    std::deque<std::string> outbox;
    // Only the latest requested close is kept; drain sends it after the outbox empties.
    std::optional<websocket::close_reason> closing;
    // True while a drain coroutine runs, so send never starts a second concurrent writer.
    bool writing = false;
};

namespace {
// as_tuple hands the error back as the first tuple element instead of throwing, so each await
// below checks it and returns.
constexpr auto kUntilDone = asio::as_tuple(asio::use_awaitable); // errors end a connection

// Whether a Sec-WebSocket-Protocol header offers the protocol among its comma-separated list.
bool offers(std::string_view header, const std::string& protocol) {
    // Splits on commas and trims only spaces, then matches exactly: for "chat, json" and "json",
    // the second piece " json" trims to "json" and matches. An empty header gives false.
    while (!header.empty()) {
        size_t comma = header.find(',');
        std::string_view one = header.substr(0, comma);
        while (!one.empty() && one.front() == ' ')
            one.remove_prefix(1);
        while (!one.empty() && one.back() == ' ')
            one.remove_suffix(1);
        if (one == protocol) return true;
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return false;
}
} // namespace

struct TestWebSocketServer::Impl {
    explicit Impl(Options options)
        : options(std::move(options)),
          acceptor(io, {asio::ip::make_address("127.0.0.1"), this->options.port}),
          port(acceptor.local_endpoint().port()) {
        // A program the test starts does not inherit the port: once the server goes, the
        // port is free for a server coming back where it was.
        ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
    }

    // Declared before acceptor, so the constructor can read this->options.port; the parameter has
    // already been moved from.
    Options options;
    asio::io_context io;
    tcp::acceptor acceptor;
    // Taken from the bound endpoint, so asking for port 0 reports the port the system actually
    // picked.
    uint16_t port;
    // Atomic because connectionsAccepted reads it from the test's thread without the mutex.
    std::atomic<int> accepted{0};
    int connections = 0; // numbers the connections, on the server's thread
    // Touched on the server's thread only.
    std::list<std::shared_ptr<Connection>> open;
    mutable std::mutex mutex;
    std::vector<std::string> received;
    std::vector<std::string> targets; // of the upgrade requests
    std::vector<int> goodbyes;        // how clients ended their connections
    std::thread thread;

    // Runs only on the server's thread. When a drain is already running, it needs no new drain,
    // because that loop picks up texts appended to the outbox.
    void send(const std::shared_ptr<Connection>& connection, Reply reply) {
        for (auto& text : reply.texts)
            connection->outbox.push_back(std::move(text));
        if (reply.closeCode)
            connection->closing =
                websocket::close_reason(websocket::close_code(*reply.closeCode), reply.closeReason);
        if (!connection->writing && (!connection->outbox.empty() || connection->closing))
            asio::co_spawn(io, drain(connection), asio::detached);
    }

    // Takes the shared_ptr by value, so the Connection outlives serve while writes are pending.
    asio::awaitable<void> drain(std::shared_ptr<Connection> connection) {
        connection->writing = true;
        while (!connection->outbox.empty()) {
            std::string text = std::move(connection->outbox.front());
            connection->outbox.pop_front();
            auto [error, written] =
                co_await connection->socket.async_write(asio::buffer(text), kUntilDone);
            // After a failed write, the remaining texts are dropped, but a queued close is still
            // attempted.
            if (error) connection->outbox.clear();
        }
        if (auto closing = std::exchange(connection->closing, std::nullopt))
            co_await connection->socket.async_close(*closing, kUntilDone);
        connection->writing = false;
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        // Ids start at 1. A connection that fails its upgrade still uses up a number.
        auto connection = std::make_shared<Connection>(std::move(socket), ++connections);
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> upgrade;
        auto [readError, read] =
            co_await http::async_read(connection->socket.next_layer(), buffer, upgrade, kUntilDone);
        if (readError) co_return;
        {
            std::lock_guard lock(mutex);
            targets.push_back(std::string(upgrade.target()));
        }
        if (!options.subprotocol.empty() &&
            offers(upgrade[http::field::sec_websocket_protocol], options.subprotocol))
            connection->socket.set_option(websocket::stream_base::decorator(
                [protocol = options.subprotocol](websocket::response_type& response) {
                    response.set(http::field::sec_websocket_protocol, protocol);
                }));
        // Accepts using the request already read, so the handshake does not read it again.
        auto [acceptError] = co_await connection->socket.async_accept(upgrade, kUntilDone);
        if (acceptError) co_return;
        ++accepted;
        // Listed only after a successful handshake, so the send methods never reach a half-open
        // connection.
        auto place = open.insert(open.end(), connection);
        if (options.onOpen) send(connection, {options.onOpen(connection->id)});
        for (;;) {
            auto [error, read] = co_await connection->socket.async_read(buffer, kUntilDone);
            if (error) {
                // A close frame received counts even when the link goes before the answer.
                const auto code = connection->socket.reason().code;
                std::lock_guard lock(mutex);
                goodbyes.push_back(code != websocket::close_code::none
                                       ? int(code)
                                       : int(websocket::close_code::abnormal));
                break;
            }
            std::string text = boost::beast::buffers_to_string(buffer.data());
            // Emptied so the next message is not appended to this one.
            buffer.consume(buffer.size());
            {
                std::lock_guard lock(mutex);
                received.push_back(text);
            }
            // The reply may carry a close code, which drain sends after the reply's texts.
            if (options.onText) send(connection, options.onText(connection->id, text));
        }
        // Removes this connection, so later send, drop and close calls skip it.
        open.erase(place);
    }

    asio::awaitable<void> acceptAll() {
        for (;;) {
            auto [error, connection] = co_await acceptor.async_accept(kUntilDone);
            // The loop ends once the acceptor fails, for example when it has been closed.
            if (error) co_return;
            asio::co_spawn(io, serve(std::move(connection)), asio::detached);
        }
    }

    // Runs on the server's thread and waits until it has run.
    void onServerThread(std::function<void()> work) {
        std::promise<void> done;
        asio::post(io, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }
};

TestWebSocketServer::TestWebSocketServer(Script script)
    : TestWebSocketServer(
          Options{script ? [script](int, const std::string& text) { return Reply{script(text)}; }
                         : std::function<Reply(int, const std::string&)>{},
                  {},
                  {},
                  0}) {}

TestWebSocketServer::TestWebSocketServer(Options options)
    : impl_(std::make_shared<Impl>(std::move(options))) {
    // Queued before the thread starts. Its pending accept keeps io.run from returning until stop.
    asio::co_spawn(impl_->io, impl_->acceptAll(), asio::detached);
    impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

TestWebSocketServer::~TestWebSocketServer() {
    // Runs while the loop still turns, since dropAll posts its work to it.
    dropAll();
    impl_->io.stop();
    impl_->thread.join();
    // The stopped loop's coroutines may still hold the server: its port is let go here.
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
}

std::string TestWebSocketServer::url(const std::string& path) const {
    return "ws://127.0.0.1:" + std::to_string(impl_->port) + path;
}

uint16_t TestWebSocketServer::port() const {
    return impl_->port;
}

std::vector<std::string> TestWebSocketServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::vector<int> TestWebSocketServer::clientCloseCodes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->goodbyes;
}

std::vector<std::string> TestWebSocketServer::upgradeTargets() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->targets;
}

int TestWebSocketServer::connectionsAccepted() const {
    return impl_->accepted;
}

// Reaches only connections in the open list, that is, past their handshake and not yet ended.
void TestWebSocketServer::sendToAll(const std::string& text) {
    impl_->onServerThread([&] {
        for (const auto& connection : impl_->open)
            impl_->send(connection, {{text}});
    });
}

// An unknown number sends nothing.
void TestWebSocketServer::sendTo(int connection, const std::string& text) {
    impl_->onServerThread([&] {
        for (const auto& open : impl_->open)
            if (open->id == connection) impl_->send(open, {{text}});
    });
}

void TestWebSocketServer::dropAll() {
    impl_->onServerThread([&] {
        for (const auto& connection : impl_->open) {
            boost::system::error_code ignored;
            // No close frame is sent. Each serve read then fails, and the code recorded for that
            // connection is 1006 unless a close frame had already arrived.
            connection->socket.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
            connection->socket.next_layer().close(ignored);
        }
    });
}

void TestWebSocketServer::closeAll(uint16_t code, const std::string& reason) {
    impl_->onServerThread([&] {
        for (const auto& connection : impl_->open)
            impl_->send(connection, {{}, code, reason});
    });
}

} // namespace lattiscope::testing
