#pragma once

#include "TestHttpServer.h"

#include <boost/json/value.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lattiscope::testing {

// A stand-in for Twitch's Helix API and for the account service that holds the user's Twitch
// credentials, on one server on 127.0.0.1. Helix requests must carry the application's
// Client-Id and a live user token ("Bearer", else 401 in Twitch's error shape), content-type
// JSON with a body, and only the query and body names Twitch documents for the endpoint
// (else 400); every answer carries the Ratelimit headers. Its id service answers
// /oauth2/validate for live tokens ("OAuth"), else 401.
class FakeTwitch {
public:
    struct User {
        std::string id, login, displayName;
    };
    struct Call {
        std::string method, path;                               // path without "/helix"
        std::vector<std::pair<std::string, std::string>> query; // decoded, in order
        boost::json::value body;                                // null without a body
        std::string authorization;
        std::string route() const { return method + " " + path; }
    };
    using Reply = TestHttpServer::Reply;

    explicit FakeTwitch(std::string clientId);

    // Links a Twitch account at the account service, with a fresh token.
    void link(const User& user);
    void unlink(const std::string& userId);
    // Issues a new token for the user; Helix refuses the old one from then on.
    void expire(const std::string& userId);
    // The user withdrew the app's access: Twitch refuses the token and the account service
    // cannot refresh it.
    void revoke(const std::string& userId);
    std::string tokenOf(const std::string& userId) const;
    // The account service takes this long to refresh a credential, so that requests meeting
    // a 401 meanwhile find the refresh in flight.
    void setRefreshDelay(int delayMs);
    // The next answer to "METHOD /path" from a request that passed the checks; queued in order.
    void script(const std::string& route, Reply reply);

    // The next `times` subscription requests for the EventSub type are refused with 429, as
    // Twitch refuses requests past the rate limit.
    void rateLimitSubscriptions(const std::string& type, int times);

    // The Helix requests seen since the last call, checked or not.
    std::vector<Call> takeCalls();
    // The refreshes asked of the account service, granted or not.
    int refreshes() const;
    // The tokens /oauth2/validate was asked about, in order.
    std::vector<std::string> validated() const;

    std::string accountUrl() const { return server_.url(""); }
    std::string helixUrl() const { return server_.url("/helix"); }
    std::string idUrl() const { return server_.url(""); }

private:
    std::optional<Reply> answer(const TestHttpServer::Exchange& exchange);
    std::optional<Reply> account(const TestHttpServer::Exchange& exchange);
    Reply helix(const TestHttpServer::Exchange& exchange);
    Reply validate(const TestHttpServer::Exchange& exchange);
    std::string credentialJson(const std::string& userId) const;

    std::string clientId_;
    mutable std::mutex mutex_;
    std::vector<User> users_;
    std::map<std::string, std::string> tokens_; // user id → live token
    std::set<std::string> revoked_;             // user ids whose tokens are all refused
    std::vector<std::string> validated_;
    int generation_ = 0;
    int refreshes_ = 0;
    int refreshDelayMs_ = 0;
    std::map<std::string, std::deque<Reply>> scripted_;
    std::map<std::string, int> rateLimited_; // EventSub type → refusals left
    std::vector<Call> calls_;
    TestHttpServer server_; // last: it stops before the state it reads goes
};

} // namespace lattiscope::testing
