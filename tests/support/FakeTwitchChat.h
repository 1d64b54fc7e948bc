#pragma once

#include "TestWebSocketServer.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lattiscope::testing {

// Twitch's IRC chat over a WebSocket on 127.0.0.1. A client logs in with CAP REQ, PASS
// oauth:<token> and NICK: a token `valid` accepts gets the CAP ACK, the welcome block and
// GLOBALUSERSTATE; another gets "Login authentication failed" and a close, a PASS without
// "oauth:" "Improperly formatted auth". JOIN is echoed with NAMES, USERSTATE and a full
// ROOMSTATE, PART is echoed, PING is answered with PONG, and a PRIVMSG gets a USERSTATE and
// no echo; one over Twitch's rate limit (20 per 30 s, 100 in the client's own channel) gets
// msg_ratelimit and is dropped. Lines the test injects go to the connections that joined
// their channel, without tags to one that did not ask for them.
class FakeTwitchChat {
public:
    using TokenCheck = std::function<bool(const std::string& token)>;
    struct Login {
        std::string token, nick, caps;
    };
    struct Sent {
        std::string channel, text;
        bool operator==(const Sent&) const = default;
    };
    using Tags = std::vector<std::pair<std::string, std::string>>;

    explicit FakeTwitchChat(TokenCheck valid);

    std::string url() const { return server_.url("/irc"); }
    int connectionsAccepted() const { return server_.connectionsAccepted(); }

    // The logins that succeeded, in order.
    std::vector<Login> logins() const;
    // Whether the latest logged-in connection has joined the channel ("#name").
    bool joined(const std::string& channel) const;
    // Every JOIN and PART line received, in order.
    std::vector<std::string> joinsAndParts() const;
    // The chat lines that passed, in order.
    std::vector<Sent> sent() const;
    // How many lines the rate limit dropped.
    int rateLimited() const;
    // Every frame clients sent, in order.
    std::vector<std::string> frames() const { return server_.received(); }
    // Moves the clock of the rate limit on, as if that much time had passed.
    void advance(long long ms);
    // From now on chat lines are dropped with a NOTICE of that msg-id and text (msg_banned,
    // msg_duplicate …), or with no answer at all when the msg-id is empty.
    void refuseLines(std::string msgId, std::string text = {});

    // Sends a line to every connection that joined the channel; other lines (RECONNECT,
    // PING) to every connection.
    void toChannel(const std::string& channel, const std::string& line);
    void toAll(const std::string& line) { server_.sendToAll(line + "\r\n"); }
    // A chat line of a user: tags (escaped here), the prefix of the login, the text.
    static std::string privmsg(const Tags& tags, const std::string& login,
                               const std::string& channel, const std::string& text);
    // `@tags :tmi.twitch.tv COMMAND #channel[ :text]`, tags escaped here.
    static std::string serverLine(const Tags& tags, const std::string& command,
                                  const std::string& channel, const std::string& text = {});
    // Says RECONNECT, then closes every connection as Twitch does.
    void reconnect();
    void dropAll() { server_.dropAll(); }
    std::vector<int> clientCloseCodes() const { return server_.clientCloseCodes(); }

private:
    struct Connection {
        std::string caps, token, nick;
        bool loggedIn = false;
        std::set<std::string> channels;
        std::vector<long long> sentAtMs;
    };
    TestWebSocketServer::Reply receive(int connection, const std::string& frame);
    void line(Connection& connection, const std::string& text, TestWebSocketServer::Reply& reply);

    TokenCheck valid_;
    mutable std::mutex mutex_;
    std::map<int, Connection> connections_;
    std::vector<Login> logins_;
    std::vector<std::string> joinsAndParts_;
    std::vector<Sent> sent_;
    int rateLimited_ = 0;
    std::optional<std::pair<std::string, std::string>> refusal_; // msg-id and text
    long long advancedMs_ = 0;
    int nextId_ = 0;
    TestWebSocketServer server_; // last: its thread calls into the members above
};

} // namespace lattiscope::testing
