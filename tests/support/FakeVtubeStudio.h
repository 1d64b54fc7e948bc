#pragma once

#include "TestWebSocketServer.h"

#include <boost/json/object.hpp>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lattiscope::testing {

// A stand-in for VTube Studio's plugin API on 127.0.0.1: the API state (Plugin API on or
// off), tokens it hands out and accepts, answers per request type from canned data (unknown
// types get APIError 7), and requests before authentication refused with APIError 8.
class FakeVtubeStudio {
public:
    struct Request {
        std::string type;
        boost::json::object data;
    };

    explicit FakeVtubeStudio(bool apiEnabled = true);

    std::string url() const { return server_.url(""); }
    int connectionsAccepted() const { return server_.connectionsAccepted(); }

    void answer(const std::string& requestType, boost::json::object data);
    // The error id as JSON: a peer may send one that is no whole number. A refused
    // AuthenticationTokenRequest is the user pressing Deny on the pop-up.
    void refuse(const std::string& requestType, boost::json::value errorId,
                const std::string& message);
    // Requests of that type are never answered.
    void ignore(const std::string& requestType);
    // A token issued earlier that is accepted (a restart reuses it).
    void acceptToken(const std::string& token);
    std::vector<Request> requests() const;
    void closeAll() { server_.closeAll(1000, "bye"); }
    // How each connection was closed by its client (see TestWebSocketServer).
    std::vector<int> clientCloseCodes() const { return server_.clientCloseCodes(); }
    // A text as it stands, to every client (answers nobody asked for).
    void sendRaw(const std::string& text) { server_.sendToAll(text); }

private:
    TestWebSocketServer::Reply receive(int connection, const std::string& text);

    mutable std::mutex mutex_;
    bool apiEnabled_;
    int tokensIssued_ = 0;
    std::set<std::string> accepted_;
    std::set<int> authenticated_;
    std::map<std::string, boost::json::object> answers_;
    std::map<std::string, std::pair<boost::json::value, std::string>> refusals_;
    std::set<std::string> ignored_;
    std::vector<Request> requests_;
    TestWebSocketServer server_; // last: it stops before what it calls into goes
};

} // namespace lattiscope::testing
