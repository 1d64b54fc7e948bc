// The peer socket against a WebSocket server on 127.0.0.1: how each kind of ending closes the
// socket and what follows it, the client's word on its handshake and on each attempt, and the
// log line each change to Failed or Reconnecting leaves.

#include "packages/kit/PeerSocket.h"

#include "EventLoop.h"
#include "LogCapture.h"
#include "ManualSchedule.h"
#include "TestWebSocketServer.h"
#include "packages/kit/PackageEnvironment.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
using namespace std::chrono_literals;
using Phase = ConnectionState::Phase;

namespace {

ConnectionBounds bounds() {
    return connectionBounds(ConnectedPeer::WebSocketClient);
}

} // namespace

// A resumption never closes with 1000, which would end the session the peer keeps; only the
// user's stop and an ending that needs the user are not tried again.
TEST(PeerSocket, EachEndingClosesWithItsCodeAndIsFollowedByWhatItCallsFor) {
    struct Case {
        const char* name;
        PeerEnding ending;
        PeerCloseCodes codes;
        int peerSees;
        Phase after;
        size_t retriesWaiting;
    } cases[] = {
        {"stop", PeerEnding::Stop, {}, 1000, Phase::Stopped, 0},
        {"retry", PeerEnding::Retry, {}, 1000, Phase::Reconnecting, 1},
        {"resume", PeerEnding::Resume, {}, 4000, Phase::Reconnecting, 1},
        {"needs the user", PeerEnding::NeedsUser, {}, 1000, Phase::Failed, 0},
        {"retry keeping the session",
         PeerEnding::Retry,
         {.retry = 4000},
         4000,
         Phase::Reconnecting,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWebSocketServer peer;
        ManualSchedule clock;
        PeerProtocol protocol;
        protocol.closeCodes = c.codes;
        PeerSocket socket("The peer", packageLog("test"), bounds(), clock.fn(), protocol);
        std::vector<PeerEnding> ended;
        Subscription ends =
            socket.ended().connect([&](const PeerEnd& e) { ended.push_back(e.ending); });
        socket.setAddress(QString::fromStdString(peer.url()));
        ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));

        socket.end(c.ending, "why");
        EXPECT_EQ(socket.status().state().phase, c.after);
        EXPECT_EQ(ended, std::vector<PeerEnding>{c.ending});
        ASSERT_TRUE(waitFor([&] { return !peer.clientCloseCodes().empty(); }));
        EXPECT_EQ(peer.clientCloseCodes(), std::vector<int>{c.peerSees});
        EXPECT_EQ(clock.pending(), c.retriesWaiting);

        // The user connects again, whatever ended it.
        socket.reconnect();
        ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));
        EXPECT_EQ(peer.connectionsAccepted(), 2);
        EXPECT_EQ(clock.pending(), 0u);
    }
}

// Open is not connected: the client's handshake decides, within the handshake bound.
TEST(PeerSocket, AProtocolHandshakeConnectsOnlyWhenTheClientSaysSo) {
    TestWebSocketServer peer;
    ManualSchedule clock;
    PeerProtocol protocol;
    protocol.handshake = PeerHandshake::Protocol;
    ConnectionBounds shortHandshake = bounds();
    shortHandshake.handshake = 300ms;
    PeerSocket socket("The peer", packageLog("test"), shortHandshake, clock.fn(), protocol);
    int opened = 0;
    Subscription opening = socket.opened().connect([&] { ++opened; });
    socket.setAddress(QString::fromStdString(peer.url()));
    ASSERT_TRUE(waitFor([&] { return opened == 1; }));
    EXPECT_EQ(socket.status().state().phase, Phase::Connecting);
    ASSERT_TRUE(waitFor([&] { return socket.status().state().phase == Phase::Reconnecting; }));
    EXPECT_EQ(socket.status().state().lastError, "The peer at " +
                                                     QString::fromStdString(peer.url()) +
                                                     " did not finish connecting within 300 ms");

    clock.runPending();
    ASSERT_TRUE(waitFor([&] { return opened == 2; }));
    socket.handshakeDone();
    EXPECT_TRUE(socket.isConnected());
}

// Each attempt asks for its address and whether it can be made; one that cannot fails without
// a socket, and a loss while the owner wants no more tries leaves it disconnected.
TEST(PeerSocket, TheClientGivesEachAttemptsAddressAndMayHoldItBack) {
    TestWebSocketServer first, second;
    ManualSchedule clock;
    QString next = QString::fromStdString(first.url());
    std::optional<QString> notReady = QString("the password could not be read");
    bool keepTrying = true;
    PeerProtocol protocol;
    protocol.nextAddress = [&] { return next; };
    protocol.beforeAttempt = [&] { return notReady; };
    protocol.keepTrying = [&] { return keepTrying; };
    PeerSocket socket("The peer", packageLog("test"), bounds(), clock.fn(), protocol);
    socket.setAddress(QString::fromStdString(first.url()));
    EXPECT_EQ(socket.status().state().phase, Phase::Reconnecting);
    EXPECT_EQ(socket.status().state().lastError, "the password could not be read");
    EXPECT_FALSE(socket.underWay());

    notReady.reset();
    clock.runPending();
    ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));
    next = QString::fromStdString(second.url());
    socket.end(PeerEnding::Resume, "asked to reconnect");
    clock.runPending();
    ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));
    EXPECT_EQ(second.connectionsAccepted(), 1);

    keepTrying = false;
    second.dropAll();
    ASSERT_TRUE(waitFor([&] { return socket.status().state().phase == Phase::Disconnected; }));
    EXPECT_FALSE(socket.status().state().lastError.isEmpty());
    EXPECT_EQ(clock.pending(), 0u);
}

// A service's only window is its log: each change to Reconnecting or Failed leaves one line
// naming the peer and its address, without the query where tokens travel.
TEST(PeerSocket, EachChangeToReconnectingOrFailedIsLoggedOnceWithThePeerAndItsAddress) {
    TestWebSocketServer peer;
    ManualSchedule clock;
    PeerSocket socket("The peer", packageLog("test"), bounds(), clock.fn());
    LogCapture log;
    socket.setAddress(QString::fromStdString(peer.url("/socket?token=secret")));
    ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));
    const QString at = "The peer at " + QString::fromStdString(peer.url("/socket"));
    socket.end(PeerEnding::Retry, "dropped");
    socket.end(PeerEnding::Retry, "dropped again"); // the wait goes on: the same change
    EXPECT_EQ(log.matching(at + " - Reconnecting").size(), 1u) << log.all().toStdString();
    socket.end(PeerEnding::NeedsUser, "refused");
    EXPECT_EQ(log.matching(at + " - Failed: refused").size(), 1u) << log.all().toStdString();
    EXPECT_TRUE(log.matching("secret").isEmpty()) << log.all().toStdString();
}
