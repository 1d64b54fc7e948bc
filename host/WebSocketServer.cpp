#include "host/WebSocketServer.h"

#include "host/BrowserOrigin.h"
#include "host/HostLog.h"
#include "host/LocalListener.h"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <list>
#include <mutex>

namespace lattiscope::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kResult = asio::as_tuple(asio::use_awaitable); // errors are values, not throws
constexpr size_t kOutboxCapacity = 16;
// Events of one server on their way to the interface and not yet handled there. A client
// sending faster than graphs run is read no faster than they take its texts.
constexpr size_t kEventsInFlight = 16;
// What may wait for one client that does not read. The idle drop does not find it while it
// keeps sending, so past this it is dropped.
constexpr size_t kWaitingLimitBytes = size_t(8) << 20;
// The longest text a client may send; a longer one closes its connection (1009, too big).
constexpr size_t kMessageLimitBytes = size_t(1) << 20;
constexpr auto kRequestTimeout = 30s;
// A client is pinged after half of this without a frame and dropped after all of it, so the
// texts waiting for a client that stopped reading are released with its connection.
constexpr auto kIdleTimeout = 60s;

using TextChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;
// Each event in flight holds one place; the interface frees it by taking the event.
using EventPlaces = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

class Connection;

struct Server : std::enable_shared_from_this<Server> {
    Server(asio::any_io_executor executor, std::shared_ptr<LocalListener> listener,
           std::shared_ptr<CtxInner> context, uint16_t port, std::vector<std::string> alsoAllowed,
           WebSocketServerEvents events)
        : listener(std::move(listener)), context(std::move(context)), port(port),
          alsoAllowed(std::move(alsoAllowed)), events(std::move(events)),
          places(std::make_shared<EventPlaces>(executor, kEventsInFlight)) {}

    // Hands the event on once one of the places in flight is free; false when the server
    // stops meanwhile.
    asio::awaitable<bool> report(uint8_t client, json::value message) {
        auto [stopped] = co_await places->async_send(boost::system::error_code(), kResult);
        if (stopped || stopping) co_return false;
        events(json::array{client, std::move(message)},
               [places = places] { places->try_receive([](boost::system::error_code) {}); });
        co_return true;
    }
    void track(const std::shared_ptr<Connection>& connection) {
        std::lock_guard lock(mutex);
        live.remove_if([](const auto& weak) { return weak.expired(); });
        live.push_back(connection);
    }
    void stop();

    std::shared_ptr<LocalListener> listener;
    std::shared_ptr<CtxInner> context;
    std::shared_ptr<WebSocketClients> clients = std::make_shared<WebSocketClients>();
    uint16_t port;
    std::vector<std::string> alsoAllowed; // origins of web pages the user let in
    WebSocketServerEvents events;
    std::shared_ptr<EventPlaces> places; // shared with the interface, which frees them
    std::atomic<bool> stopping{false};
    std::mutex mutex; // guards `live`
    std::list<std::weak_ptr<Connection>> live;
};

// One client, from its HTTP request to the end of its WebSocket. Everything it does runs on
// its own strand; only `send` comes from other threads.
class Connection : public ClientOutbox, public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<Server> server)
        : stream_(std::move(socket)), outbox_(stream_.get_executor(), kOutboxCapacity),
          server_(std::move(server)) {}

    asio::any_io_executor strand() { return stream_.get_executor(); }

    void send(std::string text) override {
        size_t waiting = waitingBytes_ += text.size();
        if (waiting > kWaitingLimitBytes) return drop(waiting);
        if (outbox_.try_send(boost::system::error_code(), text)) return;
        // Full (or closed): this text waits for room on its own; later ones queue behind it.
        outbox_.async_send(boost::system::error_code(), std::move(text),
                           [keep = shared_from_this()](boost::system::error_code) {});
    }

    // The server stops: end at once, without "Disconnected". Runs on the strand.
    void close() {
        boost::system::error_code ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
        endOutbox();
    }

    static asio::awaitable<void> serve(std::shared_ptr<Connection> self) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(64 * 1024);
        beast::get_lowest_layer(self->stream_).expires_after(kRequestTimeout);
        auto [readError, read] =
            co_await http::async_read(self->stream_.next_layer(), self->buffer_, parser, kResult);
        if (readError) {
            if (readError.category() == http::make_error_code(http::error::bad_target).category())
                co_await self->refuse(http::status::bad_request, "Bad Request", 11);
            co_return;
        }
        http::request<http::string_body> request = parser.release();
        std::string_view target = request.target();
        if (target.substr(0, target.find('?')) != "/")
            co_return co_await self->refuse(http::status::not_found, "Not Found",
                                            request.version());
        if (request.method() != http::verb::get)
            co_return co_await self->refuse(http::status::method_not_allowed, "Method Not Allowed",
                                            request.version());
        if (!websocket::is_upgrade(request))
            co_return co_await self->refuse(http::status::upgrade_required, "Upgrade Required",
                                            request.version());
        if (auto origin = request.find(http::field::origin);
            origin != request.end() &&
            !pageMayConnect(std::string_view(origin->value()), self->server_->alsoAllowed)) {
            logHostProblem("WebSocket server on port " + std::to_string(self->server_->port) +
                           ": refused a web page from " + std::string(origin->value()));
            co_return co_await self->refuse(http::status::forbidden, "Forbidden",
                                            request.version());
        }
        co_await self->upgrade(std::move(request));
    }

