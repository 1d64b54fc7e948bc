/*
 * Plays Discord's side for tests. An HTTP handler serves the account service's credential routes,
 * the REST API and webhooks, and a WebSocket handler speaks the Gateway protocol. Both handlers
 * run under the single mutex_, which guards the tables the test-side setters fill (bots, linked
 * users and their tokens, users, members, roles, scripted replies) and the records tests read back
 * (calls, frames). A REST request is recorded, split into path segments, checked for authorization
 * and content type, and then answered from its route's scripted queue before any built-in route.
 * Gateway dispatches share one sequence counter, and sent messages are kept so a Resume can replay
 * the ones a session missed.
 */
#include "FakeDiscord.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>

namespace lattiscope::testing {

namespace json = boost::json;

namespace {

// Builds a reply with the given HTTP status and a body in Discord's error shape: an object holding
// the readable message and the numeric error code.
TestHttpServer::Reply discordError(int status, int code, const std::string& message) {
    return {status, json::serialize(json::object{{"message", message}, {"code", code}})};
}

// Serializes a user the way Discord's user object looks. global_name is JSON null when the user
// has none, and the avatar is derived from the id, so user "42" gets "avatar-42".
json::value userJson(const FakeDiscord::User& user) {
    return json::object{{"id", user.id},
                        {"username", user.username},
                        {"discriminator", "0"},
                        {"global_name", user.globalName ? json::value(*user.globalName) : nullptr},
                        {"avatar", "avatar-" + user.id},
                        {"banner", nullptr}};
}

// Wall-clock milliseconds since the Unix epoch, used as the moment a credential was issued.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Splits a path at slashes, skipping one leading slash before each segment. "/users/@me" gives
// ["users", "@me"], "/guilds/1/members/2" gives four segments, and a trailing slash yields a final
// empty segment.
std::vector<std::string> segments(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        if (path.front() == '/') path.remove_prefix(1);
        size_t slash = path.find('/');
        parts.emplace_back(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    return parts;
}

} // namespace

// A body that is not JSON comes back as a string tagged "(malformed)" with the raw body, so a test
// still sees what was sent instead of null.
json::value FakeDiscord::Call::json() const {
    if (body.empty()) return nullptr;
    boost::system::error_code malformed;
    json::value value = json::parse(body, malformed);
    return malformed ? json::value(json::string("(malformed) " + body)) : value;
}

// Both servers call back into this object. The Hello reads heartbeatIntervalMs when each
// connection opens, so a change affects only later connections.
FakeDiscord::FakeDiscord()
    : http_([this](const TestHttpServer::Exchange& e) { return answer(e); }),
      gateway_(TestWebSocketServer::Options{
          .onText = [this](int connection,
                           const std::string& text) { return gatewayText(connection, text); },
          .onOpen = [this](int) -> std::vector<std::string> {
              // With greet off, a new connection gets no Hello at all.
              if (!greet) return {};
              return {json::serialize(json::object{
                  {"op", 10},
                  {"d", json::object{{"heartbeat_interval", heartbeatIntervalMs.load()}}},
                  {"s", nullptr},
                  {"t", nullptr}})};
          }}) {}

void FakeDiscord::addBot(const User& bot, const std::string& token) {
    std::lock_guard lock(mutex_);
    botsByToken_[token] = bot;
}

void FakeDiscord::removeBot(const std::string& token) {
    std::lock_guard lock(mutex_);
    botsByToken_.erase(token);
}

// Every token draws on the one generation_ counter, so tokens stay distinct across users and
// reissues. Linking "A" and then "B" gives "bearer-A-1" and "bearer-B-2", and expiring "A"
// afterwards gives "bearer-A-3".
void FakeDiscord::link(const User& user) {
    std::lock_guard lock(mutex_);
    linked_.push_back(user);
    tokens_[user.id] = "bearer-" + user.id + "-" + std::to_string(++generation_);
}

// Overwrites the entry in tokens_. api compares only against tokens_, so a request still carrying
// the previous token fails with 401.
void FakeDiscord::expire(const std::string& userId) {
    std::lock_guard lock(mutex_);
    tokens_[userId] = "bearer-" + userId + "-" + std::to_string(++generation_);
}

int FakeDiscord::refreshes() const {
    std::lock_guard lock(mutex_);
    return refreshes_;
}

void FakeDiscord::addUser(const User& user) {
    std::lock_guard lock(mutex_);
    users_[user.id] = user;
}

void FakeDiscord::addMember(const std::string& guildId, const std::string& userId,
                            json::value member) {
    std::lock_guard lock(mutex_);
    members_[guildId + "/" + userId] = std::move(member);
}

void FakeDiscord::setRoles(const std::string& guildId, json::value roles) {
    std::lock_guard lock(mutex_);
    roles_[guildId] = std::move(roles);
}

// Replies queue per route in the order they were scripted, and each request that reaches the
// scripted lookup takes at most one.
void FakeDiscord::script(const std::string& route, Reply reply) {
    std::lock_guard lock(mutex_);
    scripted_[route].push_back(std::move(reply));
}

std::vector<FakeDiscord::Call> FakeDiscord::takeCalls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
}

// Expects the caller to hold mutex_ and the user to have an entry in tokens_, which link
// guarantees. expires_in is fixed at 3600 seconds and issuedAt is the current time.
std::string FakeDiscord::credentialJson(const User& user) const {
    return json::serialize(
        json::object{{"provider", "discord"},
                     {"id", user.id},
                     {"displayName", user.username},
                     {"token", json::object{{"access_token", tokens_.at(user.id)},
                                            {"expires_in", 3600},
                                            {"refresh_token", "refresh"},
                                            {"token_type", "Bearer"},
                                            {"issuedAt", nowMs()}}}});
}

// Holds mutex_ for the whole exchange, so account, api and credentialJson all run locked. Targets
// under "/api/v10/" or "/api/webhooks/" go to the API; everything else goes to the account routes.
std::optional<TestHttpServer::Reply> FakeDiscord::answer(const TestHttpServer::Exchange& e) {
    std::lock_guard lock(mutex_);
    if (e.target.starts_with("/api/v10/") || e.target.starts_with("/api/webhooks/")) return api(e);
    return account(e);
}

std::optional<TestHttpServer::Reply> FakeDiscord::account(const TestHttpServer::Exchange& e) {
    // Builds the array by concatenation. The size check puts a comma before every element after
    // the first, and with no linked users the result is "[]".
    if (e.method == "GET" && e.target == "/api/credentials") {
        std::string list = "[";
        for (const User& user : linked_)
            list += (list.size() > 1 ? "," : "") + credentialJson(user);
        return Reply{200, list + "]"};
    }
    const std::string prefix = "/api/credentials/discord/";
    if (e.method == "POST" && e.target.starts_with(prefix) && e.target.ends_with("/refresh")) {
        // sizeof counts the literal's terminating NUL, hence the +1. For
        // "/api/credentials/discord/42/refresh" (35 characters) this takes 35 - 25 - 8 = 2
        // characters, giving "42".
        std::string userId = e.target.substr(prefix.size(), e.target.size() - prefix.size() -
                                                                sizeof("/refresh") + 1);
        for (const User& user : linked_)
            if (user.id == userId) {
                // A refresh is counted and issues a new token just as expire does, and the reply
                // carries that new token.
                ++refreshes_;
                tokens_[userId] = "bearer-" + userId + "-" + std::to_string(++generation_);
                return Reply{200, credentialJson(user)};
            }
        // Only linked users can be refreshed; any other id gets 404.
        return Reply{404, R"({"error":"no such credential"})"};
    }
    // Returning no reply leaves the request to TestHttpServer's own handling.
    return std::nullopt;
}

TestHttpServer::Reply FakeDiscord::api(const TestHttpServer::Exchange& e) {
    // Strips "/api/v10" (8 characters) or just "/api" (4). "/api/v10/users/@me" becomes
    // "/users/@me", and a webhook target becomes "/webhooks/...".
    Call call{e.method, e.target.substr(e.target.starts_with("/api/v10") ? 8 : 4), e.body,
              e.header("content-type").value_or(""), e.header("authorization").value_or("")};
    // The call is recorded before any check, so takeCalls also returns requests that were refused.
    calls_.push_back(call);
    const std::vector<std::string> path = segments(call.path);

    // Webhooks need no Authorization, only a multipart body. An accepted post gets 204 with an
    // empty body.
    if (path.front() == "webhooks") {
        if (!call.contentType.starts_with("multipart/form-data; boundary="))
            return discordError(400, 50035, "Invalid Form Body");
        return {204, "", ""};
    }

    // A bot matches only with the "Bot " prefix and a registered token. Because the header is a
    // single string, at most one of bot and bearer can be set.
    const User* bot = botsByToken_.contains(call.authorization.substr(4)) &&
                              call.authorization.starts_with("Bot ")
                          ? &botsByToken_.at(call.authorization.substr(4))
                          : nullptr;
    const User* bearer = nullptr;
    // Only a linked user's current token matches, so a token replaced by expire or a refresh no
    // longer counts.
    for (const User& user : linked_)
        if (call.authorization == "Bearer " + tokens_.at(user.id)) bearer = &user;
    // Authorization is checked before content type, so an unauthorized non-JSON request gets 401,
    // not 400.
    if (!bot && !bearer) return discordError(401, 0, "401: Unauthorized");
    if (call.contentType != "application/json")
        return discordError(400, 50035, "Invalid Form Body");

    // Scripted replies override the built-in routes, but only after both checks pass. Once a
    // route's queue is empty, the built-in answer is used again.
    if (auto queue = scripted_.find(call.route());
        queue != scripted_.end() && !queue->second.empty()) {
        Reply reply = std::move(queue->second.front());
        queue->second.pop_front();
        return reply;
    }
    // Answers with whichever identity authorized the call, the bot or the linked user.
    if (call.route() == "GET /users/@me")
        return {200, json::serialize(userJson(bot ? *bot : *bearer))};
    if (e.method == "GET" && path.size() == 2 && path[0] == "users") {
        auto user = users_.find(path[1]);
        if (user == users_.end()) return discordError(404, 10013, "Unknown User");
        return {200, json::serialize(userJson(user->second))};
    }
    // Members are keyed "guild/user" as addMember stores them, so GET /guilds/5/members/7 looks up
    // "5/7".
    if (e.method == "GET" && path.size() == 4 && path[0] == "guilds" && path[2] == "members") {
        auto member = members_.find(path[1] + "/" + path[3]);
        if (member == members_.end()) return discordError(404, 10007, "Unknown Member");
        return {200, json::serialize(member->second)};
    }
    if (e.method == "GET" && path.size() == 3 && path[0] == "guilds" && path[2] == "roles") {
        auto roles = roles_.find(path[1]);
        if (roles == roles_.end()) return discordError(404, 10004, "Unknown Guild");
        return {200, json::serialize(roles->second)};
    }
    if (e.method == "POST" && path.size() == 3 && path[0] == "channels" && path[2] == "messages") {
        // Only a bot may post messages; a linked user's bearer token gets 403.
        if (!bot) return discordError(403, 50001, "Missing Access");
        json::value body = call.json();
        const json::object* fields = body.if_object();
        // A body that is not an object, including an empty or malformed one, counts as an empty
        // message.
        if (!fields || !fields->contains("content"))
            return discordError(400, 50006, "Cannot send an empty message");
        // The reply echoes the content and channel, with a fixed message id and the bot as author.
        return {200, json::serialize(json::object{{"id", "900"},
                                                  {"channel_id", path[1]},
                                                  {"content", fields->at("content")},
                                                  {"author", userJson(*bot)},
                                                  {"type", 0}})};
    }
    return discordError(404, 0, "404: Not Found");
}

// The caller must hold mutex_. Each call takes the next sequence number, so READY, RESUMED and
// every MESSAGE_CREATE share one numbering.
std::string FakeDiscord::dispatch(const std::string& event, json::value data) {
    return json::serialize(
        json::object{{"op", 0}, {"d", std::move(data)}, {"s", ++sequence_}, {"t", event}});
}

TestWebSocketServer::Reply FakeDiscord::gatewayText(int connection, const std::string& text) {
    std::lock_guard lock(mutex_);
    frames_.push_back(text);
    boost::system::error_code malformed;
    json::value frame = json::parse(text, malformed);
    const json::object* payload = malformed ? nullptr : frame.if_object();
    const json::value* op = payload ? payload->if_contains("op") : nullptr;
    // A frame that is not a JSON object with an integer op closes the connection with 4002.
    if (!op || !op->is_int64()) return {{}, 4002, "Error while decoding payload."};
    const json::value* data = payload->if_contains("d");
    const json::object* fields = data ? data->if_object() : nullptr;
    // Yields an empty string when d is not an object or its token is missing or not a string.
    auto token = [&]() -> std::string {
        const json::value* t = fields ? fields->if_contains("token") : nullptr;
        return t && t->is_string() ? std::string(t->get_string()) : std::string();
    };
    switch (op->get_int64()) {
    // Heartbeats are acknowledged even before Identify; with acknowledge off they get no reply.
    case 1:
        if (!acknowledge) return {};
        return {{R"({"op":11})"}};
    case 2: {
        // A good Identify marks the connection identified and gives it a session named after the
        // connection, such as "session-3".
        auto bot = botsByToken_.find(token());
        if (bot == botsByToken_.end()) return {{}, 4004, "Authentication failed."};
        identified_.insert(connection);
        std::string session = "session-" + std::to_string(connection);
        sessions_.insert(session);
        return {{dispatch(
            "READY", json::object{{"v", 10},
                                  {"user", userJson(bot->second)},
                                  {"guilds", json::array()},
                                  {"session_id", session},
                                  {"resume_gateway_url",
                                   resumeGatewayUrl.empty() ? gateway_.url("") : resumeGatewayUrl},
                                  {"application", json::object{{"id", bot->second.id}}}})}};
    }
    case 6: {
        const json::value* session = fields ? fields->if_contains("session_id") : nullptr;
        // Replies with Invalid Session (op 9, not resumable) unless the token belongs to a bot and
        // the session id is one that READY handed out.
        if (!botsByToken_.contains(token()) || !session || !session->is_string() ||
            !sessions_.contains(std::string(session->get_string())))
            return {{R"({"op":9,"d":false,"s":null,"t":null})"}};
        // A resumed connection counts as identified, so it receives later dispatches.
        identified_.insert(connection);
        const json::value* seq = fields->if_contains("seq");
        // A missing or non-integer seq counts as 0, so every stored message is replayed.
        const int64_t seen = seq && seq->is_int64() ? seq->get_int64() : 0;
        TestWebSocketServer::Reply replay;
        // Replays stored messages newer than seq in order, then sends RESUMED. After READY at 1
        // and messages at 2 and 3, a Resume with seq 2 gets message 3 and then RESUMED as 4.
        for (const auto& [sequence, text] : dispatched_)
            if (sequence > seen) replay.texts.push_back(text);
        replay.texts.push_back(dispatch("RESUMED", json::object{}));
        return replay;
    }
    default:
        // Any other op before Identify or Resume closes with 4003; after that, the frame is
        // ignored.
        if (!identified_.contains(connection)) return {{}, 4003, "Not authenticated."};
        return {};
    }
}

void FakeDiscord::dispatchMessage(json::value message) {
    std::vector<std::pair<int, std::string>> sends;
    {
        std::lock_guard lock(mutex_);
        // One sequence number per event, whichever connections are there to take it.
        std::string text = dispatch("MESSAGE_CREATE", std::move(message));
        // Stores the text with its sequence number so a later Resume can replay it.
        dispatched_.emplace_back(sequence_, text);
        for (int connection : identified_)
            sends.emplace_back(connection, text);
    }
    // Sends after releasing mutex_, so the lock is not held while gateway_ delivers.
    for (const auto& [connection, text] : sends)
        gateway_.sendTo(connection, text);
}

// Frames that are not valid JSON come back as JSON strings holding the raw text.
std::vector<json::value> FakeDiscord::gatewayFrames() const {
    std::lock_guard lock(mutex_);
    std::vector<json::value> frames;
    for (const std::string& text : frames_) {
        boost::system::error_code malformed;
        json::value frame = json::parse(text, malformed);
        frames.push_back(malformed ? json::value(json::string(text)) : frame);
    }
    return frames;
}

std::vector<std::pair<std::string, std::string>>
FakeDiscord::formFields(const std::string& contentType, const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    const std::string marker = "boundary=";
    size_t at = contentType.find(marker);
    if (at == std::string::npos) return fields;
    // The delimiter is "--" plus everything after "boundary=", so "multipart/form-data;
    // boundary=XYZ" gives "--XYZ".
    const std::string delimiter = "--" + contentType.substr(at + marker.size());
    size_t part = body.find(delimiter);
    while (part != std::string::npos) {
        size_t start = part + delimiter.size();
        if (body.compare(start, 2, "--") == 0) break; // the closing delimiter
        size_t next = body.find(delimiter, start);
        // A part with no delimiter after it is dropped.
        if (next == std::string::npos) break;
        // Drops the CRLF after one delimiter and the CRLF before the next. For
        // "--XYZ\r\nA\r\n--XYZ", start is 5, next is 10, and the section is "A".
        std::string section = body.substr(start + 2, next - start - 4); // between CRLFs
        size_t blank = section.find("\r\n\r\n");
        size_t name = section.find("name=\"");
        // Only parts with name=" before the blank line ending their headers are kept, and the
        // value is everything after that blank line.
        if (blank != std::string::npos && name != std::string::npos && name < blank) {
            size_t end = section.find('"', name + 6);
            // name + 6 skips the six characters of name=" to reach the field name.
            fields.emplace_back(section.substr(name + 6, end - name - 6),
                                section.substr(blank + 4));
        }
        part = next;
    }
    return fields;
}

} // namespace lattiscope::testing
