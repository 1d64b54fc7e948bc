/*
 * Drives the Speaker.bot nodes against a local WebSocket server that records each message it gets.
 * The tests check the JSON each node sends, the reconnect after the server drops its connections,
 * and that the address is kept in the store. The fixture builds the package once through the
 * harness, with a store in a temporary directory and a manual clock. Each test first gives the
 * package the server's URL and waits for Connected before it acts. Retry waits sit on the manual
 * clock until a test runs them.
 */
#include "packages/speakerbot/speakerbot.h"

#include "LogCapture.h"
#include "ManualSchedule.h"
#include "NodeHarness.h"
#include "TestWebSocketServer.h"
#include "core/services/KeyValueStore.h"

#include <QTemporaryDir>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

using Phase = ConnectionState::Phase;

// The package on a real store beside a stand-in Speaker.bot that records what it is sent.
struct SpeakerBotTest : NodeHarness {
    // store is declared after dir, and members are built in declaration order, so the store opens
    // on a directory that already exists.
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    ManualSchedule clock;
    TestWebSocketServer speakerBot;
    // Set once by the constructor from what use() returned; every test reaches the package through
    // it.
    SpeakerBotPackage* package = nullptr;

    SpeakerBotTest() {
        package = &static_cast<SpeakerBotPackage&>(use([this](Core&) {
            PackageEnvironment environment;
            environment.store = &store;
            // clock.fn() hands the package the manual clock, so its retry waits stay pending until
            // a test calls clock.runPending().
            return createSpeakerBotPackage(environment, connectionBounds(ConnectedPeer::SpeakerBot),
                                           clock.fn());
        }));
    }
    // Polls the socket's phase, returning false if waitFor gives up before it matches.
    bool reaches(Phase phase) {
        return waitFor([&] { return package->socket().status().state().phase == phase; });
    }
};

} // namespace

TEST_F(SpeakerBotTest, EachNodeSendsItsRequestInSpeakerBotsShape) {
    package->setUrl(QString::fromStdString(speakerBot.url()));
    ASSERT_TRUE(reaches(Phase::Connected));
    struct Case {
        const char* node;
        std::vector<std::pair<QString, Value>> inputs;
        const char* sent;
    };
    const Case cases[] = {
        {"SpeakerBot Speak",
         {{"voice", QString("Brian")}, {"message", QString("Thanks \"Ana\"!")}},
         R"({"voice":"Brian","message":"Thanks \"Ana\"!","id":"Lattiscope","request":"Speak"})"},
        {"SpeakerBot Stop Current", {}, R"({"id":"Lattiscope","request":"Stop"})"},
        {"SpeakerBot Toggle TTS", {{"state", true}}, R"({"id":"Lattiscope","request":"Enable"})"},
        {"SpeakerBot Toggle TTS", {{"state", false}}, R"({"id":"Lattiscope","request":"Disable"})"},
        {"SpeakerBot Events Toggle",
         {{"state", false}},
         R"({"id":"Lattiscope","request":"Events","state":"off"})"},
        {"SpeakerBot Queue Toggle", {{"state", true}}, R"({"id":"Lattiscope","request":"Pause"})"},
        {"SpeakerBot Queue Toggle",
         {{"state", false}},
         R"({"id":"Lattiscope","request":"Resume"})"},
        {"SpeakerBot Queue Clear", {}, R"({"id":"Lattiscope","request":"Clear"})"},
    };
    for (const auto& c : cases) {
        Node* node = add(c.node);
        for (const auto& [input, value] : c.inputs)
            set(node, input, value);
        // before is taken after the inputs are set, so the wait below needs exactly one new
        // message from this run.
        size_t before = speakerBot.received().size();
        // A run that sent its request yields output; the disconnected test shows an empty result
        // when nothing could be sent.
        EXPECT_FALSE(run(node, {}).empty()) << c.node;
        ASSERT_TRUE(waitFor([&] { return speakerBot.received().size() == before + 1; })) << c.node;
        EXPECT_EQ(speakerBot.received().back(), c.sent);
        // Each case removes its node, so the graph never holds more than one of them.
        graph.deleteNode(node->id());
    }
}

// Speaker.bot quitting shows as disconnected, and the package comes back when it returns.
TEST_F(SpeakerBotTest, AClosedConnectionIsShownAndTriedAgain) {
    package->setUrl(QString::fromStdString(speakerBot.url()));
    ASSERT_TRUE(reaches(Phase::Connected));
    // Dropping every connection from the server side must leave the package in Reconnecting, not
    // Disconnected.
    speakerBot.dropAll();
    ASSERT_TRUE(reaches(Phase::Reconnecting));
    Node* speak = add("SpeakerBot Speak");
    QStringList log = captureLog([&] { EXPECT_TRUE(run(speak, {}).empty()); });
    EXPECT_TRUE(log.contains("WebSocket not connected!")) << log.join("\n").toStdString();
    // The retry waits on the manual clock; running it makes the second accepted connection counted
    // below.
    clock.runPending();
    ASSERT_TRUE(reaches(Phase::Connected));
    EXPECT_EQ(speakerBot.connectionsAccepted(), 2);
}

TEST_F(SpeakerBotTest, TheAddressIsRememberedUntilCleared) {
    QString url = QString::fromStdString(speakerBot.url());
    package->setUrl(url);
    // The URL is stored as a JSON string, quotes included.
    EXPECT_EQ(store.get("SpeakerBotPort"), "\"" + url + "\"");
    ASSERT_TRUE(reaches(Phase::Connected));

    PackageEnvironment environment;
    environment.store = &store;
    // A second package on the same store gets no setUrl call yet connects, so the address is read
    // back from the store when the package is created.
    auto restarted = createSpeakerBotPackage(
        environment, connectionBounds(ConnectedPeer::SpeakerBot), clock.fn());
    auto& again = static_cast<SpeakerBotPackage&>(*restarted);
    EXPECT_TRUE(waitFor([&] { return again.socket().isConnected(); }));

    package->setUrl(std::nullopt);
    // Passing nullopt removes the stored address and leaves the socket Disconnected.
    EXPECT_FALSE(store.get("SpeakerBotPort"));
    EXPECT_EQ(package->socket().status().state().phase, Phase::Disconnected);
}
