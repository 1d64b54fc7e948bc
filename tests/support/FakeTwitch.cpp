/*
 * Fakes Twitch's Helix API, its token validation and the account service behind one HTTP handler
 * that routes by target: "/helix/..." goes to helix, GET /oauth2/validate to validate, and
 * anything else to account. Test-side setters and the server thread share users_, tokens_,
 * revoked_, the scripted and rate-limit queues and the recorded calls, all guarded by mutex_.
 * Helix requests are recorded first, then checked in order: Client-Id, bearer token, known route,
 * query names, content-type and body names. Only requests that pass meet the rate limits, then the
 * scripted replies, then the built-in defaults.
 */
#include "FakeTwitch.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <chrono>
#include <set>

namespace lattiscope::testing {

namespace json = boost::json;

namespace {

// Allowed names for one route: query lists the accepted query parameters and body the accepted
// top-level body fields. With an empty body set, any non-empty object body is refused; an empty
// object still passes.
struct Endpoint {
    std::set<std::string> query;
    std::set<std::string> body = {};
    // Moderation endpoints wrap their fields in "data".
    bool wrapped = false;
};

// Shared by POST and PATCH custom rewards; PATCH adds "is_paused" on top.
const std::set<std::string> kRewardFields{"title",
                                          "cost",
                                          "prompt",
                                          "is_enabled",
                                          "background_color",
                                          "is_user_input_required",
                                          "is_max_per_stream_enabled",
                                          "max_per_stream",
                                          "is_max_per_user_per_stream_enabled",
                                          "max_per_user_per_stream",
                                          "is_global_cooldown_enabled",
                                          "global_cooldown_seconds",
                                          "should_redemptions_skip_request_queue"};

// The names Twitch's API reference gives for each endpoint the package uses.
const std::map<std::string, Endpoint>& endpoints() {
    // Built once on first use; keys have the same "METHOD /path" form as Call::route(), with the
    // path lacking "/helix" and the query string.
    static const std::map<std::string, Endpoint> all{
        {"GET /users", {{"id", "login"}}},
        {"POST /eventsub/subscriptions", {{}, {"type", "version", "condition", "transport"}}},
        {"GET /channels", {{"broadcaster_id"}}},
        {"PATCH /channels",
         {{"broadcaster_id"},
          {"game_id", "broadcaster_language", "title", "delay", "tags",
           "content_classification_labels", "is_branded_content"}}},
        {"GET /games", {{"id", "name", "igdb_id"}}},
        {"GET /streams",
         {{"user_id", "user_login", "game_id", "type", "language", "first", "before", "after"}}},
        {"POST /clips", {{"broadcaster_id", "has_delay"}}},
        {"POST /whispers", {{"from_user_id", "to_user_id"}, {"message"}}},
        {"GET /hypetrain/events", {{"broadcaster_id", "first", "after"}}},
        {"GET /subscriptions", {{"broadcaster_id", "user_id", "first", "after", "before"}}},
        {"GET /channels/followers", {{"broadcaster_id", "user_id", "first", "after"}}},
        {"GET /channels/vips", {{"broadcaster_id", "user_id", "first", "after"}}},
        {"GET /moderation/moderators", {{"broadcaster_id", "user_id", "first", "after"}}},
        {"POST /moderation/moderators", {{"broadcaster_id", "user_id"}}},
        {"DELETE /moderation/moderators", {{"broadcaster_id", "user_id"}}},
        {"POST /moderation/warnings",
         {{"broadcaster_id", "moderator_id"}, {"user_id", "reason"}, true}},
        {"POST /moderation/bans",
         {{"broadcaster_id", "moderator_id"}, {"user_id", "duration", "reason"}, true}},
        {"DELETE /moderation/bans", {{"broadcaster_id", "moderator_id", "user_id"}}},
        {"POST /channel_points/custom_rewards", {{"broadcaster_id"}, kRewardFields}},
        {"PATCH /channel_points/custom_rewards",
         {{"broadcaster_id", "id"},
          [] {
              // The immediately invoked lambda copies the shared set, so adding "is_paused" leaves
              // POST's field list unchanged.
              auto fields = kRewardFields;
              fields.insert("is_paused");
              return fields;
          }()}},
        {"GET /channel_points/custom_rewards",
         {{"broadcaster_id", "id", "only_manageable_rewards"}}},
        {"DELETE /channel_points/custom_rewards", {{"broadcaster_id", "id"}}},
        {"PATCH /channel_points/custom_rewards/redemptions",
         {{"id", "broadcaster_id", "reward_id"}, {"status"}}},
        {"POST /channels/commercial", {{}, {"broadcaster_id", "length"}}},
        {"GET /channels/ads", {{"broadcaster_id"}}},
        {"POST /channels/ads/schedule/snooze", {{"broadcaster_id"}}},
        {"PATCH /chat/settings",
         {{"broadcaster_id", "moderator_id"},
          {"emote_mode", "follower_mode", "follower_mode_duration", "non_moderator_chat_delay",
           "non_moderator_chat_delay_duration", "slow_mode", "slow_mode_wait_time",
           "subscriber_mode", "unique_chat_mode"}}},
        {"GET /chat/chatters", {{"broadcaster_id", "moderator_id", "first", "after"}}},
        {"GET /chat/color", {{"user_id"}}},
        {"POST /chat/shoutouts", {{"from_broadcaster_id", "to_broadcaster_id", "moderator_id"}}},
        {"GET /polls", {{"broadcaster_id", "id", "first", "after"}}},
        {"POST /chat/announcements", {{"broadcaster_id", "moderator_id"}, {"message", "color"}}},
    };
    return all;
}

// Percent-decodes and turns '+' into a space, e.g. "a%20b+c" becomes "a b c". A '%' not followed
// by exactly two hex digits that from_chars consumes in full, such as "%4g" or a trailing "%4", is
// kept as it stands.
std::string decoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned byte = 0;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, byte, 16).ptr ==
                text.data() + i + 3) {
            out += char(byte);
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// Splits on '&' and then on each pair's first '=', keeping order and duplicates; e.g.
// "id=1&login=a%20b" gives ("id","1") and ("login","a b"). A pair without '=' gets an empty value,
// and a trailing '&' adds no pair because the remaining text is then empty.
std::vector<std::pair<std::string, std::string>> queryOf(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!text.empty()) {
        size_t end = text.find('&');
        std::string_view pair = text.substr(0, end);
        size_t equals = pair.find('=');
        pairs.emplace_back(decoded(pair.substr(0, equals)), equals == std::string_view::npos
                                                                ? ""
                                                                : decoded(pair.substr(equals + 1)));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return pairs;
}

// Builds Twitch's error body, e.g. error(404, "Not Found", "no such route") gives {"error":"Not
// Found","status":404,"message":"no such route"}.
TestHttpServer::Reply error(int status, const std::string& reason, const std::string& message) {
    return {status, json::serialize(
                        json::object{{"error", reason}, {"status", status}, {"message", message}})};
}

// Wall-clock milliseconds since the epoch; used for issuedAt, and divided by 1000 for the
// Ratelimit-Reset header.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The first name of the body Twitch does not know for the endpoint, or none.
std::optional<std::string> unknownField(const Endpoint& endpoint, const json::value& body) {
    // A non-object body is reported through the same optional as a field name, so the caller's
    // message reads "unknown field (the body is not an object)".
    const json::object* fields = body.if_object();
    if (!fields) return "(the body is not an object)";
    // Wrapped bodies must hold exactly one member, "data", whose value is an object; the names
    // inside it are the ones checked.
    if (endpoint.wrapped) {
        const json::value* data = fields->if_contains("data");
        if (!data || !data->is_object() || fields->size() != 1) return "(no \"data\" object)";
        fields = &data->get_object();
    }
    // Returns the first unknown name in the object's own order, so only one offender is ever
    // reported.
    for (const auto& [name, value] : *fields)
        if (!endpoint.body.contains(std::string(name))) return std::string(name);
    return std::nullopt;
}

} // namespace

