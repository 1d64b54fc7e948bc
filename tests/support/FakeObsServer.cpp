/*
 * Imitates an OBS WebSocket server for tests. Each connection gets a Session in sessions_, created
 * by the greeting, which sends Hello with an authentication challenge when a password is set.
 * receive validates a frame's envelope, then under mutex_ handles Identify, Reidentify, single
 * requests and batches; everything but Identify needs an identified session. Requests are answered
 * from the per-type table that answer, refuse and ignore fill, and each request that reaches run
 * or is ignored is recorded for the test. emitEvent sends an event only to identified sessions
 * whose subscription mask covers its intent.
 */
#include "FakeObsServer.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <random>

namespace lattiscope::testing {

namespace json = boost::json;
using Reply = TestWebSocketServer::Reply;

namespace {

// OBS keeps one salt while it runs.
const std::string kSalt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";

// The 32-byte digest base64-encodes to 44 characters. The buffer holds 4 * 11 + 1 = 45 bytes for
// them plus EVP_EncodeBlock's trailing NUL, and the returned length excludes that NUL.
std::string sha256Base64(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), size_t(length));
}

std::string message(int op, json::object d) {
    return json::serialize(json::object{{"op", op}, {"d", std::move(d)}});
}

Reply closing(uint16_t code, std::string reason) {
    return {{}, code, std::move(reason)};
}

} // namespace

// Hashes password plus salt, base64-encodes the result, appends the challenge, then hashes and
// encodes again. identify compares the client's authentication string with this.
std::string obsAuthenticationOf(const std::string& password, const std::string& salt,
                                const std::string& challenge) {
    return sha256Base64(sha256Base64(password + salt) + challenge);
}

FakeObsServer::FakeObsServer() : FakeObsServer(Options{}) {}

// The server gets the text handler, the greeting, the string "obswebsocket.json" and the port from
// the options.
FakeObsServer::FakeObsServer(Options options)
    : options_(std::move(options)),
      server_(TestWebSocketServer::Options{
          [this](int connection, const std::string& text) { return receive(connection, text); },
          [this](int connection) { return greet(connection); }, "obswebsocket.json",
          options_.port}) {}

// The data is sent as responseData with status code 100. A later answer, refuse or ignore for the
// same type replaces this entry.
void FakeObsServer::answer(const std::string& requestType, json::object data) {
    std::lock_guard lock(mutex_);
    answers_[requestType] = {true, 100, false, {}, std::move(data)};
}

// A refusal carries result false with the given code and comment, and no data.
void FakeObsServer::refuse(const std::string& requestType, int code, std::string comment) {
    std::lock_guard lock(mutex_);
    answers_[requestType] = {false, code, false, std::move(comment), {}};
}

// A request sent alone is recorded and gets no reply. Inside a batch, run ignores the silent flag
// and answers it as a success without data.
void FakeObsServer::ignore(const std::string& requestType) {
    std::lock_guard lock(mutex_);
    answers_[requestType] = {true, 100, true, {}, {}};
}

std::vector<FakeObsServer::Request> FakeObsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<json::object> FakeObsServer::identifies() const {
    std::lock_guard lock(mutex_);
    return identifies_;
}

int FakeObsServer::identifiedSessions() const {
    std::lock_guard lock(mutex_);
    int identified = 0;
    // identified is a bool, counted as 0 or 1.
    for (const auto& [connection, session] : sessions_)
        identified += session.identified;
    return identified;
}

void FakeObsServer::emitEvent(const std::string& type, uint32_t intent,
                              std::optional<json::object> data) {
    // Events are op 5; eventData is left out entirely when no data is given.
    json::object d{{"eventType", type}, {"eventIntent", intent}};
    if (data) d["eventData"] = std::move(*data);
    std::string text = message(5, std::move(d));
    std::vector<int> subscribed;
    {
        std::lock_guard lock(mutex_);
        // intent is a bit mask. With the default subscriptions of 2047 an intent of 4 is
        // delivered; with subscriptions of 1 it is not.
        for (const auto& [connection, session] : sessions_)
            if (session.identified && (session.subscriptions & intent))
                subscribed.push_back(connection);
    }
    // Sends after releasing mutex_, so the lock is not held while server_ delivers.
    for (int connection : subscribed)
        server_.sendTo(connection, text);
}

std::vector<std::string> FakeObsServer::greet(int connection) {
    std::lock_guard lock(mutex_);
    // Creating the session here gives receive a challenge to check for this connection.
    Session& session = sessions_[connection];
    json::object hello{
        {"obsStudioVersion", "30.2.3"}, {"obsWebSocketVersion", "5.5.2"}, {"rpcVersion", 1}};
    if (options_.password) {
        // A new challenge for every connection.
        static std::mt19937_64 random{std::random_device{}()};
        session.challenge = sha256Base64(std::to_string(random()));
        hello["authentication"] = json::object{{"challenge", session.challenge}, {"salt", kSalt}};
    }
    return {message(0, std::move(hello))};
}

