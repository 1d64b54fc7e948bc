// Round trips through a graph that echoes every WebSocket text ("WSS Event" → "WSS Emit"),
// set against a plain Beast echo server answering the same client in the same run: the
// difference is what the host, the bridge and the graph cost per message. Then 250 clients
// held open on one port show the memory each connection costs.

#include "BenchTiming.h"
#include "apps/common/EmbeddedHost.h"
#include "core/engine/Core.h"
#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/services/KeyValueStore.h"
#include "packages/websocketServer/websocketServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace lattiscope;
using namespace lattiscope::bench;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr int kRoundTrips = 100000;
constexpr int kHeldClients = 250;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "websocket_bench: %s\n", what.c_str());
    std::abort();
}

uint16_t freePort() {
    asio::io_context io;
    tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

using Client = websocket::stream<tcp::socket>;

std::unique_ptr<Client> connectClient(asio::io_context& io, uint16_t port) {
    for (int attempt = 0; attempt < 500; ++attempt) { // the server may still be starting
        auto client = std::make_unique<Client>(io);
        boost::system::error_code error;
        client->next_layer().connect({asio::ip::address_v4::loopback(), port}, error);
        if (!error) client->handshake("127.0.0.1", "/", error);
        if (!error) return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fail("cannot connect to port " + std::to_string(port));
}

struct Figures {
    double seconds = 0;
    double p99Us = 0;
};

// One client sending a small text and waiting for its echo, kRoundTrips times.
Figures echoRoundTrips(uint16_t port) {
    asio::io_context io;
    auto client = connectClient(io, port);
    boost::beast::flat_buffer buffer;
    std::vector<double> latencies;
    latencies.reserve(kRoundTrips);
    const auto start = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
        const std::string text = "message " + std::to_string(i);
        const auto sent = Clock::now();
        client->write(asio::buffer(text));
        client->read(buffer);
        latencies.push_back(secondsSince(sent) * 1e6);
        if (boost::beast::buffers_to_string(buffer.data()) != text) fail("wrong echo");
        buffer.consume(buffer.size());
    }
    Figures figures{secondsSince(start), 0};
    std::sort(latencies.begin(), latencies.end());
    figures.p99Us = latencies[size_t(latencies.size() * 0.99)];
    client->close(websocket::close_code::normal);
    return figures;
}

// The baseline: a Beast echo server on its own thread, one connection.
class PlainEchoServer {
public:
    PlainEchoServer() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
        thread_ = std::thread([this] {
            tcp::socket socket(io_);
            acceptor_.accept(socket);
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.accept();
            boost::beast::flat_buffer buffer;
            boost::system::error_code error;
            while (!error) {
                ws.read(buffer, error);
                if (error) break;
                ws.text(ws.got_text());
                ws.write(buffer.data(), error);
                buffer.consume(buffer.size());
            }
        });
    }
    ~PlainEchoServer() { thread_.join(); }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// Runs the work on its own thread while this thread serves the graph's event loop.
template <typename T> T whileServing(std::function<T()> work) {
    std::atomic<bool> done = false;
    T result;
    std::thread worker([&] {
        result = work();
        done = true;
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection); // wakes the loop below
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    KeyValueStore store(folder.path());
    EmbeddedHost host;
    Core core;
    PackageEnvironment environment{0, &store, &host.bridge(), nullptr, {}};
    auto& servers = static_cast<WebSocketServerPackage&>(
        core.registerPackage([&](Core&) { return createWebSocketServerPackage(environment); }));

    Graph& graph = core.project().createGraph();
    Node* event = graph.createNode(*servers.schema("WSS Event"), {0, 0});
    Node* emit = graph.createNode(*servers.schema("WSS Emit"), {300, 0});
    for (auto [from, to] : {std::pair{"exec", "exec"}, {"port", "port"}, {"data", "data"}})
        if (!graph.connectPins(*event->output(from), *emit->input(to))) fail("cannot wire");

    const uint16_t port = freePort();
    servers.startServer(port);
    const Figures graphEcho = whileServing<Figures>([&] { return echoRoundTrips(port); });
    PlainEchoServer plain;
    const Figures plainEcho = echoRoundTrips(plain.port());

    std::printf("echo round trips x%d, one client\n", kRoundTrips);
    std::printf("  through the graph: %8.0f messages/s  p99 %7.1f us\n",
                kRoundTrips / graphEcho.seconds, graphEcho.p99Us);
    std::printf("  plain Beast echo:  %8.0f messages/s  p99 %7.1f us\n",
                kRoundTrips / plainEcho.seconds, plainEcho.p99Us);
    std::printf("  ratio graph/plain time: %.2f\n", graphEcho.seconds / plainEcho.seconds);

    // Clients held open at once on one port (ids 0 to 249); both ends live in this process.
    const long before = residentKiB();
    asio::io_context io;
    std::vector<std::unique_ptr<Client>> held =
        whileServing<std::vector<std::unique_ptr<Client>>>([&] {
            std::vector<std::unique_ptr<Client>> clients;
            for (int i = 0; i < kHeldClients; ++i)
                clients.push_back(connectClient(io, port));
            return clients;
        });
    while (servers.websockets().front().connections.size() < size_t(kHeldClients))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const long after = residentKiB();
    std::printf("%d clients on one port: %.1f KiB per connection (client and server ends)\n",
                kHeldClients, double(after - before) / kHeldClients);
    return 0;
}
