// The bots' Gateway connections against the stand-in Gateway: the handshake and heartbeats,
// what ends a connection, and how a dropped one comes back.

#include "DiscordFixture.h"
#include "packages/kit/AfterSleep.h"

#include <QElapsedTimer>
#include <boost/json/serialize.hpp>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace json = boost::json;

namespace {

using Phase = ConnectionState::Phase;

struct DiscordGatewayTest : DiscordFixture {
    DiscordGatewayTest() {
        discord.heartbeatIntervalMs = 40000;
        registerDiscord();
        EXPECT_EQ(finish(auth().addBot("bot-token")), (std::variant<bool, QString>(true)));
    }
    QString lastError() { return gateway().status("500")->state().lastError; }
    // Moves the clock to the heartbeat or reconnection waits pending now.
    std::vector<int64_t> tick() { return clock.runDue(); }
};

TEST_F(DiscordGatewayTest, HandshakeIdentifiesWithTheIntentsAndHeartbeatsWithTheLastSequence) {
    connectGateway();
    EXPECT_EQ(phase(), Phase::Connected);
    EXPECT_TRUE(gateway().session("500"));
    EXPECT_EQ(store.get("packages.discord"), R"({"bots":{"500":{"gateway":true}},"users":[]})");
    EXPECT_EQ(discord.gatewayTargets(), (std::vector<std::string>{"/?v=10&encoding=json"}));
    auto identify = framesOf(2);
    ASSERT_EQ(identify.size(), 1u);
    EXPECT_EQ(json::serialize(identify[0]),
              R"({"op":2,"d":{"token":"bot-token","intents":33280,)"
              R"("properties":{"os":"linux","browser":"Lattiscope","device":"Lattiscope"}}})");

    // The first beat comes after the jittered part of the interval, then one per interval,
    // each carrying the last sequence number seen (READY's).
    EXPECT_EQ(tick(), (std::vector<int64_t>{20000}));
    ASSERT_TRUE(waitFor([&] { return framesOf(1).size() == 1; }));
    EXPECT_EQ(json::serialize(framesOf(1)[0]), R"({"op":1,"d":1})");
    ASSERT_TRUE(waitFor([&] { return gateway().session("500")->heartbeatAcknowledged(); }));
    EXPECT_EQ(tick(), (std::vector<int64_t>{40000}));
    ASSERT_TRUE(waitFor([&] { return framesOf(1).size() == 2; }));
    EXPECT_EQ(phase(), Phase::Connected);
    EXPECT_EQ(discord.gatewayConnections(), 1);

    // A second connect while connected changes nothing.
    connectGateway();
    EXPECT_EQ(discord.gatewayConnections(), 1);
}

TEST_F(DiscordGatewayTest, ABadTokenFailsTheConnectAndIsNotTriedAgain) {
    discord.removeBot("bot-token"); // reset in Discord's portal after the bot was added
    auto failure = finish(gateway().connectSocket("500"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("Discord refused the bot token (4004)"))
        << failure->toStdString();
    EXPECT_EQ(phase(), Phase::Failed);
    EXPECT_EQ(lastError(), "Discord refused the bot token (4004)");
    EXPECT_FALSE(gateway().session("500"));
    EXPECT_EQ(clock.pending(), 0u) << "no heartbeat and no new attempt";
    EXPECT_EQ(store.get("packages.discord"), R"({"bots":{"500":{}},"users":[]})");
}

struct DiscordGatewayUnreachableTest : DiscordFixture {
    DiscordGatewayUnreachableTest() {
        gatewayAddress = "ws://127.0.0.1:" + std::to_string(TestHttpServer::closedPort()) +
                         "/?v=10&encoding=json";
    }
};

TEST_F(DiscordGatewayUnreachableTest, AConnectNobodyAnswersFailsSayingWhy) {
    registerDiscord();
    ASSERT_EQ(finish(auth().addBot("bot-token")), (std::variant<bool, QString>(true)));
    auto failure = finish(gateway().connectSocket("500"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("The Gateway connection failed: Connection refused"))
        << failure->toStdString();
    EXPECT_EQ(phase(), Phase::Disconnected);
    EXPECT_EQ(clock.pending(), 0u);
}

// A Gateway that goes away after READY is brought back while the bot's switch is on:
// resumed where Discord allows it, identified afresh where it does not; 4004 ends it.
TEST_F(DiscordGatewayTest, ALostGatewayResumesWithBackoffWhileTheSwitchIsOn) {
    connectGateway();
    discord.dropGateway();
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Reconnecting; }));
    EXPECT_TRUE(gateway().session("500")) << "listeners stay through the reconnection";
    EXPECT_EQ(tick(), (std::vector<int64_t>{1000})) << "the heartbeat was stopped";
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Connected; }));
    auto resume = framesOf(6);
    ASSERT_EQ(resume.size(), 1u);
    EXPECT_EQ(json::serialize(resume[0]),
              R"({"op":6,"d":{"token":"bot-token","session_id":"session-1","seq":1}})");
    EXPECT_EQ(discord.gatewayTargets().back(), "/?v=10&encoding=json");

    // A close that ends the session: a fresh Identify.
    discord.closeGateway(4009, "Session timed out.");
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Reconnecting; }));
    tick();
    ASSERT_TRUE(waitFor([&] { return framesOf(2).size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Connected; }));

    // A refused token is not tried again.
    discord.closeGateway(4004, "Authentication failed.");
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Failed; }));
    EXPECT_EQ(lastError(), "Discord refused the bot token (4004)");
    EXPECT_EQ(clock.pending(), 0u);
}