// The handler captures this; server_ is declared last, so every member it reads is built before it
// starts serving.
FakeTwitch::FakeTwitch(std::string clientId)
    : clientId_(std::move(clientId)),
      server_([this](const TestHttpServer::Exchange& e) { return answer(e); }) {}

void FakeTwitch::link(const User& user) {
    std::lock_guard lock(mutex_);
    users_.push_back(user);
    // generation_ is one counter shared by all users, so every token issued is distinct: linking a
    // then b gives tok-a-1 and tok-b-2, and a later expire(a) gives tok-a-3.
    tokens_[user.id] = "tok-" + user.id + "-" + std::to_string(++generation_);
}

void FakeTwitch::unlink(const std::string& userId) {
    std::lock_guard lock(mutex_);
    // Removes every user with that id and its token; a revoked mark stays in revoked_.
    std::erase_if(users_, [&](const User& user) { return user.id == userId; });
    tokens_.erase(userId);
}

void FakeTwitch::expire(const std::string& userId) {
    std::lock_guard lock(mutex_);
    // Replacing the token is enough to expire the old one, since Helix and validate compare
    // against the stored token only.
    tokens_[userId] = "tok-" + userId + "-" + std::to_string(++generation_);
}

void FakeTwitch::revoke(const std::string& userId) {
    std::lock_guard lock(mutex_);
    // The token itself is kept; validate, the Helix caller check and refresh all consult revoked_
    // separately.
    revoked_.insert(userId);
}

