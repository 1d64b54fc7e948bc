/*
 * Checks the WebSocket server, Stream Deck and WebSocket client packages against real sockets on
 * loopback ports. Settings go to a KeyValueStore in a temporary folder, so a test can read what
 * was remembered and build a fresh package over the same store. Each test opens Peer sockets or a
 * TestWebSocketServer as the other side, then polls with waitFor until the asynchronous state
 * catches up. recordEvents picks which events' outputs are appended to rec.seen, and seen() counts
 * them.
 */
#include "LogCapture.h"
#include "ManualSchedule.h"
#include "NodeHarness.h"
#include "TestWebSocketServer.h"
#include "apps/common/EmbeddedHost.h"
#include "core/services/KeyValueStore.h"
#include "packages/streamdeck/streamdeck.h"
#include "packages/websocketClient/websocketClient.h"
#include "packages/websocketServer/websocketServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Binding port 0 lets the system pick an unused port. The probe closes when it leaves scope, so
// the port is free again, though nothing stops another process from taking it first.
uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Waits until nothing listens on the port any more.
bool portClosed(uint16_t port) {
    // Each poll makes a new probe. A connection attempt that fails within 100 ms counts as closed.
    return waitFor([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return !probe.waitForConnected(100);
    });
}

// A local program talking to one of our servers: reads everything, sends texts.
struct Peer {
    QWebSocket socket;
    std::vector<QString> texts;

    // A web page when it has an origin.
    explicit Peer(uint16_t port, const QString& origin = {}) : socket(origin) {
        // Texts are appended in arrival order, so tests can check both their count and their
        // content.
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { texts.push_back(text); });
        // The host opens the port a moment after the package asks for it.
        EXPECT_TRUE(waitFor([&] {
            // Open only from Unconnected, since a pending attempt sits in Connecting. A refused
            // attempt falls back to Unconnected and is retried on the next poll.
            if (socket.state() == QAbstractSocket::UnconnectedState)
                socket.open(QUrl(QString("ws://127.0.0.1:%1/").arg(port)));
            return socket.state() == QAbstractSocket::ConnectedState;
        }));
    }
};

// The three packages through the real host in this process, with a real store.
struct WebSocketPackagesTest : NodeHarness {
    // Members are built in declaration order and destroyed in reverse. The folder outlives the
    // store, and the store and host outlive the environment that points at them.
    QTemporaryDir folder;
    KeyValueStore store{folder.path()};
    EmbeddedHost host;
    PackageEnvironment environment{0, &store, &host.bridge(), nullptr, {}};

    template <typename P>
    P& install(std::unique_ptr<Package> (*create)(const PackageEnvironment&)) {
        // The package is made through the harness's use and downcast without a check. The factory
        // passed in must therefore create a P.
        return static_cast<P&>(use([&](Core&) { return create(environment); }));
    }
    bool seen(size_t count) {
        // Waits for at least count values, not exactly count, so callers compare the contents
        // separately.
        return waitFor([&] { return rec.seen.size() >= count; });
    }
};

} // namespace

// The package is built directly rather than installed, so reset() can destroy it partway through
// and a second one can be built over the same store.
TEST_F(WebSocketPackagesTest, ServersAreRememberedByPortAndComeBackAtTheNextStart) {
    auto servers = createWebSocketServerPackage(environment);
    auto& running = static_cast<WebSocketServerPackage&>(*servers);
    uint16_t a = freePort(), b = freePort();
    running.startServer(a);
    running.startServer(b);
    running.stopServer(a);
    // Starting a and b and then stopping a leaves only b, as a JSON array. For example, b = 45000
    // gives "[45000]".
    EXPECT_EQ(store.get("wsPorts"), QString("[%1]").arg(b));
    {
        // Scoped, so this peer disconnects before the package is destroyed.
        Peer served(b);
        ASSERT_TRUE(waitFor([&] { return running.websockets().front().connections.size() == 1; }));
    }

    servers.reset(); // the program ends: its servers stop
    // The restarted package must bind the same port, so wait until the old listener is really
    // gone.
    ASSERT_TRUE(portClosed(b));
    auto restarted = createWebSocketServerPackage(environment);
    auto& again = static_cast<WebSocketServerPackage&>(*restarted);
    // The new package reads wsPorts from the shared store and starts the one remembered server.
    ASSERT_EQ(again.websockets().size(), 1u);
    Peer servedAgain(b);
    EXPECT_TRUE(waitFor([&] { return again.websockets().front().connections.size() == 1; }));
}

