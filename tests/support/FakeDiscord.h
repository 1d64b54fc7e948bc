#pragma once

#include "TestHttpServer.h"
#include "TestWebSocketServer.h"

#include <atomic>
#include <boost/json/value.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lattiscope::testing {

// A stand-in for Discord on 127.0.0.1: the REST API under "/api/v10", webhooks under
// "/api/webhooks", the account service's Discord credentials under "/api", and the Gateway
// on a WebSocket of its own. REST requests must carry content-type JSON and an Authorization
// Discord knows ("Bot " + a bot token, "Bearer " + a linked user's token), else 401 in
// Discord's error shape. The Gateway greets with Hello, answers each heartbeat with an ACK,
// READY after a good Identify (closing with 4004 after a bad one), the missed messages and
// RESUMED after a Resume of a session it knows (op 9 otherwise), and closes with 4002 on a frame
// that is not JSON and with 4003 on anything but a heartbeat before Identify.
class FakeDiscord {
public:
    struct User {
        std::string id, username;
        std::optional<std::string> globalName = std::nullopt;
    };
    struct Call {
        std::string method, path; // path without "/api/v10"
        std::string body, contentType, authorization;
        std::string route() const { return method + " " + path; }
        boost::json::value json() const; // the body's JSON, null when it has none
    };
    using Reply = TestHttpServer::Reply;

    FakeDiscord();

    // A bot Discord accepts the token of.
    void addBot(const User& bot, const std::string& token);
    void removeBot(const std::string& token);
    // A Discord account linked at the account service, with a fresh token.
    void link(const User& user);
    // Issues the user a new token; Discord refuses the old one from then on.
    void expire(const std::string& userId);
    int refreshes() const;
    // What GET /users/{id}, GET /guilds/{id}/members/{id} and GET /guilds/{id}/roles answer.
    void addUser(const User& user);
    void addMember(const std::string& guildId, const std::string& userId,
                   boost::json::value member);
    void setRoles(const std::string& guildId, boost::json::value roles);
    // The next answer to "METHOD /path" of a request that passed the checks; queued in order.
    void script(const std::string& route, Reply reply);
    // The REST and webhook requests since the last call.
    std::vector<Call> takeCalls();

    std::string accountUrl() const { return http_.url(""); }
    std::string apiUrl() const { return http_.url("/api/v10"); }
    std::string webhookUrl() const { return http_.url("/api/webhooks/77/webhook-token"); }
    std::string gatewayUrl() const { return gateway_.url("/?v=10&encoding=json"); }

    // The Gateway's heartbeat interval, announced in each Hello.
    std::atomic<int> heartbeatIntervalMs{45000};
    // Whether new Gateway connections are greeted with Hello.
    std::atomic<bool> greet{true};
    // Whether heartbeats are acknowledged (off: a link that went dead on Discord's side).
    std::atomic<bool> acknowledge{true};
    // Hands a MESSAGE_CREATE with this data to every identified connection; a session resumed
    // later is handed the ones it missed before RESUMED, as Discord replays them.
    void dispatchMessage(boost::json::value message);
    // Where READY says a session is resumed (a relay in front of the Gateway); empty: the
    // Gateway itself. Set before clients connect.
    std::string resumeGatewayUrl;
    // The frames clients sent to the Gateway, parsed.
    std::vector<boost::json::value> gatewayFrames() const;
    // Connections accepted so far.
    int gatewayConnections() const { return gateway_.connectionsAccepted(); }
    // The path and query of each Gateway connection.
    std::vector<std::string> gatewayTargets() const { return gateway_.upgradeTargets(); }
    void dropGateway() { gateway_.dropAll(); }
    // How each Gateway connection was closed by its client (see TestWebSocketServer).
    std::vector<int> gatewayCloseCodes() const { return gateway_.clientCloseCodes(); }
    void sendGatewayText(const std::string& text) { gateway_.sendToAll(text); }
    void closeGateway(uint16_t code, const std::string& reason) { gateway_.closeAll(code, reason); }

    // The fields of a multipart/form-data body, in order.
    static std::vector<std::pair<std::string, std::string>>
    formFields(const std::string& contentType, const std::string& body);

private:
    std::optional<Reply> answer(const TestHttpServer::Exchange& exchange);
    std::optional<Reply> account(const TestHttpServer::Exchange& exchange);
    Reply api(const TestHttpServer::Exchange& exchange);
    std::string credentialJson(const User& user) const;
    TestWebSocketServer::Reply gatewayText(int connection, const std::string& text);
    std::string dispatch(const std::string& event, boost::json::value data);

    mutable std::mutex mutex_;
    std::map<std::string, User> botsByToken_;
    std::vector<User> linked_;
    std::map<std::string, std::string> tokens_; // linked user id → live token
    int generation_ = 0;
    int refreshes_ = 0;
    std::map<std::string, User> users_;
    std::map<std::string, boost::json::value> members_; // "guild/user" → member
    std::map<std::string, boost::json::value> roles_;   // guild → roles
    std::map<std::string, std::deque<Reply>> scripted_;
    std::vector<Call> calls_;
    // The Gateway's side: identified connections, the sessions it knows, the sequence.
    std::set<int> identified_;
    std::set<std::string> sessions_;
    int sequence_ = 0;
    std::vector<std::pair<int, std::string>> dispatched_; // messages by sequence number
    std::vector<std::string> frames_;
    TestHttpServer http_;
    TestWebSocketServer gateway_; // last: it stops before the state it reads goes
};

} // namespace lattiscope::testing