std::string FakeTwitch::tokenOf(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(userId);
    // An unknown user yields an empty string rather than an error.
    return it == tokens_.end() ? std::string() : it->second;
}

void FakeTwitch::setRefreshDelay(int delayMs) {
    std::lock_guard lock(mutex_);
    refreshDelayMs_ = delayMs;
}

void FakeTwitch::script(const std::string& route, Reply reply) {
    std::lock_guard lock(mutex_);
    // Replies for one route form a FIFO, each consumed by one passing request.
    scripted_[route].push_back(std::move(reply));
}

void FakeTwitch::rateLimitSubscriptions(const std::string& type, int times) {
    std::lock_guard lock(mutex_);
    // Overwrites any earlier count for the type instead of adding to it.
    rateLimited_[type] = times;
}

std::vector<FakeTwitch::Call> FakeTwitch::takeCalls() {
    std::lock_guard lock(mutex_);
    // Leaves calls_ empty, so the next call returns only requests received after this one.
    return std::exchange(calls_, {});
}

int FakeTwitch::refreshes() const {
    std::lock_guard lock(mutex_);
    return refreshes_;
}

std::vector<std::string> FakeTwitch::validated() const {
    std::lock_guard lock(mutex_);
    return validated_;
}

// Takes no lock itself; it is reached from account, which runs under the lock taken in answer.
// Returns "null" when no linked user has the id, and stamps issuedAt with the current time.
std::string FakeTwitch::credentialJson(const std::string& userId) const {
    for (const User& user : users_)
        if (user.id == userId)
            return json::serialize(
                json::object{{"provider", "twitch"},
                             {"id", user.id},
                             {"displayName", user.displayName},
                             {"token", json::object{{"access_token", tokens_.at(userId)},
                                                    {"expires_in", 3600},
                                                    {"refresh_token", "refresh-" + user.id},
                                                    {"token_type", "bearer"},
                                                    {"issuedAt", nowMs()}}}});
    return "null";
}

std::optional<TestHttpServer::Reply> FakeTwitch::answer(const TestHttpServer::Exchange& exchange) {
    // The whole request is handled under mutex_, so test setters wait for an in-flight request and
    // never interleave with it.
    std::lock_guard lock(mutex_);
    if (exchange.target.starts_with("/helix/")) return helix(exchange);
    if (exchange.method == "GET" && exchange.target == "/oauth2/validate")
        return validate(exchange);
    return account(exchange);
}