TEST_F(WebSocketPackagesTest, WebPagesTheUserAllowedAreRememberedBesideThePort) {
    auto servers = createWebSocketServerPackage(environment);
    auto& running = static_cast<WebSocketServerPackage&>(*servers);
    uint16_t port = freePort();
    running.startServer(port);
    // The origins go under their own key: a JSON object keyed by the port as a string. wsPorts
    // keeps the plain array form.
    running.allowOrigins(port, {"https://overlay.example"});
    EXPECT_EQ(store.get("wsPorts"), QString("[%1]").arg(port)); // as older versions read it
    EXPECT_EQ(store.get("wsOrigins"), QString(R"({"%1":["https://overlay.example"]})").arg(port));
    servers.reset();
    ASSERT_TRUE(portClosed(port));

    auto restarted = createWebSocketServerPackage(environment);
    auto& again = static_cast<WebSocketServerPackage&>(*restarted);
    Peer overlay(port, "https://overlay.example");
    ASSERT_TRUE(waitFor([&] { return again.websockets().front().connections.size() == 1; }));
    // This origin is not in the allowed list, so the handshake is refused and the error signal
    // sets refused.
    QWebSocket foreign("https://evil.example");
    bool refused = false;
    // QOverload selects the error signal's overload that takes a SocketError.
    QObject::connect(&foreign, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                     [&] { refused = true; });
    foreign.open(QUrl(QString("ws://127.0.0.1:%1/").arg(port)));
    ASSERT_TRUE(waitFor([&] { return refused; }));
    // The refused socket is not counted among the connections.
    EXPECT_EQ(again.websockets().front().connections.size(), 1u);
}

TEST_F(WebSocketPackagesTest, ClientEventsStartGraphsAndEmitReachesEveryClient) {
    // Installed through the harness so that graph nodes can reach its servers.
    auto& servers = install<WebSocketServerPackage>(createWebSocketServerPackage);
    uint16_t port = freePort();
    servers.startServer(port);
    // Each connection records two values: the port, then the client's index on that server.
    recordEvents("WSS Client Connected", {"port", "client"});
    // Every text is answered to all clients: an echo through a graph.
    Node* event = add("WSS Event");
    Node* emit = add("WSS Emit");
    link(event, "exec", emit, "exec");
    link(event, "port", emit, "port");
    link(event, "data", emit, "data");

    Peer first(port);
    ASSERT_TRUE(seen(2));
    // The first client gets index 0, and the second client's index, at rec.seen[3], is 1.
    EXPECT_EQ(rec.seen, (std::vector<Value>{int64_t(port), int64_t(0)}));
    Peer second(port);
    ASSERT_TRUE(seen(4));
    EXPECT_EQ(rec.seen[3], Value(int64_t(1)));

    first.socket.sendTextMessage("hello");
    // The sender gets its own text back, as well as the other client.
    ASSERT_TRUE(waitFor([&] { return first.texts.size() == 1 && second.texts.size() == 1; }));
    EXPECT_EQ(second.texts.front(), "hello");
}

TEST_F(WebSocketPackagesTest, APortInUseIsShownAndStillRemembered) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    auto& servers = install<WebSocketServerPackage>(createWebSocketServerPackage);
    servers.startServer(taken.serverPort());
    // The error appears asynchronously, once the bind has been tried.
    ASSERT_TRUE(waitFor([&] { return !servers.websockets().front().error.isEmpty(); }));
    EXPECT_EQ(servers.websockets().front().error,
              QString("Port %1 is in use").arg(taken.serverPort()));
    // A server that failed to bind is still written to the store.
    EXPECT_EQ(store.get("wsPorts"), QString("[%1]").arg(taken.serverPort()));
}

TEST_F(WebSocketPackagesTest, StreamDeckKeysCountFromTheAttachedPlugInOnly) {
    auto& deck = install<StreamDeckPackage>(createStreamDeckPackage);
    recordEvents("Stream Deck Key Down", {"id"});
    recordEvents("Stream Deck Key Up", {"id"});
    uint16_t port = freePort();
    deck.startServer(port);
    EXPECT_EQ(deck.state().phase, StreamDeckPackage::Phase::Running);
    // The Stream Deck port is stored as a plain number string, not as an array.
    EXPECT_EQ(store.get("SDWS_PORT"), QString::number(port));

    // Builds a plug-in key message with the given event and a settings id. That id is what Key
    // Down and Key Up report.
    auto key = [](const char* event, const char* id) {
        return QString(R"({"event":"%1","payload":{"coordinates":{"column":1,"row":2},)"
                       R"("isInMultiAction":false,"settings":{"id":"%2","remoteServer":""}}})")
            .arg(event, id);
    };
    // Held by a unique_ptr so it can be disconnected partway through.
    auto first = std::make_unique<Peer>(port);
    ASSERT_TRUE(waitFor([&] { return deck.connected(); }));
    Peer second(port);
    // Only the first connection counts, so this key from the second is dropped.
    second.socket.sendTextMessage(key("keyDown", "ignored while another is attached"));
    // Neither the malformed text nor the keyDown without settings produces a value, and the server
    // keeps going. Only "A" is recorded.
    first->socket.sendTextMessage("not json");
    first->socket.sendTextMessage(R"({"event":"keyDown","payload":{}})");
    first->socket.sendTextMessage(key("keyUp", "A"));
    ASSERT_TRUE(seen(1));
    EXPECT_EQ(rec.seen, std::vector<Value>{QString("A")}); // the server kept running

    first.reset();
    ASSERT_TRUE(waitFor([&] { return !deck.connected(); }));
    // The second peer is still connected but was never the attached one, so its key stays ignored.
    second.socket.sendTextMessage(key("keyDown", "still ignored"));
    // The first connection made after the attached one leaves becomes the attached one.
    Peer third(port); // the next plug-in to connect is the one that counts
    ASSERT_TRUE(waitFor([&] { return deck.connected(); }));
    third.socket.sendTextMessage(key("keyDown", "C"));
    ASSERT_TRUE(seen(2));
    EXPECT_EQ(rec.seen.back(), Value(QString("C")));

    deck.stop();
    EXPECT_EQ(deck.state().phase, StreamDeckPackage::Phase::Stopped);
    // Stopping removes the stored port.
    EXPECT_FALSE(store.get("SDWS_PORT"));
}

TEST_F(WebSocketPackagesTest, ClientReconnectsWithBackoffUntilTheUserStopsIt) {
    TestWebSocketServer remote;
    // Reconnect attempts are queued on this clock and run only on runPending(). delays() lists
    // each delay that was asked for.
    ManualSchedule clock;
    auto& client = static_cast<WebSocketClientPackage&>(use([&](Core&) {
        return createWebSocketClientPackage(
            environment, connectionBounds(ConnectedPeer::WebSocketClient), clock.fn());
    }));
    recordEvents("WS Event", {"ip", "data"});
    QString url = QString::fromStdString(remote.url());
    using Phase = ConnectionState::Phase;
    // Reads the connection phase of the first client entry.
    auto phase = [&] { return client.websockets().front()->socket->status().state().phase; };

    // Sending to an address that was never added throws.
    EXPECT_THROW(client.send(url, "too early"), Error);
    client.addWebsocket(url);
    // Remembered addresses are stored as a JSON array of URLs.
    EXPECT_EQ(store.get("wsServers"), QString(R"(["%1"])").arg(url));
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Connected; }));
    client.send(url, "hi");
    ASSERT_TRUE(waitFor([&] { return remote.received().size() == 1; }));
    remote.sendToAll("from the server");
    ASSERT_TRUE(seen(2));
    // WS Event gives the server's URL as ip, then the received text.
    EXPECT_EQ(rec.seen, (std::vector<Value>{url, QString("from the server")}));

    // Every loss is followed by another try, each waiting longer.
    for (int drop = 1; drop <= 3; ++drop) {
        remote.dropAll();
        ASSERT_TRUE(waitFor([&] { return phase() == Phase::Reconnecting; }));
        try {
            client.send(url, "lost");
            ADD_FAILURE() << "sent to a closed connection";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), QString("The WebSocket %1 is not connected").arg(url));
        }
        clock.runPending();
        ASSERT_TRUE(waitFor([&] { return phase() == Phase::Connected; }));
    }
    // The server counts a connection just after the client sees it open.
    EXPECT_TRUE(waitFor([&] { return remote.connectionsAccepted() == 4; }));
    // A success resets the backoff, so each of the three retries asks for the first delay, 1000.
    EXPECT_EQ(clock.delays(), (std::vector<int64_t>{1000, 1000, 1000}))
        << "a success starts the count again";

    client.stopWebsocket(url);
    EXPECT_EQ(phase(), Phase::Stopped);
    // Stopping cancels any retry still queued.
    EXPECT_EQ(clock.pending(), 0u);
    // Adding an address that is stopped connects it again, giving the fifth accepted connection.
    client.addWebsocket(url); // "Connect"
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Connected; }));
    EXPECT_TRUE(waitFor([&] { return remote.connectionsAccepted() == 5; }));

    client.removeWebsocket(url);
    // Removing the only address leaves an empty array.
    EXPECT_EQ(store.get("wsServers"), QString("[]"));
}

TEST_F(WebSocketPackagesTest, ClientRefusesAnAddressThatIsNotAWebSocketOne) {
    auto& client = install<WebSocketClientPackage>(
        [](const PackageEnvironment& e) { return createWebSocketClientPackage(e); });
    // One address has no scheme and the other has a non-WebSocket scheme.
    for (const QString notWs : {"localhost:8080", "http://127.0.0.1:8080/"}) {
        // The runner's only window is its log: the refusal is there, naming the address.
        QStringList log = captureLog([&] { client.addWebsocket(notWs); });
        // A refused address still gets an entry, the last one, left in the Failed phase with the
        // reason.
        const ConnectionState& state = client.websockets().back()->socket->status().state();
        EXPECT_EQ(state.phase, ConnectionState::Phase::Failed) << notWs.toStdString();
        const QString why = "\"" + notWs + "\" is not a WebSocket address (ws://host:port/path)";
        EXPECT_EQ(state.lastError, why);
        // The reason is logged exactly once.
        EXPECT_EQ(log.filter(why).size(), 1) << log.join("\n").toStdString();
    }
}
