// How a connected package meets a service's stand-in: a real WebSocket client on the Qt loop
// talks to the loopback server, loses the connection and comes back through the reconnector.

#include "EventLoop.h"
#include "TestWebSocketServer.h"
#include "packages/kit/ConnectionState.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PeerSocket.h"
#include "packages/kit/Reconnect.h"

#include <QWebSocket>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
using namespace std::chrono_literals;

TEST(LoopbackService, AClientComesBackAfterTheServiceDropsIt) {
    TestWebSocketServer service([](const std::string& text) {
        return text == "ping" ? std::vector<std::string>{"pong"} : std::vector<std::string>{};
    });
    QWebSocket socket;
    QStringList heard;
    ConnectionStatus status;
    Reconnector reconnector(
        {10ms, 2, 100ms, std::nullopt},
        [&] { socket.open(QUrl(QString::fromStdString(service.url()))); }, &status);
    QObject::connect(&socket, &QWebSocket::connected, [&] {
        reconnector.connectionMade();
        socket.sendTextMessage("ping");
    });
    QObject::connect(&socket, &QWebSocket::disconnected,
                     [&] { reconnector.connectionLost(socket.errorString()); });
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { heard << text; });

    socket.open(QUrl(QString::fromStdString(service.url())));
    ASSERT_TRUE(waitFor([&] { return heard == QStringList{"pong"}; }));
    service.sendToAll("hello");
    ASSERT_TRUE(waitFor([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), "hello");

    service.dropAll();
    ASSERT_TRUE(waitFor([&] { return service.connectionsAccepted() == 2 && heard.size() == 3; }));
    EXPECT_EQ(status.state().phase, ConnectionState::Phase::Connected);
    EXPECT_EQ(service.received(), (std::vector<std::string>{"ping", "ping"}));
    reconnector.stop();
    socket.close();
}

// A peer's message past the client's limit closes the socket as too big (1009) instead of
// filling memory; the client comes back, and a message at the limit gets through.
TEST(LoopbackService, AMessagePastTheLimitClosesTheSocketAndTheClientComesBack) {
    TestWebSocketServer service;
    ConnectionBounds bounds = connectionBounds(ConnectedPeer::WebSocketClient);
    bounds.messageLimitBytes = 1024;
    bounds.backoff = {10ms, 2, 100ms, std::nullopt};
    PeerSocket socket("The peer", packageLog("test"), bounds);
    QStringList heard;
    Subscription hearing = socket.received().connect([&](const QString& text) { heard << text; });
    socket.setAddress(QString::fromStdString(service.url()));
    ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));

    service.sendToAll(std::string(1024, 'a'));
    ASSERT_TRUE(waitFor([&] { return heard.size() == 1; }));
    service.sendToAll(std::string(1025, 'b'));
    ASSERT_TRUE(waitFor([&] { return !service.clientCloseCodes().empty(); }));
    EXPECT_EQ(service.clientCloseCodes().front(), 1009);
    ASSERT_TRUE(
        waitFor([&] { return service.connectionsAccepted() == 2 && socket.isConnected(); }));
    EXPECT_EQ(heard.size(), 1);
}