// The resume address READY named is gone: one refused attempt there keeps the session, the
// second gives it up, and the bot identifies afresh at the main address, saying so once.
TEST_F(DiscordGatewayTest, AResumeAddressThatCannotBeReachedIsGivenUpForANewSession) {
    LogCapture log;
    discord.resumeGatewayUrl = "ws://127.0.0.1:" + std::to_string(TestHttpServer::closedPort());
    connectGateway();
    QStringList heard;
    Subscription listening = gateway().session("500")->dispatched().connect(
        [&](const QString& event, const json::object& data) {
            if (event == "MESSAGE_CREATE")
                heard << QString::fromStdString(std::string(data.at("content").as_string()));
        });
    discord.dropGateway();
    const auto attempt = [&] { return gateway().status("500")->state().attempt; };
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Reconnecting && attempt() == 1; }));
    tick(); // refused at the resume address
    ASSERT_TRUE(waitFor([&] { return attempt() == 2; }));
    EXPECT_FALSE(lastError().contains("afresh")) << lastError().toStdString();
    tick(); // refused again: the session is given up
    ASSERT_TRUE(waitFor([&] { return attempt() == 3; }));
    EXPECT_TRUE(lastError().contains("starting afresh with a new session"))
        << lastError().toStdString();
    discord.dispatchMessage(json::object{{"type", 0}, {"content", "while away"}});

    tick();
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Connected; }));
    EXPECT_EQ(framesOf(2).size(), 2u) << "identified afresh";
    EXPECT_TRUE(framesOf(6).empty());
    EXPECT_EQ(discord.gatewayTargets(),
              (std::vector<std::string>{"/?v=10&encoding=json", "/?v=10&encoding=json"}));
    EXPECT_EQ(log.matching("is disconnected: Discord's resume address failed").size(), 1)
        << log.all().toStdString();
    EXPECT_EQ(log.matching("are lost").size(), 1) << log.all().toStdString();

    discord.dispatchMessage(json::object{{"type", 0}, {"content", "after"}});
    ASSERT_TRUE(waitFor([&] { return heard.contains("after"); }));
    EXPECT_FALSE(heard.contains("while away")) << "a new session is not handed what it missed";
}

// Discord's request to reconnect keeps the session: the old socket is closed with a code
// that does not end it (1000 and 1001 would), and the new one resumes.
TEST_F(DiscordGatewayTest, AReconnectRequestResumesTheSession) {
    connectGateway();
    discord.sendGatewayText(R"({"op":7,"d":null})");
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Reconnecting; }));
    tick();
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Connected; }));
    EXPECT_EQ(framesOf(6).size(), 1u);
    EXPECT_EQ(framesOf(2).size(), 1u) << "identified afresh: the session was given up";
    ASSERT_TRUE(waitFor([&] { return !discord.gatewayCloseCodes().empty(); }));
    const int code = discord.gatewayCloseCodes().front();
    EXPECT_TRUE(code != 1000 && code != 1001) << "closed with " << code << ", ending the session";
}

TEST_F(DiscordGatewayTest, AHeartbeatLeftWithoutAckMeansADeadLinkThatIsResumed) {
    connectGateway();
    discord.acknowledge = false;
    tick();
    ASSERT_TRUE(waitFor([&] { return framesOf(1).size() == 1; }));
    tick(); // the next beat finds no ACK
    EXPECT_EQ(phase(), Phase::Reconnecting);
    EXPECT_EQ(lastError(), "Discord did not acknowledge the last heartbeat");
    discord.acknowledge = true;
    tick();
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Connected; }));
    EXPECT_EQ(framesOf(6).size(), 1u);
}

// After the computer slept the Gateway is not left to its heartbeat: a live one is resumed on a
// new socket at once, one waiting on its backoff is tried now, with no wait on the clock.
TEST_F(DiscordGatewayTest, AfterSleepTheGatewayIsResumedAtOnce) {
    connectGateway();
    QElapsedTimer sinceWake;
    sinceWake.start();
    afterSleep();
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Connected && framesOf(6).size() == 1; }));
    std::printf("Discord's Gateway: resumed %.1f ms after the wake\n",
                sinceWake.nsecsElapsed() / 1e6);

    discord.dropGateway();
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Reconnecting; }));
    afterSleep();
    ASSERT_TRUE(waitFor([&] { return phase() == Phase::Connected && framesOf(6).size() == 2; }));
}

TEST_F(DiscordGatewayTest, DisconnectTurnsTheSwitchOffAndNothingComesBack) {
    connectGateway();
    gateway().disconnectSocket("500");
    EXPECT_EQ(phase(), Phase::Disconnected);
    EXPECT_FALSE(gateway().session("500"));
    EXPECT_EQ(store.get("packages.discord"), R"({"bots":{"500":{"gateway":false}},"users":[]})");
    EXPECT_EQ(clock.pending(), 0u);
}

// Frames that are not Gateway payloads are skipped; the connection goes on.
TEST_F(DiscordGatewayTest, MalformedFramesAreIgnored) {
    connectGateway();
    for (const char* frame : {"not json", "[1,2]", R"({"op":"ten"})", R"({"d":{}})",
                              R"({"op":0,"t":"MESSAGE_CREATE","d":"text","s":"x"})"})
        discord.sendGatewayText(frame);
    QString heard;
    Subscription listening = gateway().session("500")->dispatched().connect(
        [&](const QString& event, const json::object& data) {
            if (event == "MESSAGE_CREATE") heard = QString::fromStdString(json::serialize(data));
        });
    discord.dispatchMessage(json::object{{"type", 0}, {"content", "still here"}});
    ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard, R"({"type":0,"content":"still here"})");
    EXPECT_EQ(phase(), Phase::Connected);
}

} // namespace
