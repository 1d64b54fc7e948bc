#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lattiscope::testing {

// A WebSocket server on 127.0.0.1 (an ephemeral port), serving on its own thread: what a
// service's stand-in is built on. It records the texts clients send, answers them through a
// script, sends texts to every client, and drops every connection on demand (a network
// hiccup, for reconnection tests).
class TestWebSocketServer {
public:
    // Answers one received text: the texts to send back, none to stay quiet.
    using Script = std::function<std::vector<std::string>(const std::string& received)>;

    explicit TestWebSocketServer(Script script = {});
    ~TestWebSocketServer(); // closes every connection and joins its thread

    std::string url(const std::string& path = "/") const;

    std::vector<std::string> received() const;
    int connectionsAccepted() const;
    // Sends the text to every open client.
    void sendToAll(const std::string& text);
    // Closes every open connection without a closing handshake, as a lost network does.
    void dropAll();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace lattiscope::testing
