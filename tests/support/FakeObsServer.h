#pragma once

#include "TestWebSocketServer.h"

#include <boost/json/object.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lattiscope::testing {

// A stand-in for an OBS WebSocket 5 server (JSON encoding) on 127.0.0.1: greets each
// connection with Hello (with a challenge when it has a password), checks Identify in OBS's
// order and closes with OBS's codes, answers requests and batches from canned answers
// (unknown types get 204), and sends events only to identified sessions subscribed to them.
class FakeObsServer {
public:
    struct Options {
        std::optional<std::string> password;
        uint16_t port = 0; // 0 for any free port
    };
    struct Request {
        std::string type;
        boost::json::object data;
    };

    FakeObsServer();
    explicit FakeObsServer(Options options);

    std::string url() const { return server_.url(); }
    uint16_t port() const { return server_.port(); }
    int connectionsAccepted() const { return server_.connectionsAccepted(); }

    // Every later request of that type succeeds with the data, or is refused.
    void answer(const std::string& requestType, boost::json::object data = {});
    void refuse(const std::string& requestType, int code, std::string comment = {});
    // Requests of that type are never answered.
    void ignore(const std::string& requestType);

    // Requests as received, batched ones included, in order.
    std::vector<Request> requests() const;
    // The `d` of every Identify received.
    std::vector<boost::json::object> identifies() const;
    int identifiedSessions() const;

    // Sends the event to every identified session whose subscriptions hold its intent.
    void emitEvent(const std::string& type, uint32_t intent,
                   std::optional<boost::json::object> data = std::nullopt);
    // A text as it stands, to every session (malformed frames).
    void sendRaw(const std::string& text) { server_.sendToAll(text); }
    // OBS's own ways of ending sessions: a close code, or a lost network.
    void closeAll(uint16_t code, const std::string& reason) { server_.closeAll(code, reason); }
    void dropAll() { server_.dropAll(); }
    std::vector<int> clientCloseCodes() const { return server_.clientCloseCodes(); }

private:
    struct Session {
        std::string challenge;
        bool identified = false;
        uint32_t subscriptions = 0;
    };
    struct Answer {
        bool ok = true;
        int code = 100;
        bool silent = false;
        std::string comment;
        boost::json::object data;
    };

    std::vector<std::string> greet(int connection);
    TestWebSocketServer::Reply receive(int connection, const std::string& text);
    TestWebSocketServer::Reply identify(Session& session, const boost::json::object& d);
    boost::json::object run(const boost::json::object& request);

    Options options_;
    mutable std::mutex mutex_;
    std::map<int, Session> sessions_;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
    std::vector<boost::json::object> identifies_;
    TestWebSocketServer server_; // last: its thread calls into the members above
};

// OBS's authentication string, computed independently of the client under test.
std::string obsAuthenticationOf(const std::string& password, const std::string& salt,
                                const std::string& challenge);

} // namespace lattiscope::testing
