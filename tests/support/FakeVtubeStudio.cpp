/*
 * Answers VTube Studio plugin API requests for tests. Each text frame from the TestWebSocketServer
 * reaches receive, which parses it as a JSON request, records it, and returns at most one JSON
 * reply that carries the same requestID. Before that, the test sets answers, refusals, ignored
 * types and accepted tokens through setters that share mutex_ with receive. Authentication is per
 * connection id: a token issued by AuthenticationTokenRequest, or one added with acceptToken,
 * passes AuthenticationRequest and marks that connection, which is then allowed to make the other
 * request types.
 */
#include "FakeVtubeStudio.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace lattiscope::testing {

namespace json = boost::json;

// The callback captures this, so server_ is declared last and stops before the sets and maps it
// reads.
FakeVtubeStudio::FakeVtubeStudio(bool apiEnabled)
    : apiEnabled_(apiEnabled),
      server_(TestWebSocketServer::Options{
          [this](int connection, const std::string& text) { return receive(connection, text); },
          {},
          {},
          0}) {}

void FakeVtubeStudio::answer(const std::string& requestType, json::object data) {
    std::lock_guard lock(mutex_);
    answers_[requestType] = std::move(data);
}

void FakeVtubeStudio::refuse(const std::string& requestType, json::value errorId,
                             const std::string& message) {
    std::lock_guard lock(mutex_);
    refusals_[requestType] = {errorId, message};
}

void FakeVtubeStudio::ignore(const std::string& requestType) {
    std::lock_guard lock(mutex_);
    ignored_.insert(requestType);
}

void FakeVtubeStudio::acceptToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    accepted_.insert(token);
}

std::vector<FakeVtubeStudio::Request> FakeVtubeStudio::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

TestWebSocketServer::Reply FakeVtubeStudio::receive(int connection, const std::string& text) {
    std::lock_guard lock(mutex_);
    json::object request = json::parse(text).as_object();
    std::string type(request.at("messageType").as_string());
    // A request with no "data", or with a "data" that is not an object, is recorded and handled
    // with an empty object.
    json::object data = request.contains("data") && request.at("data").is_object()
                            ? request.at("data").as_object()
                            : json::object();
    requests_.push_back({type, data});
    // Ignored types are still recorded in requests_, but no frame is sent back.
    if (ignored_.count(type)) return {};
    auto reply = [&](const std::string& messageType, json::object answer) {
        return TestWebSocketServer::Reply{
            {json::serialize(json::object{{"apiName", "VTubeStudioPublicAPI"},
                                          {"apiVersion", "1.0"},
                                          {"requestID", request.at("requestID")},
                                          {"messageType", messageType},
                                          {"data", std::move(answer)}})}};
    };
    auto error = [&](json::value id, const std::string& message) {
        return reply("APIError", {{"errorID", id}, {"message", message}});
    };
    // Cuts the seven-character "Request" suffix, so "APIStateRequest" is answered as
    // "APIStateResponse".
    std::string response = type.substr(0, type.size() - 7) + "Response";
    if (type == "APIStateRequest")
        return reply(response,
                     {{"active", apiEnabled_},
                      {"vTubeStudioVersion", "1.28.0"},
                      {"currentSessionAuthenticated", authenticated_.count(connection) > 0}});
    // Needs no prior authentication; a refusal set for this type wins, and otherwise each grant
    // issues a new "token-N" that is accepted at once.
    if (type == "AuthenticationTokenRequest") {
        if (auto refusal = refusals_.find(type); refusal != refusals_.end())
            return error(refusal->second.first, refusal->second.second); // the user denied
        std::string token = "token-" + std::to_string(++tokensIssued_);
        accepted_.insert(token);
        return reply(response, {{"authenticationToken", token}});
    }
    if (type == "AuthenticationRequest") {
        // A failed check does not remove a connection that was authenticated earlier.
        bool ok = accepted_.count(std::string(data.at("authenticationToken").as_string())) > 0;
        if (ok) authenticated_.insert(connection);
        return reply(response, {{"authenticated", ok},
                                {"reason", ok ? "Token valid." : "Token invalid or revoked."}});
    }
    // The order of checks sets precedence: an unauthenticated connection gets error 8 whatever is
    // configured, a refusal outranks a canned answer for the same type, and a type with neither
    // gets error 7.
    if (!authenticated_.count(connection)) return error(8, "Requires authentication.");
    if (auto refusal = refusals_.find(type); refusal != refusals_.end())
        return error(refusal->second.first, refusal->second.second);
    if (auto canned = answers_.find(type); canned != answers_.end())
        return reply(response, canned->second);
    return error(7, "Unknown request type.");
}

} // namespace lattiscope::testing
