/*
 * Checks the Socket.IO framing functions on their own, with no network. readEnginePacket takes the
 * one-character engine type, and readSocketPacket reads a message's payload into socket type,
 * event name, arguments and error. readHandshake takes the ping interval and timeout from the open
 * packet's JSON. Each returns an empty optional for what it refuses, and the cases pin down which
 * layer, engine or socket, refuses each bad text.
 */
#include "BadNumbers.h"
#include "packages/streamlabs/SocketIoClient.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <map>

using namespace lattiscope;
using namespace lattiscope::socketio;
using lattiscope::testing::badNumbers;

TEST(SocketIoFramingTest, PacketsAreReadOrRefused) {
    // An empty engineType means readEnginePacket refuses the text. An empty socketType means the
    // engine packet is read but readSocketPacket refuses it. arguments is the serialized JSON
    // array left after the event name, checked only when not empty.
    struct Case {
        QString text;
        std::optional<char> engineType;
        std::optional<char> socketType; // for messages ('4')
        QString eventName;
        std::string arguments;
        QString error = {};
    };
    const Case cases[] = {
        {R"(0{"sid":"a","pingInterval":25000,"pingTimeout":5000})", '0', {}, {}, {}},
        {"2", '2', {}, {}, {}},
        {"3", '3', {}, {}, {}},
        {"40", '4', '0', {}, {}},
        {"41", '4', '1', {}, {}},
        {R"(42["event",{"type":"donation"}])", '4', '2', "event", R"([{"type":"donation"}])"},
        {R"(4212["event",1,"two"])", '4', '2', "event", R"([1,"two"])"}, // with an ack id
        {R"(44"Not authorized")", '4', '4', {}, {}, "Not authorized"},
        {R"(44{"message":"Not authorized"})", '4', '4', {}, {}, "Not authorized"},
        {R"(44{"message":7})", '4', '4', {}, {}, {}},
        {"", {}, {}, {}, {}},
        {"9garbage", {}, {}, {}, {}},
        {R"(42/admin,["event",{}])", '4', {}, {}, {}}, // another namespace
        {R"(42["event")", '4', {}, {}, {}},            // cut short
        {R"(42[])", '4', {}, {}, {}},
        {R"(42[7,"x"])", '4', {}, {}, {}}, // a name that is no text
        {"4", '4', {}, {}, {}},
    };
    for (const auto& c : cases) {
        auto engine = readEnginePacket(c.text);
        ASSERT_EQ(engine.has_value(), c.engineType.has_value()) << c.text.toStdString();
        if (!engine) continue;
        EXPECT_EQ(engine->type, *c.engineType);
        // Only messages ('4') carry a socket packet; "0", "2" and "3" stop here after their type.
        if (engine->type != '4') continue;
        auto socket = readSocketPacket(engine->payload);
        ASSERT_EQ(socket.has_value(), c.socketType.has_value()) << c.text.toStdString();
        if (!socket) continue;
        EXPECT_EQ(socket->type, *c.socketType);
        EXPECT_EQ(socket->eventName, c.eventName);
        // "44{"message":7}" is still read as an error packet but leaves error empty, because its
        // message is not text. A bare "4" is an engine message with nothing after its type, and it
        // is refused at this layer.
        EXPECT_EQ(socket->error, c.error);
        if (!c.arguments.empty()) {
            EXPECT_EQ(boost::json::serialize(socket->arguments), c.arguments);
        }
    }
}

TEST(SocketIoFramingTest, TheHandshakeGivesThePingTimes) {
    auto handshake =
        readHandshake(R"({"sid":"a","upgrades":[],"pingInterval":3000,"pingTimeout":2000})");
    ASSERT_TRUE(handshake);
    // The counts are the same numbers the JSON gave, 3000 and 2000.
    EXPECT_EQ(handshake->pingInterval.count(), 3000);
    EXPECT_EQ(handshake->pingTimeout.count(), 2000);
    // Refused here: an empty text, JSON that is not an object, a text interval, and an interval of
    // zero.
    for (const char* bad : {"", "[]", R"({"pingInterval":"x","pingTimeout":1})",
                            R"({"pingInterval":0,"pingTimeout":1})"})
        EXPECT_FALSE(readHandshake(bad)) << bad;
}

// A tiny interval would have the client ping without pause, a huge one overflow its timer:
// each is held to one second .. ten minutes, and what is no positive number is refused.
TEST(SocketIoFramingTest, PingTimesFromTheServerAreHeldToSaneBounds) {
    // Of badNumbers(), only these texts are accepted, each clamped: 0.5 rises to 1000, and every
    // value past 600000 comes down to it, even integers too large for 64 bits. Any other entry
    // must make readHandshake fail.
    const std::map<std::string, int64_t> heldTo{{"0.5", 1000},
                                                {"1e300", 600000},
                                                {"1e400", 600000},
                                                {"99999999999999999999999", 600000},
                                                {"18446744073709551615", 600000}};
    for (const std::string& bad : badNumbers()) {
        auto handshake = readHandshake(QString::fromStdString(
            R"({"sid":"a","pingInterval":)" + bad + R"(,"pingTimeout":)" + bad + "}"));
        auto held = heldTo.find(bad);
        if (held == heldTo.end()) {
            EXPECT_FALSE(handshake) << bad;
            continue;
        }
        ASSERT_TRUE(handshake) << bad;
        EXPECT_EQ(handshake->pingInterval.count(), held->second) << bad;
        EXPECT_EQ(handshake->pingTimeout.count(), held->second) << bad;
    }
}