private:
    // Closing a channel ends only its waiting receive: texts still waiting for room would keep
    // their handlers, and with them this connection, forever. Cancelling lets them go.
    void endOutbox() {
        outbox_.cancel();
        outbox_.close();
    }

    // A client that does not read what is sent to it: its texts are let go with it.
    void drop(size_t waiting) {
        if (dropped_.exchange(true)) return;
        logHostProblem("WebSocket server on port " + std::to_string(server_->port) +
                       ": dropped a client that stopped reading, with " +
                       std::to_string(waiting >> 20) + " MiB waiting for it");
        asio::post(strand(), [self = shared_from_this()] { self->close(); });
    }

    asio::awaitable<void> refuse(http::status status, const char* text, unsigned version) {
        http::response<http::string_body> response{status, version};
        response.set(http::field::content_type, "text/plain");
        if (status == http::status::upgrade_required)
            response.set(http::field::upgrade, "websocket");
        response.body() = text;
        response.keep_alive(false);
        response.prepare_payload();
        co_await http::async_write(stream_.next_layer(), response, kResult);
        boost::system::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    asio::awaitable<void> upgrade(http::request<http::string_body> request) {
        auto id = server_->clients->add(shared_from_this());
        beast::get_lowest_layer(stream_).expires_never();
        stream_.set_option(websocket::stream_base::timeout{kRequestTimeout, kIdleTimeout, true});
        stream_.read_message_max(kMessageLimitBytes);
        if (!id) co_return co_await turnAway(std::move(request));
        auto [acceptError] = co_await stream_.async_accept(request, kResult);
        if (acceptError) { // Beast has answered the faulty upgrade with an HTTP error
            server_->clients->remove(*id);
            co_return;
        }
        if (co_await server_->report(*id, json::string("Connected"))) {
            asio::co_spawn(strand(), writeAll(shared_from_this()), asio::detached);
            co_await readAll(*id);
            endOutbox();
            // Before the id is free for someone else.
            co_await server_->report(*id, json::string("Disconnected"));
        }
        server_->clients->remove(*id);
        boost::system::error_code ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    // One client more than the server takes: its upgrade is accepted so that a browser can
    // tell it why it is closed at once; the clients already in go on.
    asio::awaitable<void> turnAway(http::request<http::string_body> request) {
        logHostProblem("WebSocket server on port " + std::to_string(server_->port) +
                       ": turned a client away, " + std::to_string(WebSocketClients::kMaxClients) +
                       " are connected");
        auto [acceptError] = co_await stream_.async_accept(request, kResult);
        if (acceptError) co_return;
        // 1008: every client takes it (some refuse 1013, "try again later").
        websocket::close_reason reason(websocket::close_code::policy_error);
        reason.reason =
            "too many clients: " + std::to_string(WebSocketClients::kMaxClients) + " are connected";
        co_await stream_.async_close(reason, kResult);
    }

    asio::awaitable<void> readAll(uint8_t id) {
        for (;;) {
            auto [error, read] = co_await stream_.async_read(buffer_, kResult);
            if (error == websocket::error::message_too_big)
                logHostProblem("WebSocket server on port " + std::to_string(server_->port) +
                               ": closed client " + std::to_string(id) + ", whose message passed " +
                               std::to_string(kMessageLimitBytes >> 20) + " MiB");
            if (error) co_return;      // a close frame, a lost connection or the server stopping
            if (!stream_.got_text()) { // binary frames are not for us
                buffer_.consume(buffer_.size());
                continue;
            }
            json::object message;
            message["Text"] = beast::buffers_to_string(buffer_.data());
            buffer_.consume(buffer_.size());
            if (!co_await server_->report(id, std::move(message))) co_return;
        }
    }

    static asio::awaitable<void> writeAll(std::shared_ptr<Connection> self) {
        for (;;) {
            auto [error, text] = co_await self->outbox_.async_receive(kResult);
            if (error) co_return;
            self->stream_.text(true);
            co_await self->stream_.async_write(asio::buffer(text), kResult); // failures ignored
            self->waitingBytes_ -= text.size();
        }
    }

    websocket::stream<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
    TextChannel outbox_;
    std::atomic<size_t> waitingBytes_{0}; // sent to this client and not yet written
    std::atomic<bool> dropped_{false};
    std::shared_ptr<Server> server_;
};

void Server::stop() {
    if (stopping.exchange(true)) return;
    listener->stop();
    places->close(); // handlers waiting to report end
    {
        std::lock_guard lock(mutex);
        for (const auto& weak : live)
            if (auto connection = weak.lock())
                asio::post(connection->strand(), [connection] { connection->close(); });
        live.clear();
    }
    std::lock_guard lock(context->mutex);
    if (auto it = context->servers.find(port);
        it != context->servers.end() && it->second == clients)
        context->servers.erase(it);
}

} // namespace

std::variant<StopServer, std::string> startWebSocketServer(asio::any_io_executor executor,
                                                           std::shared_ptr<CtxInner> context,
                                                           uint16_t port,
                                                           std::vector<std::string> alsoAllowed,
                                                           WebSocketServerEvents events) {
    auto opened = LocalListener::open(executor, port);
    if (auto* problem = std::get_if<std::string>(&opened)) return *problem;
    auto server =
        std::make_shared<Server>(executor, std::get<std::shared_ptr<LocalListener>>(opened),
                                 context, port, std::move(alsoAllowed), std::move(events));
    {
        std::lock_guard lock(context->mutex);
        context->servers[port] = server->clients; // a fresh table: ids start at 0 again
    }
    server->listener->start([server](tcp::socket socket) {
        auto connection = std::make_shared<Connection>(std::move(socket), server);
        server->track(connection);
        asio::co_spawn(connection->strand(), Connection::serve(connection), asio::detached);
    });
    return StopServer([server] { server->stop(); });
}

} // namespace lattiscope::host
