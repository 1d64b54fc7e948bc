#pragma once

#include "TestWebSocketServer.h"

#include <atomic>
#include <string>
#include <vector>

namespace lattiscope::testing {

// Streamlabs' Socket API on loopback, speaking Engine.IO 3: it opens the session and the
// default namespace (or refuses the token), answers pings unless told to stay quiet, and
// pushes what the test sends as alerts.
struct FakeStreamlabsSocket {
    std::atomic<bool> answerPings{true};
    std::atomic<bool> refuseToken{false}; // set: the namespace answers "Not authorized"
    TestWebSocketServer server{TestWebSocketServer::Options{
        [this](int, const std::string& text) {
            TestWebSocketServer::Reply reply;
            if (text == "2" && answerPings) reply.texts = {"3"};
            return reply;
        },
        [this](int) {
            return std::vector<std::string>{
                R"(0{"sid":"s1","upgrades":[],"pingInterval":25000,"pingTimeout":5000})",
                refuseToken ? R"(44"Not authorized")" : "40"};
        },
        {},
        0}};
};

} // namespace lattiscope::testing