std::optional<TestHttpServer::Reply> FakeTwitch::account(const TestHttpServer::Exchange& e) {
    if (e.method == "GET" && e.target == "/api/credentials") {
        // The list starts as "[", so a size above 1 means an entry already went in and a comma is
        // needed.
        std::string list = "[";
        for (const User& user : users_)
            list += (list.size() > 1 ? "," : "") + credentialJson(user.id);
        return Reply{200, list + "]"};
    }
    const std::string prefix = "/api/credentials/twitch/";
    if (e.method == "POST" && e.target.starts_with(prefix) && e.target.ends_with("/refresh")) {
        // sizeof counts the terminating NUL, so subtracting sizeof and adding 1 strips the 8
        // characters of "/refresh"; "/api/credentials/twitch/42/refresh" yields "42".
        std::string userId = e.target.substr(prefix.size(), e.target.size() - prefix.size() -
                                                                sizeof("/refresh") + 1);
        if (!tokens_.contains(userId)) return Reply{404, R"({"error":"no such credential"})"};
        // Counted before the revoked check, so refused refreshes count too; only ids without a
        // token are left out.
        ++refreshes_;
        if (revoked_.contains(userId)) return Reply{400, R"({"error":"Invalid refresh token"})"};
        // The new token is stored at once and only the reply carries the delay, so during the
        // delay Helix already refuses the old token.
        tokens_[userId] = "tok-" + userId + "-" + std::to_string(++generation_);
        Reply fresh{200, credentialJson(userId)};
        fresh.delayMs = refreshDelayMs_;
        return fresh;
    }
    // Any other target is left unanswered by this fake.
    return std::nullopt;
}

TestHttpServer::Reply FakeTwitch::validate(const TestHttpServer::Exchange& e) {
    const std::string authorization = e.header("authorization").value_or("");
    // Strips the six-character "OAuth " prefix; any other scheme gives an empty token, which
    // matches no user.
    const std::string token = authorization.starts_with("OAuth ") ? authorization.substr(6) : "";
    // Every asked token is recorded, including empty and refused ones, before the lookup.
    validated_.push_back(token);
    for (const User& user : users_)
        if (!token.empty() && tokens_.at(user.id) == token && !revoked_.contains(user.id))
            return {200, json::serialize(json::object{{"client_id", clientId_},
                                                      {"login", user.login},
                                                      {"scopes", json::array{"user:read:chat"}},
                                                      {"user_id", user.id},
                                                      {"expires_in", 3600}})};
    return {401, R"({"status":401,"message":"invalid access token"})"};
}

