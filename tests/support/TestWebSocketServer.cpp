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
#include <boost/beast/websocket.hpp>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>

namespace lattiscope::testing {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Socket = websocket::stream<tcp::socket>;

// One client's connection: texts wait in its outbox and go out one at a time, since a
// WebSocket stream takes one write at a time.
struct Connection {
    explicit Connection(tcp::socket socket) : socket(std::move(socket)) {}
    Socket socket;
    std::deque<std::string> outbox;
    bool writing = false;
};

namespace {
constexpr auto kUntilDone = asio::as_tuple(asio::use_awaitable); // errors end a connection
}

struct TestWebSocketServer::Impl {
    Script script;
    asio::io_context io;
    tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
    uint16_t port = acceptor.local_endpoint().port();
    std::atomic<int> accepted{0};
    // Touched on the server's thread only.
    std::list<std::shared_ptr<Connection>> open;
    mutable std::mutex mutex;
    std::vector<std::string> received;
    std::thread thread;

    void send(const std::shared_ptr<Connection>& connection, std::vector<std::string> texts) {
        for (auto& text : texts)
            connection->outbox.push_back(std::move(text));
        if (!connection->writing && !connection->outbox.empty())
            asio::co_spawn(io, drain(connection), asio::detached);
    }

    asio::awaitable<void> drain(std::shared_ptr<Connection> connection) {
        connection->writing = true;
        while (!connection->outbox.empty()) {
            std::string text = std::move(connection->outbox.front());
            connection->outbox.pop_front();
            auto [error, written] =
                co_await connection->socket.async_write(asio::buffer(text), kUntilDone);
            if (error) connection->outbox.clear();
        }
        connection->writing = false;
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        auto connection = std::make_shared<Connection>(std::move(socket));
        auto [acceptError] = co_await connection->socket.async_accept(kUntilDone);
        if (acceptError) co_return;
        ++accepted;
        auto place = open.insert(open.end(), connection);
        boost::beast::flat_buffer buffer;
        for (;;) {
            auto [error, read] = co_await connection->socket.async_read(buffer, kUntilDone);
            if (error) break;
            std::string text = boost::beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            {
                std::lock_guard lock(mutex);
                received.push_back(text);
            }
            if (script) send(connection, script(text));
        }
        open.erase(place);
    }

    asio::awaitable<void> acceptAll() {
        for (;;) {
            auto [error, connection] = co_await acceptor.async_accept(kUntilDone);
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

TestWebSocketServer::TestWebSocketServer(Script script) : impl_(std::make_shared<Impl>()) {
    impl_->script = std::move(script);
    asio::co_spawn(impl_->io, impl_->acceptAll(), asio::detached);
    impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

TestWebSocketServer::~TestWebSocketServer() {
    dropAll();
    impl_->io.stop();
    impl_->thread.join();
}

std::string TestWebSocketServer::url(const std::string& path) const {
    return "ws://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<std::string> TestWebSocketServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

int TestWebSocketServer::connectionsAccepted() const {
    return impl_->accepted;
}

void TestWebSocketServer::sendToAll(const std::string& text) {
    impl_->onServerThread([&] {
        for (const auto& connection : impl_->open)
            impl_->send(connection, {text});
    });
}

void TestWebSocketServer::dropAll() {
    impl_->onServerThread([&] {
        for (const auto& connection : impl_->open) {
            boost::system::error_code ignored;
            connection->socket.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
            connection->socket.next_layer().close(ignored);
        }
    });
}

} // namespace lattiscope::testing