Reply FakeObsServer::receive(int connection, const std::string& text) {
    json::error_code error;
    json::value parsed = json::parse(text, error);
    // Each envelope check closes the connection, in this order: not a JSON object 4002, missing or
    // non-numeric op 4006, missing or null d 4003, d not an object 4004.
    if (error || !parsed.is_object()) return closing(4002, "Unable to decode the message.");
    const json::object& m = parsed.get_object();
    if (!m.contains("op") || !m.at("op").is_number()) return closing(4006, "Unknown op code.");
    if (!m.contains("d") || m.at("d").is_null()) return closing(4003, "Missing d.");
    if (!m.at("d").is_object()) return closing(4004, "d is not an object.");
    const json::object& d = m.at("d").get_object();
    int64_t op = m.at("op").to_number<int64_t>();

    std::lock_guard lock(mutex_);
    Session& session = sessions_[connection];
    if (op == 1) return identify(session, d);
    // Anything but Identify before a successful Identify closes with 4007.
    if (!session.identified) return closing(4007, "You must identify first.");
    if (op == 3) {
        // Reidentify replaces the subscription mask, using 2047 when none is given, and is
        // answered with Identified (op 2).
        session.subscriptions = uint32_t(d.contains("eventSubscriptions")
                                             ? d.at("eventSubscriptions").to_number<uint64_t>()
                                             : 2047);
        return {{message(2, {{"negotiatedRpcVersion", 1}})}};
    }
    // Both single and batch requests need a requestId.
    if (!d.contains("requestId")) return closing(4003, "Missing requestId.");
    if (op == 6) {
        if (!d.contains("requestType")) return closing(4003, "Missing requestType.");
        // as_string throws for a non-string requestType. Silent types are recorded with empty data
        // and left unanswered.
        auto silent = answers_.find(std::string(d.at("requestType").as_string()));
        if (silent != answers_.end() && silent->second.silent) {
            requests_.push_back({silent->first, {}});
            return {};
        }
        // run records the request and builds its status; the response (op 7) echoes the requestId.
        json::object result = run(d);
        result["requestId"] = d.at("requestId");
        return {{message(7, std::move(result))}};
    }
    if (op == 8) {
        if (!d.contains("requests") || !d.at("requests").is_array())
            return closing(4004, "requests is not an array.");
        // With haltOnFailure, the batch stops after the first failed request, which is still
        // included in the results.
        bool halt = d.contains("haltOnFailure") && d.at("haltOnFailure").as_bool();
        json::array results;
        for (const json::value& inner : d.at("requests").get_array()) {
            // Entries that are not objects are skipped and produce no result.
            if (!inner.is_object()) continue;
            json::object result = run(inner.get_object());
            if (inner.get_object().contains("requestId"))
                result["requestId"] = inner.get_object().at("requestId");
            bool failed = !result.at("requestStatus").at("result").as_bool();
            results.push_back(std::move(result));
            if (halt && failed) break;
        }
        return {{message(9, {{"requestId", d.at("requestId")}, {"results", std::move(results)}})}};
    }
    return closing(4006, "Unknown op code.");
}

Reply FakeObsServer::identify(Session& session, const json::object& d) {
    // Every Identify is recorded, including those rejected below.
    identifies_.push_back(d);
    if (session.identified) return closing(4008, "You are already identified.");
    // The password is checked before rpcVersion, so a wrong answer closes with 4009 whatever
    // version is sent.
    if (options_.password) {
        const json::value* auth = d.if_contains("authentication");
        if (!auth || !auth->is_string() ||
            std::string(auth->get_string()) !=
                obsAuthenticationOf(*options_.password, kSalt, session.challenge))
            return closing(4009, "Authentication failed.");
    }
    if (!d.contains("rpcVersion")) return closing(4003, "Missing rpcVersion.");
    // rpcVersion must be the integer 1; a floating-point 1.0 is not int64 and closes with 4010.
    if (!d.at("rpcVersion").is_int64() || d.at("rpcVersion").get_int64() != 1)
        return closing(4010, "Unsupported rpcVersion.");
    session.identified = true;
    // The cast keeps only the low 32 bits of a wider value.
    session.subscriptions = uint32_t(
        d.contains("eventSubscriptions") ? d.at("eventSubscriptions").to_number<uint64_t>() : 2047);
    return {{message(2, {{"negotiatedRpcVersion", 1}})}};
}

json::object FakeObsServer::run(const json::object& request) {
    // A non-string requestType is recorded as an empty type.
    std::string type = request.at("requestType").is_string()
                           ? std::string(request.at("requestType").get_string())
                           : std::string();
    json::object data;
    // requestData is kept only when it is an object; otherwise the recorded data is empty.
    if (const json::value* given = request.if_contains("requestData"); given && given->is_object())
        data = given->get_object();
    requests_.push_back({type, data});
    json::object result{{"requestType", type}};
    auto it = answers_.find(type);
    // A type with no entry fails with code 204 and a comment saying the request type is not valid.
    Answer answer = it != answers_.end()
                        ? it->second
                        : Answer{false, 204, false, "Your request type is not valid.", {}};
    json::object status{{"result", answer.ok}, {"code", answer.code}};
    if (!answer.comment.empty()) status["comment"] = answer.comment;
    result["requestStatus"] = std::move(status);
    // responseData is included only for successful answers with non-empty data.
    if (answer.ok && !answer.data.empty()) result["responseData"] = answer.data;
    return result;
}

} // namespace lattiscope::testing
