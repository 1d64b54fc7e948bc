/*
 * Imitates Twitch's EventSub WebSocket for tests. On each new connection the server sends a
 * session_welcome carrying a session id derived from the connection number and the current
 * keepalive timeout. Any frame a client sends closes that connection with 4001. The static helpers
 * build messages in EventSub's envelope shape of metadata plus payload, so tests can construct
 * notifications to send.
 */
#pragma once

#include "TestWebSocketServer.h"

#include <atomic>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <string>

namespace lattiscope::testing {

// Twitch's EventSub WebSocket on loopback: each connection is welcomed with a session of its
// own ("session-<n>"), unless told to stay quiet; a client frame closes it with 4001.
struct FakeEventSub {
    std::atomic<bool> greet{true};
    std::atomic<double> keepaliveSeconds{10};
    // server is declared after greet and keepaliveSeconds, so both exist before its handlers can
    // read them. The welcome reads both when each connection opens.
    TestWebSocketServer server{TestWebSocketServer::Options{
        .onText =
            [](int, const std::string&) {
                return TestWebSocketServer::Reply{{}, 4001, "client sent inbound traffic"};
            },
        .onOpen = [this](int connection) -> std::vector<std::string> {
            if (!greet) return {};
            return {envelope(
                "session_welcome", {},
                boost::json::object{{"session", boost::json::object{{"id", session(connection)},
                                                                    {"status", "connected"},
                                                                    {"connected_at", kTime},
                                                                    {"keepalive_timeout_seconds",
                                                                     keepaliveSeconds.load()},
                                                                    {"reconnect_url", nullptr}}}})};
        }}};

    static constexpr const char* kTime = "2026-01-01T10:00:00.123456789Z";

    // Matches the id in each connection's welcome, so a test can predict it: connection 2 gets
    // "session-2".
    static std::string session(int connection) { return "session-" + std::to_string(connection); }
    std::string url() const { return server.url("/ws"); }

    // The caller's metadata keys are kept, but message_id, message_type and message_timestamp are
    // always overwritten, the timestamp with the fixed kTime.
    static std::string envelope(const std::string& type, boost::json::object metadata,
                                boost::json::object payload, const std::string& messageId = "m") {
        metadata["message_id"] = messageId;
        metadata["message_type"] = type;
        metadata["message_timestamp"] = kTime;
        return boost::json::serialize(
            boost::json::object{{"metadata", metadata}, {"payload", payload}});
    }
    // event is JSON text parsed without an error code, so malformed text throws.
    // subscription_version is always "1".
    static std::string notification(const std::string& type, const std::string& event,
                                    const std::string& messageId) {
        return envelope("notification",
                        {{"subscription_type", type}, {"subscription_version", "1"}},
                        {{"subscription", boost::json::object{{"type", type}}},
                         {"event", boost::json::parse(event)}},
                        messageId);
    }
};

} // namespace lattiscope::testing