TestHttpServer::Reply FakeTwitch::helix(const TestHttpServer::Exchange& e) {
    Call call;
    call.method = e.method;
    // sizeof("/helix") - 1 is 6, so "/helix/users?id=1" leaves "/users?id=1" with its leading
    // slash.
    std::string_view target = std::string_view(e.target).substr(sizeof("/helix") - 1);
    size_t question = target.find('?');
    call.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) call.query = queryOf(target.substr(question + 1));
    if (!e.body.empty()) {
        boost::system::error_code malformed;
        call.body = json::parse(e.body, malformed);
        // An unparsable body is kept as a JSON string, so tests can see it, and it later fails the
        // body check as not an object.
        if (malformed) call.body = json::string("(malformed) " + e.body);
    }
    call.authorization = e.header("authorization").value_or("");
    calls_.push_back(call);

    // Limit and remaining are fixed values; reset is the current second, so no client ever has to
    // wait.
    const std::string reset = std::to_string(nowMs() / 1000);
    auto withLimits = [&](Reply reply) {
        reply.headers = {
            {"Ratelimit-Limit", "800"}, {"Ratelimit-Remaining", "799"}, {"Ratelimit-Reset", reset}};
        return reply;
    };

    // Authentication first, as Twitch does.
    if (e.header("client-id").value_or("") != clientId_)
        return withLimits(error(401, "Unauthorized", "Client ID and OAuth token do not match"));
    const User* caller = nullptr;
    // A user matches only through "Bearer " plus that user's current token, and not when revoked;
    // with duplicate tokens the last match wins.
    for (const User& user : users_)
        if (call.authorization == "Bearer " + tokens_.at(user.id) && !revoked_.contains(user.id))
            caller = &user;
    if (!caller) {
        // The message tells a wrong or stale bearer token apart from a missing or non-bearer
        // header.
        std::string message = call.authorization.starts_with("Bearer ") ? "Invalid OAuth token"
                                                                        : "OAuth token is missing";
        return withLimits(error(401, "Unauthorized", message));
    }

    // Routes are matched on method and path only; the query is checked separately against the
    // endpoint's names.
    auto endpoint = endpoints().find(call.route());
    if (endpoint == endpoints().end()) return withLimits(error(404, "Not Found", "no such route"));
    for (const auto& [name, value] : call.query)
        if (!endpoint->second.query.contains(name))
            return withLimits(error(400, "Bad Request", "unknown parameter " + name));
    // The content-type must equal "application/json" exactly, so a charset suffix is refused;
    // bodyless requests skip both checks.
    if (!e.body.empty()) {
        if (e.header("content-type").value_or("") != "application/json")
            return withLimits(error(400, "Bad Request", "body is not JSON"));
        if (auto unknown = unknownField(endpoint->second, call.body))
            return withLimits(error(400, "Bad Request", "unknown field " + *unknown));
    }

    // Rate limiting applies only after all checks passed and only when "type" is a string; each
    // limited request uses up one refusal from the count.
    if (call.route() == "POST /eventsub/subscriptions" && call.body.is_object()) {
        const json::value* type = call.body.as_object().if_contains("type");
        auto limited = type && type->is_string()
                           ? rateLimited_.find(std::string(type->get_string()))
                           : rateLimited_.end();
        if (limited != rateLimited_.end() && limited->second > 0) {
            --limited->second;
            return withLimits(error(429, "Too Many Requests", "rate limit exceeded"));
        }
    }
    // Scripted replies come after validation; one that sets its own headers is sent as it stands,
    // without the Ratelimit headers.
    if (auto queue = scripted_.find(call.route());
        queue != scripted_.end() && !queue->second.empty()) {
        Reply reply = std::move(queue->second.front());
        queue->second.pop_front();
        return reply.headers.empty() ? withLimits(std::move(reply)) : reply;
    }
    // Only id and login reach here as query names, since the endpoint refuses others; each user
    // matching any of them is listed once, in link order.
    if (call.route() == "GET /users") {
        // The token's own user without a query; otherwise the users named by id or login.
        json::array data;
        for (const User& user : users_) {
            // Without a query only the caller is named; with one, the caller gets no special
            // treatment.
            bool named = call.query.empty() && &user == caller;
            for (const auto& [name, value] : call.query)
                named = named || (name == "id" && value == user.id) ||
                        (name == "login" && value == user.login);
            if (named)
                data.push_back(json::object{{"id", user.id},
                                            {"login", user.login},
                                            {"display_name", user.displayName},
                                            {"type", ""},
                                            {"broadcaster_type", ""},
                                            {"description", ""},
                                            {"profile_image_url", ""},
                                            {"offline_image_url", ""},
                                            {"created_at", "2020-01-01T00:00:00Z"}});
        }
        return withLimits({200, json::serialize(json::object{{"data", std::move(data)}})});
    }
    // Unscripted DELETEs answer 204 with no body; every other route gets an empty data list.
    if (e.method == "DELETE") return withLimits({204, ""});
    return withLimits({200, R"({"data":[]})"});
}

} // namespace lattiscope::testing
