#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lattiscope::testing {

// A WebSocket server on 127.0.0.1 (an ephemeral port), serving on its own thread: what a
// service's stand-in is built on. It records the texts clients send, answers them through a
// script, sends texts to every client, and drops every connection on demand (a network
// hiccup, for reconnection tests). Stand-ins for protocols that keep a session per
// connection see which connection spoke, greet new ones, and close them with a code.
class TestWebSocketServer {
public:
    // Answers one received text: the texts to send back, none to stay quiet.
    using Script = std::function<std::vector<std::string>(const std::string& received)>;

    // What a session stand-in sends back, and whether it then closes the connection.
    struct Reply {
        std::vector<std::string> texts = {};
        std::optional<uint16_t> closeCode = std::nullopt;
        std::string closeReason = {};
    };
    struct Options {
        // Each received text, with the number of the connection it came on.
        std::function<Reply(int connection, const std::string& received)> onText = {};
        // The texts a new connection is greeted with.
        std::function<std::vector<std::string>(int connection)> onOpen = {};
        // Chosen in the handshake when the client offers it.
        std::string subprotocol = {};
        // A port of the caller's choice (a service coming back where it was); 0 for any.
        uint16_t port = 0;
    };

    explicit TestWebSocketServer(Script script = {});
    explicit TestWebSocketServer(Options options);
    ~TestWebSocketServer(); // closes every connection and joins its thread

    std::string url(const std::string& path = "/") const;
    uint16_t port() const;

    std::vector<std::string> received() const;
    int connectionsAccepted() const;
    // The path and query of each connection's upgrade request, in order.
    std::vector<std::string> upgradeTargets() const;
    // How each connection ended, as the server read it: the close code of the closing
    // handshake, or 1006 when the link just died.
    std::vector<int> clientCloseCodes() const;
    // Sends the text to every open client.
    void sendToAll(const std::string& text);
    void sendTo(int connection, const std::string& text);
    // Closes every open connection without a closing handshake, as a lost network does.
    void dropAll();
    // Closes every open connection with a closing handshake giving the code and reason.
    void closeAll(uint16_t code, const std::string& reason);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace lattiscope::testing
