// After the computer slept: the system's announcement (logind's PrepareForSleep on a private
// bus, sent by a stand-in holding logind's name) has every connection checked at once, so a
// peer that restarted meanwhile is reached again without waiting for the backoff, whose wait
// stood still while the computer slept.

#include "EventLoop.h"
#include "PrivateBus.h"
#include "apps/common/SleepWatch.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PeerSocket.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
using namespace std::chrono_literals;
using Phase = ConnectionState::Phase;

namespace {

// A peer on 127.0.0.1 that can stop and start again on the same port.
struct RestartingPeer {
    std::unique_ptr<QWebSocketServer> server;
    std::vector<std::unique_ptr<QWebSocket>> clients;
    uint16_t port = 0;
    int accepted = 0;

    RestartingPeer() { start(); }
    void start() {
        server = std::make_unique<QWebSocketServer>("peer", QWebSocketServer::NonSecureMode);
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, port));
        port = server->serverPort();
        QObject::connect(server.get(), &QWebSocketServer::newConnection, server.get(), [this] {
            while (QWebSocket* client = server->nextPendingConnection()) {
                clients.emplace_back(client);
                ++accepted;
            }
        });
    }
    void stop() {
        for (auto& client : clients)
            client->abort();
        clients.clear();
        server.reset();
    }
    QString url() const { return QString("ws://127.0.0.1:%1/").arg(port); }
};

QDBusMessage prepareForSleep(bool sleeping) {
    QDBusMessage message =
        QDBusMessage::createSignal(SleepWatch::kPath, SleepWatch::kInterface, "PrepareForSleep");
    message << sleeping;
    return message;
}

struct AfterSleepTest : ::testing::Test {
    PrivateBus bus;
    QDBusConnection logind = bus.connect("logind");
    QDBusConnection program = bus.connect("program");
    RestartingPeer peer;
    // Retries an hour apart: only the wake can bring the connection back within the test.
    ConnectionBounds bounds{10s, 5s, 15s, 10s, {1h, 2, 1h, std::nullopt}};
    PeerSocket socket{"The peer", packageLog("test"), bounds};

    void SetUp() override {
        if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon here";
        ASSERT_TRUE(logind.registerService(SleepWatch::kService));
        socket.setAddress(peer.url());
        ASSERT_TRUE(reaches(Phase::Connected));
    }
    bool reaches(Phase phase) {
        return waitFor([&] { return socket.status().state().phase == phase; }, 20000);
    }
    // Whatever the connection sent before has been routed, and what came is handled.
    void settle(const QDBusConnection& from) {
        ASSERT_TRUE(roundTrip(from));
        ASSERT_TRUE(roundTrip(program));
    }
};

} // namespace

TEST_F(AfterSleepTest, OnWakeAPeerThatRestartedMeanwhileIsReachedAgainAtOnce) {
    SleepWatch watch(program);
    ASSERT_TRUE(watch.listening());

    logind.send(prepareForSleep(true));
    peer.stop(); // while the computer sleeps the peer restarts
    ASSERT_TRUE(reaches(Phase::Reconnecting));
    peer.start();
    settle(logind);
    EXPECT_EQ(socket.status().state().phase, Phase::Reconnecting) << "going to sleep does nothing";

    QElapsedTimer sinceWake;
    sinceWake.start();
    logind.send(prepareForSleep(false));
    ASSERT_TRUE(reaches(Phase::Connected)) << describe(socket.status().state()).toStdString();
    std::printf("Connected again %.1f ms after the wake (peer restarted while asleep)\n",
                sinceWake.nsecsElapsed() / 1e6);

    // A connection believed up is renewed too: after a sleep it may be dead without a word.
    const int accepted = peer.accepted;
    sinceWake.restart();
    logind.send(prepareForSleep(false));
    ASSERT_TRUE(waitFor([&] { return peer.accepted == accepted + 1; }, 20000));
    ASSERT_TRUE(reaches(Phase::Connected));
    std::printf("Renewed %.1f ms after the wake (connected when it came)\n",
                sinceWake.nsecsElapsed() / 1e6);
}

TEST_F(AfterSleepTest, OnlyLogindIsHeard) {
    SleepWatch watch(program);
    QDBusConnection forger = bus.connect("forger");
    forger.send(prepareForSleep(false));
    settle(forger);
    QDBusMessage wrongShape = prepareForSleep(false);
    wrongShape.setArguments({QString("false")});
    logind.send(wrongShape);
    settle(logind);
    EXPECT_EQ(peer.accepted, 1) << "no connection was renewed";
    EXPECT_EQ(socket.status().state().phase, Phase::Connected);

    // Without the bus there is nothing to hear, and nothing fails.
    SleepWatch none(QDBusConnection::connectToBus("unix:path=/nonexistent", "none"));
    EXPECT_FALSE(none.listening());
    QDBusConnection::disconnectFromBus("none");
}
