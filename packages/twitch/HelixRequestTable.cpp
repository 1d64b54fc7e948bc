/*
 * Describes every Twitch Helix node as a row: name, description, input pins, output pins and a run
 * function. Most rows use `request`, which pairs a fixed route with a function building the query
 * and body from the inputs and the account id. The pair can also include a reader that maps the
 * JSON answer to output values in pin order. `sendAndRead` runs that sequence through the call's
 * `send`. A few rows (channel changes, reward creation and editing) build their own run because
 * they need extra requests, a computed route or an early exit. After the table is built, every
 * description gets the failure note, and pins without a description take their text from
 * `helixPinText` by pin id.
 */
#include "packages/twitch/HelixRequestTable.h"

#include "core/values/JsonText.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/twitch/HelixAnswer.h"
#include "packages/twitch/TwitchTypes.h"

#include <QUrl>
#include <boost/json/serialize.hpp>
#include <map>

namespace lattiscope {

namespace json = boost::json;

namespace {

using Query = std::vector<std::pair<QString, QString>>;
using MakeRequest = std::function<HelixRequest(const Values& in, const QString& userId)>;
using ReadAnswer = std::function<Values(const json::value& answer, const Values& in)>;

// One request; its answer read into the outputs (none when the node has no outputs).
Task<Values> sendAndRead(HelixCall call, QString route, MakeRequest make, ReadAnswer read) {
    // `make` sees the raw inputs and the chosen account's id. The credential, retries and refusals
    // are handled inside `call.send`.
    HelixRequest request = make(call.inputs, call.userId);
    std::optional<json::value> answer = co_await call.send(route, std::move(request));
    // Rows without a reader discard whatever Twitch answered and produce no values, matching their
    // empty output list.
    if (!read) co_return Values{};
    // A 204 or empty answer becomes a JSON null. `helixData` treats that as an empty list, and
    // `firstHelixRecord` fails on it.
    json::value body = answer ? std::move(*answer) : json::value();
    co_return read(body, call.inputs);
}

std::function<Task<Values>(HelixCall)> request(QString route, MakeRequest make,
                                               ReadAnswer read = {}) {
    // `sendAndRead` takes its arguments by value, so each run's coroutine holds its own copies of
    // route, make and read while it waits. The lambda keeps the originals for later runs.
    return [route, make, read](HelixCall call) {
        return sendAndRead(std::move(call), route, make, read);
    };
}

// Twitch's answer goes to the diagnostic log only.
ReadAnswer logAnswer(QString node) {
    // The whole answer is serialized into one log line (a null when Twitch sent no body). The node
    // gets no values back.
    return [node](const json::value& answer, const Values&) {
        qCInfo(packageLog("twitch")).noquote()
            << node << "answered" << QString::fromStdString(json::serialize(answer));
        return Values{};
    };
}

// The input's text form becomes a JSON string, so non-text values go through `toStringValue`
// first.
json::string jsonText(const Value& value) {
    return toJsonText(value.toStringValue());
}

// The value an Option input holds, or none.
std::optional<Value> present(const Value& value) {
    // An input that is not an Option counts as absent. `putPresent` and the `present` checks below
    // therefore skip it.
    if (value.kind() != ValueKind::Option) return std::nullopt;
    Option<Value> inner = value.toOption();
    return inner.isSome() ? std::optional(inner.unwrap()) : std::nullopt;
}

Query asBroadcasterAndModerator(const QString& userId) {
    // Both ids are the chosen account, so these requests act on the account's own channel with the
    // account as its own moderator.
    return {{"broadcaster_id", userId}, {"moderator_id", userId}};
}

// A chat setting changed by the chosen account as broadcaster and moderator.
std::function<Task<Values>(HelixCall)>
chatSettings(std::function<json::object(const Values& in)> body) {
    // The query is fixed to the account's channel; only the body depends on the node's inputs.
    return request("PATCH /chat/settings", [body](const Values& in, const QString& u) {
        return HelixRequest{asBroadcasterAndModerator(u), body(in)};
    });
}

// A chat mode with a delay, sent only when the mode is switched on.
std::function<Task<Values>(HelixCall)> delayedChatMode(const char* mode, const char* delay) {
    return chatSettings([mode, delay](const Values& in) {
        // The inputs are delay then enabled, in that pin order. Enabled with delay 30 gives
        // {"slow_mode": true, "slow_mode_wait_time": 30}, while disabled gives just {"slow_mode":
        // false}.
        bool enabled = in[1].toBool();
        json::object body{{mode, enabled}};
        if (enabled) body[delay] = in[0].toInt();
        return body;
    });
}

std::function<Task<Values>(HelixCall)> chatSwitch(const char* mode) {
    // The node's only input is the on/off flag.
    return chatSettings([mode](const Values& in) { return json::object{{mode, in[0].toBool()}}; });
}

Values userOutputs(const json::object& user, const QString& login) {
    // Both fields are required. A user record without them fails the node instead of defaulting.
    QString type = textField(user, "type");
    QString broadcasterType = textField(user, "broadcaster_type");
    // Any type not listed here, the empty type included, maps to "Normal User". The texts are the
    // variant names handed to `EnumValue`.
    QString userType = type == "admin"        ? "Admin"
                       : type == "global_mod" ? "Global Mod"
                       : type == "staff"      ? "Staff"
                                              : "Normal User";
    QString channelType = broadcasterType == "affiliate" ? "Affliate"
                          : broadcasterType == "partner" ? "Partner"
                                                         : "Normal User";
    // Values follow the order of `userOutputPins`. The login is passed in by the caller rather
    // than always read from the record.
    return {textField(user, "id"),
            login,
            textField(user, "display_name"),
            EnumValue{userType, std::nullopt},
            EnumValue{channelType, std::nullopt},
            textField(user, "description"),
            textField(user, "profile_image_url"),
            textField(user, "offline_image_url"),
            textField(user, "created_at")};
}

// The limit of one of a reward's limit settings; none while the setting is off.
Value rewardLimit(const json::object& reward, const char* setting, const char* limit) {
    // `objectField` fails when the setting object is missing. With {"is_enabled": true,
    // "max_per_stream": 5} this yields some(5), and with is_enabled false it yields none without
    // reading the limit.
    const json::object& record = objectField(reward, setting);
    return flagField(record, "is_enabled") ? some(wholeField(record, limit)) : none();
}

Record rewardOf(const json::object& r) {
    // The prompt, the redemption count and the cooldown expiry may be missing or null. Every other
    // field is required and fails the node when absent.
    return Record{
        {"id", textField(r, "id")},
        {"title", textField(r, "title")},
        {"cost", wholeField(r, "cost")},
        {"prompt", maybeText(r, "prompt")},
        {"enabled", flagField(r, "is_enabled")},
        {"bgColor", textField(r, "background_color")},
        {"maxRedemptionsPerStream", rewardLimit(r, "max_per_stream_setting", "max_per_stream")},
        {"maxRedemptionsPerUserPerStream",
         rewardLimit(r, "max_per_user_per_stream_setting", "max_per_user_per_stream")},
        {"globalCooldown", rewardLimit(r, "global_cooldown_setting", "global_cooldown_seconds")},
        {"paused", flagField(r, "is_paused")},
        {"inStock", flagField(r, "is_in_stock")},
        {"skipRequestQueue", flagField(r, "should_redemptions_skip_request_queue")},
        {"redemptionsThisStream", maybeWhole(r, "redemptions_redeemed_current_stream")},
        {"cooldownExpire", maybeText(r, "cooldown_expires_at")}};
}

Values firstReward(const json::value& answer, const Values&) {
    // The answer must hold at least one record; an empty `data` fails the node.
    return {rewardOf(firstHelixRecord(answer))};
}

Record redemptionOf(const json::object& r) {
    // The nested `reward` object is required, and its fields are read from there.
    const json::object& reward = objectField(r, "reward");
    return Record{{"id", textField(r, "id")},
                  {"userId", textField(r, "user_id")},
                  {"userDisplayName", textField(r, "user_name")},
                  {"userName", textField(r, "user_login")},
                  {"rewardId", textField(reward, "id")},
                  {"rewardTitle", textField(reward, "title")},
                  {"rewardPrompt", textField(reward, "prompt")},
                  {"rewardCost", QString::number(wholeField(reward, "cost"))},
                  {"userInput", textField(r, "user_input")},
                  {"updateStatus",
                   EnumValue{textField(r, "status") == "FULFILLED" ? "Fulfilled" : "Cancelled",
                             std::nullopt}},
                  {"redemptionDate", textField(r, "redeemed_at")}};
}

Record pollOf(const json::object& p) {
    // Only the first choice is kept. When `choices` is missing, empty or not a list of objects,
    // these defaults (empty texts, zero votes) stand in.
    Record firstChoice{{"id", QString()},
                       {"title", QString()},
                       {"votes", int64_t(0)},
                       {"channelPointsVotes", int64_t(0)}};
    const json::value* choices = p.if_contains("choices");
    if (choices && choices->is_array() && !choices->get_array().empty() &&
        choices->get_array().front().is_object()) {
        const json::object& c = choices->get_array().front().get_object();
        firstChoice = Record{{"id", textField(c, "id")},
                             {"title", textField(c, "title")},
                             {"votes", wholeField(c, "votes")},
                             {"channelPointsVotes", wholeField(c, "channel_points_votes")}};
    }
    // A missing or null `ended_at` becomes an empty text rather than an Option, because the
    // endedAt field is plain text.
    return Record{{"id", textField(p, "id")},
                  {"title", textField(p, "title")},
                  {"choices", firstChoice},
                  {"channelPointsVotingEnabled", flagField(p, "channel_points_voting_enabled")},
                  {"channelPointsPerVote", wholeField(p, "channel_points_per_vote")},
                  {"status", EnumValue{textField(p, "status"), std::nullopt}},
                  {"duration", wholeField(p, "duration")},
                  {"startedAt", textField(p, "started_at")},
                  {"endedAt", maybeText(p, "ended_at").toOption().unwrapOr(QString())}};
}

// Sets the channel's fields that hold something; a category is looked up by name first,
// and the channel is left alone when no game has that name.
Task<Values> modifyChannel(HelixCall call) {
    // The inputs are language, title, category name, tags and delay, indexed 0 to 4 in pin order.
    const Values& in = call.inputs;
    json::object body;
    if (!in[0].toStringValue().isEmpty()) body["broadcaster_language"] = jsonText(in[0]);
    if (!in[1].toStringValue().isEmpty()) body["title"] = jsonText(in[1]);
    // A delay of 0 is left out of the body like the empty texts, so this node leaves the delay
    // unchanged rather than setting it to 0.
    if (in[4].toInt() != 0) body["delay"] = in[4].toInt();
    // Tags are sent only when the list has items; an empty list leaves the channel's tags as they
    // are.
    if (!in[3].toList()->items().empty()) {
        json::array tags;
        for (const Value& tag : in[3].toList()->items())
            tags.push_back(jsonText(tag));
        body["tags"] = std::move(tags);
    }
    // The lookup runs before the change. A failed lookup throws, so no PATCH is sent in that case.
    if (QString category = in[2].toStringValue(); !category.isEmpty()) {
        QString lookup = "GET /games";
        HelixRequest byName{{{"name", category}}};
        std::optional<json::value> found = co_await call.send(lookup, std::move(byName));
        json::value games = found ? std::move(*found) : json::value();
        const json::array& data = helixData(games);
        // Only the first game Twitch returns for the name is used.
        if (data.empty() || !data.front().is_object())
            throw Error(QString("No category named \"%1\" found").arg(category));
        body["game_id"] = toJsonText(textField(data.front().get_object(), "id"));
    }
    QString channels = "PATCH /channels";
    // When every input is empty, the PATCH still goes out with an empty object as its body.
    HelixRequest change{{{"broadcaster_id", call.userId}}, json::value(std::move(body))};
    co_await call.send(channels, std::move(change));
    co_return Values{};
}

// The fields of a reward the node's Option inputs hold.
void putPresent(json::object& body, const Values& in, size_t input, const char* field) {
    // The value's kind picks the JSON type: a flag as a boolean, any number through `toInt`, and
    // everything else as text.
    std::optional<Value> value = present(in[input]);
    if (!value) return;
    switch (value->kind()) {
    case ValueKind::Bool:
        body[field] = value->toBool();
        break;
    case ValueKind::Int:
    case ValueKind::Float:
        body[field] = value->toInt();
        break;
    default:
        body[field] = jsonText(*value);
    }
}

// What a pin of the table carries, by pin id: rows share their pins' ids and meanings.
QString helixPinText(const QString& id) {
    // Built once on first use and shared by all rows. Keys are the pin ids exactly as the rows
    // spell them, "catagory" and "duraton" included.
    static const std::map<QString, QString> texts{
        {"userId", "The user's ID (a number as text)"},
        {"reason", "Why, as the user is told"},
        {"duration", "Seconds of timeout; 0 bans for good"},
        {"moderator", "True when the user is a moderator"},
        {"toId", "The ID of the channel to shout out"},
        {"message", "The text to send"},
        {"announcement", "The text to announce"},
        {"color", "The colour"},
        {"broadcasterId", "The channel's ID"},
        {"broadcasterLogin", "The channel's login name"},
        {"broadcasterDisplay", "The channel's display name"},
        {"broadcasterLanguage", "The language, as a code such as en"},
        {"title", "The title"},
        {"catagory", "The category (game) name"},
        {"catagoryName", "The category (game) to set, by name"},
        {"catagoryId", "The category's ID"},
        {"tags", "The tags"},
        {"delay", "The delay"},
        {"live", "True when the channel is live"},
        {"viewerCount", "How many are watching"},
        {"startedAt", "When the stream started"},
        {"thumbnailUrl", "The address of the stream's preview picture"},
        {"clipId", "The new clip's ID"},
        {"editUrl", "Where the clip can be edited"},
        {"cooldownEndTime", "When the next hype train can start"},
        {"expiresAt", "When it ends"},
        {"level", "Its level"},
        {"goal", "Points needed for the next level"},
        {"total", "Points so far"},
        {"duraton", "Length in seconds"},
        {"retryAfter", "Seconds until the next ad break may start"},
        {"cost", "Points it costs"},
        {"prompt", "The text viewers see with it"},
        {"enabled", "True: on; false: off"},
        {"isEnabled", "Whether viewers can redeem it"},
        {"backgroundColor", "Its colour, as #RRGGBB"},
        {"maxPerStream", "How many times it can be redeemed per stream"},
        {"maxPerUserPerStream", "How many times one viewer can redeem it per stream"},
        {"globalCooldown", "Seconds between redemptions"},
        {"skipRequestQueue", "Whether redemptions are fulfilled at once"},
        {"userInputRequired", "Whether viewers must type a text"},
        {"maxRedemptionsPerStreamEnabled", "Whether the per-stream limit counts"},
        {"maxRedemptionsPerStream", "How many times it can be redeemed per stream"},
        {"maxRedemptionsPerUserPerStreamEnabled", "Whether the per-viewer limit counts"},
        {"maxRedemptionsPerUserPerStream", "How many times one viewer can redeem it per stream"},
        {"globalCooldownEnabled", "Whether the cooldown counts"},
        {"autoFulfill", "Whether redemptions are fulfilled at once"},
        {"paused", "Whether redeeming is paused"},
        {"out", "The result"},
        {"id", "The item's ID"},
        {"redemptionId", "The redemption's ID"},
        {"rewardId", "The reward's ID"},
        {"status", "The new status"},
        {"manageableOnly", "Only rewards this program made"},
        {"first", "How many to give at most"},
        {"after", "The page cursor from the last answer; empty: the first page"},
        {"polls", "The polls"},
        {"pagination", "The cursor for the next page, if there is one"},
        {"chatters", "The users in the chat"},
        {"login", "The user's login name"},
        {"userLogin", "The user's login name"},
        {"displayName", "The name shown in chat"},
        {"type", "Staff, admin, global moderator or none"},
        {"broadcasterType", "Partner, affiliate or none"},
        {"description", "The user's bio"},
        {"profileImageUrl", "The address of their profile picture"},
        {"offlineImageUrl", "The address of their offline picture"},
        {"createdAt", "When the account was made"},
        {"following", "True when the user follows"},
        {"followedAt", "Since when, if they follow"},
        {"vip", "True when the user is a VIP"},
    };
    // An id without an entry gives an empty text, so that pin keeps no description.
    auto found = texts.find(id);
    return found == texts.end() ? QString() : found->second;
}

} // namespace

std::vector<HelixRow> helixRequestRows(const TwitchTypes& types) {
    auto text = stringType();
    auto whole = intType();
    auto flag = boolType();
    auto maybeTextType = optionOf(stringType());
    auto maybeWholeType = optionOf(intType());
    auto maybeFlag = optionOf(boolType());
    // Shared by both user lookups, whose readers produce values in this order through
    // `userOutputs`.
    const std::vector<PinSpec> userOutputPins{
        {"userId", text, "User ID"},
        {"userLogin", text, "Login Name"},
        {"displayName", text, "Display Name"},
        {"type", enumOf(types.userType), "User Type"},
        {"broadcasterType", enumOf(types.broadcasterType), "Broadcaster Type"},
        {"description", text, "Description"},
        {"profileImageUrl", text, "Profile Image URL"},
        {"offlineImageUrl", text, "Offline Image URL"},
        {"createdAt", text, "Created At"}};
    const PinSpec userIdPin{"userId", text, "User ID"};
    // The same pin id with a different label, used by the moderator and unban rows.
    const PinSpec userIdPinShort{"userId", text, "userID"};
    // The id is "duraton", which is the key `helixPinText` uses for its text.
    const PinSpec durationPin{"duraton", whole, "Duration (s)"};
    const PinSpec enabledPin{"enabled", flag};
    const auto asBroadcaster = [](const QString& u) { return Query{{"broadcaster_id", u}}; };
    // `withUser` appends `user_id` after the given pairs. For example, broadcaster_id=B plus user
    // 42 gives broadcaster_id=B&user_id=42.
    const auto withUser = [](Query query, const Value& user) {
        query.push_back({"user_id", user.toStringValue()});
        return query;
    };
    // A check that holds when `data` has a first element.
    const auto listed = [](const json::value& answer, const Values&) {
        return Values{!helixData(answer).empty()};
    };

    std::vector<HelixRow> rows{
        // Moderation
        {"Warn User",
         "Gives a chatter a warning they must accept before chatting again.",
         {userIdPin, {"reason", text, "Reason"}},
         {},
         request("POST /moderation/warnings",
                 [](const Values& in, const QString& u) {
                     // Twitch expects the warning's user and reason nested under a `data` object.
                     return HelixRequest{
                         asBroadcasterAndModerator(u),
                         json::object{{"data", json::object{{"user_id", jsonText(in[0])},
                                                            {"reason", jsonText(in[1])}}}}};
                 })},
        {"Ban User",
         "Bans a user from the chat; with a duration above 0 it is a timeout of that many seconds.",
         {userIdPin, {"duration", whole, "Duration"}, {"reason", text, "Reason"}},
         {},
         request("POST /moderation/bans",
                 [](const Values& in, const QString& u) {
                     // A duration of 600 gives a ten-minute timeout. A duration of 0 or below is
                     // left out of the body, which makes the ban permanent.
                     json::object ban{{"user_id", jsonText(in[0])}};
                     // Without a duration the ban is permanent; Twitch refuses 0.
                     if (in[1].toInt() > 0) ban["duration"] = in[1].toInt();
                     ban["reason"] = jsonText(in[2]);
                     return HelixRequest{asBroadcasterAndModerator(u),
                                         json::object{{"data", std::move(ban)}}};
                 })},
        {"Unban User",
         "Lifts a ban or timeout of a user.",
         {userIdPinShort},
         {},
         request("DELETE /moderation/bans",
                 [withUser](const Values& in, const QString& u) {
                     // The query is broadcaster_id, moderator_id and then user_id, all but the
                     // last being the chosen account.
                     return HelixRequest{withUser(asBroadcasterAndModerator(u), in[0])};
                 })},
        {"Add Moderator",
         "Makes a user a moderator of the channel.",
         {userIdPinShort},
         {},
         request("POST /moderation/moderators",
                 [asBroadcaster, withUser](const Values& in, const QString& u) {
                     // These moderator routes take only broadcaster_id and user_id, with no
                     // moderator_id.
                     return HelixRequest{withUser(asBroadcaster(u), in[0])};
                 })},
        {"Remove Moderator",
         "Takes a user's moderator role away.",
         {userIdPinShort},
         {},
         request("DELETE /moderation/moderators",
                 [asBroadcaster, withUser](const Values& in, const QString& u) {
                     return HelixRequest{withUser(asBroadcaster(u), in[0])};
                 })},
        {"Check User Mod",
         "Tells whether a user is a moderator of the channel.",
         {userIdPin},
         {{"moderator", flag, "Moderator"}},
         request(
             "GET /moderation/moderators",
             [asBroadcaster, withUser](const Values& in, const QString& u) {
                 return HelixRequest{withUser(asBroadcaster(u), in[0])};
             },
             listed)},
        {"Shoutout User",
         "Gives another channel a shoutout in the chat. Twitch allows one every two minutes.",
         {{"toId", text, "Id Of Shoutout User"}},
         {},
         request("POST /chat/shoutouts",
                 [](const Values& in, const QString& u) {
                     // The account shouts out from its own channel and acts as its own moderator;
                     // only the target comes from the input.
                     return HelixRequest{{{"from_broadcaster_id", u},
                                          {"moderator_id", u},
                                          {"to_broadcaster_id", in[0].toStringValue()}}};
                 })},
        {"Send Whisper",
         "Sends a private message to a user. The account needs a verified phone number.",
         {userIdPin, {"message", text, "Message"}},
         {},
         request("POST /whispers",
                 [](const Values& in, const QString& u) {
                     // The ids go in the query and only the text goes in the body.
                     return HelixRequest{
                         {{"from_user_id", u}, {"to_user_id", in[0].toStringValue()}},
                         json::object{{"message", jsonText(in[1])}}};
                 })},
        {"Send Announcement",
         "Posts a highlighted announcement in the chat, in a colour.",
         {{"announcement", text, "Announcement"},
          {"color", enumOf(types.announcementColor), "Color"}},
         {},
         request("POST /chat/announcements",
                 [](const Values& in, const QString& u) {
                     // The enum's "default" variant is sent as "primary". Any other variant is
                     // sent as its variant text.
                     QString color = in[1].toEnum().variant;
                     if (color == "default") color = "primary";
                     return HelixRequest{
                         asBroadcasterAndModerator(u),
                         json::object{{"message", jsonText(in[0])}, {"color", toJsonText(color)}}};
                 })},

        // Channel
        {"Get Channel Info",
         "Looks up a channel's title, category, language, tags and delay.",
         {{"broadcasterId", text, "ID"}},
         {{"broadcasterId", text, "ID"},
          {"broadcasterLogin", text, "Login"},
          {"broadcasterDisplay", text, "Display Name"},
          {"broadcasterLanguage", text, "Language"},
          {"title", text, "Title"},
          {"catagory", text, "Stream Catagory"},
          {"catagoryId", text, "Catagory ID"},
          {"tags", listOf(text), "Tags"},
          {"delay", whole, "Delay"}},
         request(
             "GET /channels",
             [](const Values& in, const QString&) {
                 // Any channel can be looked up here; the chosen account only supplies the
                 // credential.
                 return HelixRequest{{{"broadcaster_id", in[0].toStringValue()}}};
             },
             [](const json::value& answer, const Values&) {
                 const json::object& c = firstHelixRecord(answer);
                 std::vector<Value> tags;
                 // A missing `tags` list gives an empty list, and non-text entries are skipped.
                 if (const json::value* list = c.if_contains("tags"); list && list->is_array())
                     for (const json::value& tag : list->get_array())
                         if (tag.is_string()) tags.push_back(stringValueText(tag));
                 return Values{textField(c, "broadcaster_id"),
                               textField(c, "broadcaster_login"),
                               textField(c, "broadcaster_name"),
                               textField(c, "broadcaster_language"),
                               textField(c, "title"),
                               textField(c, "game_name"),
                               textField(c, "game_id"),
                               ListValue::create(std::move(tags)),
                               wholeField(c, "delay")};
             })},
        {"Modify Channel Info",
         "Changes the channel's title, category, language, tags or delay; empty inputs leave their "
         "part as it is.",
         {{"broadcasterLanguage", text, "Broadcaster Language"},
          {"title", text, "Title"},
          {"catagoryName", text, "Catagory"},
          {"tags", listOf(text), "Tags"},
          {"delay", whole, "Delay"}},
         {},
         modifyChannel},
        {"Get Stream info",
         "Tells whether a channel is live, and if so its title, category, viewers and start time.",
         {{"broadcasterId", text, "Broadcaster ID"}},
         {{"live", flag, "Stream Live"},
          {"broadcasterId", text, "Broadcaster ID"},
          {"broadcasterLogin", text, "Broadcaster Login Name"},
          {"broadcasterDisplay", text, "Broadcaster Display Name"},
          {"broadcasterLanguage", text, "Broadcaster Language"},
          {"title", text, "Title"},
          {"catagory", text, "Stream Catagory"},
          {"catagoryId", text, "Catagory ID"},
          {"viewerCount", whole, "Viewer Count"},
          {"startedAt", text, "Started At"},
          {"thumbnailUrl", text, "Thumbnail URL"}},
         request(
             "GET /streams",
             [](const Values& in, const QString&) {
                 // Streams are looked up by `user_id`. An empty `data` means the channel is
                 // offline.
                 return HelixRequest{{{"user_id", in[0].toStringValue()}}};
             },
             [](const json::value& answer, const Values& in) {
                 // An offline channel: the other outputs are empty.
                 if (helixData(answer).empty())
                     return Values{false,      in[0],     QString(), QString(),
                                   QString(),  QString(), QString(), QString(),
                                   int64_t(0), QString(), QString()};
                 const json::object& s = firstHelixRecord(answer);
                 return Values{true,
                               in[0],
                               textField(s, "user_login"),
                               textField(s, "user_name"),
                               textField(s, "language"),
                               textField(s, "title"),
                               textField(s, "game_name"),
                               textField(s, "game_id"),
                               wholeField(s, "viewer_count"),
                               textField(s, "started_at"),
                               textField(s, "thumbnail_url")};
             })},
        {"Create Clip",
         "Makes a clip of the last moments of the live stream. Fails when the channel is not live.",
         {},
         {{"clipId", text, "Clip ID"}, {"editUrl", text, "Edit URL"}},
         request(
             "POST /clips",
             [asBroadcaster](const Values&, const QString& u) {
                 // The clip is made on the chosen account's own channel. The answer's first record
                 // carries the new clip.
                 return HelixRequest{asBroadcaster(u)};
             },
             [](const json::value& answer, const Values&) {
                 const json::object& clip = firstHelixRecord(answer);
                 return Values{textField(clip, "id"), textField(clip, "edit_url")};
             })},
        {"Get Hype Train",
         "Gives the channel's latest hype train: its level, progress and when it ends.",
         {},
         {{"cooldownEndTime", text, "Cooldown End Time"},
          {"expiresAt", text, "Expires At"},
          {"level", whole, "Level"},
          {"goal", whole, "Goal"},
          {"total", whole, "Total"}},
         request(
             "GET /hypetrain/events",
             [asBroadcaster](const Values&, const QString& u) {
                 return HelixRequest{asBroadcaster(u)};
             },
             [](const json::value& answer, const Values&) {
                 // The hype-train fields sit in the first record's `event_data` object. A missing
                 // record or object fails the node.
                 const json::object& e = objectField(firstHelixRecord(answer), "event_data");
                 return Values{textField(e, "cooldown_end_time"), textField(e, "expires_at"),
                               wholeField(e, "level"), wholeField(e, "goal"),
                               wholeField(e, "total")};
             })},
        {"Start Commercial",
         "Starts an ad break of the length given. Fails when the channel is not live.",
         {durationPin},
         {{"retryAfter", whole, "Cooldown"}},
         request(
             "POST /channels/commercial",
             [](const Values& in, const QString& u) {
                 // Unlike most rows, the broadcaster id and the length go in the JSON body, and
                 // the query stays empty.
                 return HelixRequest{
                     {},
                     json::object{{"broadcaster_id", toJsonText(u)}, {"length", in[0].toInt()}}};
             },
             [](const json::value& answer, const Values&) {
                 // `retry_after` is required in the first record.
                 return Values{wholeField(firstHelixRecord(answer), "retry_after")};
             })},
        {"Get Ad Schedule",
         "Asks for the channel's ad schedule and writes the answer to the diagnostic log; it "
         "gives no outputs.",
         {durationPin},
         {},
         request(
             "GET /channels/ads",
             [asBroadcaster](const Values&, const QString& u) {
                 // Only the account's channel goes in the query; the answer reaches the log, not
                 // the outputs.
                 return HelixRequest{asBroadcaster(u)};
             },
             logAnswer("Get Ad Schedule"))},
        {"Snooze Next Ad",
         "Puts the next scheduled ad break off by five minutes, using a snooze.",
         {durationPin},
         {},
         request(
             "POST /channels/ads/schedule/snooze",
             [asBroadcaster](const Values&, const QString& u) {
                 // Only the account's channel goes in the query, and the answer is logged like the
                 // ad schedule's.
                 return HelixRequest{asBroadcaster(u)};
             },
             logAnswer("Snooze Next Ad"))},

        // Rewards and redemptions
        {"Create Custom Reward",
         "Makes a new channel points reward.",
         {{"title", text, "Title"},
          {"cost", whole, "Cost"},
          {"prompt", maybeTextType, "Prompt"},
          {"enabled", maybeFlag, "Enabled"},
          {"backgroundColor", maybeTextType, "Background Color"},
          {"maxPerStream", maybeWholeType, "Max Per Stream"},
          {"maxPerUserPerStream", maybeWholeType, "Max Per User Per Stream"},
          {"globalCooldown", maybeWholeType, "Global Cooldown"},
          {"skipRequestQueue", maybeFlag, "Skip Request Queue"}},
         {{"out", types.reward, "Reward"}},
         [](HelixCall call) {
             // The broadcaster goes into the path itself, encoded.
             QString route = "POST /channel_points/custom_rewards?broadcaster_id=" +
                             QString::fromUtf8(QUrl::toPercentEncoding(call.userId));
             // This row calls `sendAndRead` directly instead of `request`, because its route
             // depends on the account id known only at run time.
             return sendAndRead(
                 std::move(call), route,
                 [](const Values& in, const QString&) {
                     // Title and cost are always sent. Every other input is added only when its
                     // Option holds a value.
                     json::object body{{"title", jsonText(in[0])}, {"cost", in[1].toInt()}};
                     putPresent(body, in, 2, "prompt");
                     // Giving a prompt also makes typing a text required for redeeming.
                     if (present(in[2])) body["is_user_input_required"] = true;
                     putPresent(body, in, 3, "is_enabled");
                     putPresent(body, in, 4, "background_color");
                     // Each limit that holds a value also turns its switch on. For example, input
                     // 5 holding some(3) adds "is_max_per_stream_enabled": true and
                     // "max_per_stream": 3.
                     for (auto [input, on, limit] :
                          {std::tuple{size_t(5), "is_max_per_stream_enabled", "max_per_stream"},
                           {size_t(6), "is_max_per_user_per_stream_enabled",
                            "max_per_user_per_stream"},
                           {size_t(7), "is_global_cooldown_enabled", "global_cooldown_seconds"}}) {
                         if (!present(in[input])) continue;
                         body[on] = true;
                         putPresent(body, in, input, limit);
                     }
                     // The last input, index 8, decides whether redemptions skip the request
                     // queue.
                     putPresent(body, in, 8, "should_redemptions_skip_request_queue");
                     return HelixRequest{{}, json::value(std::move(body))};
                 },
                 firstReward);
         }},
        {"Edit Custom Reward",
         "Changes a channel points reward made by this program; empty inputs leave their part as "
         "it is.",
         {{"id", text, "Reward Id"},
          {"title", maybeTextType, "Title"},
          {"cost", maybeWholeType, "Cost"},
          {"prompt", maybeTextType, "Prompt"},
          {"isEnabled", maybeFlag, "Enabled"},
          {"backgroundColor", maybeTextType, "Background Color"},
          {"userInputRequired", maybeFlag, "User Input Required"},
          {"maxRedemptionsPerStreamEnabled", maybeFlag, "Max Redemptions Per Stream Enabled"},
          {"maxRedemptionsPerStream", maybeWholeType, "Max Redemptions Per Stream"},
          {"maxRedemptionsPerUserPerStreamEnabled", maybeFlag,
           "Max Redemptions Per User Per Stream Enabled"},
          {"maxRedemptionsPerUserPerStream", maybeWholeType, "Max Redemptions Per User Per Stream"},
          {"globalCooldownEnabled", maybeFlag, "Global Cooldown Enabled"},
          {"globalCooldown", maybeWholeType, "Global Cooldown"},
          {"autoFulfill", maybeFlag, "Skip Redemption Queue"},
          {"paused", maybeFlag, "Paused"}},
         {{"out", types.reward, "Reward"}},
         [asBroadcaster](HelixCall call) {
             // Without a reward there is nothing to edit: no request, no output.
             if (call.inputs[0].toStringValue().isEmpty())
                 return [](HelixCall) -> Task<Values> { co_return Values{}; }(std::move(call));
             // The reward id goes in the query and the body carries only the fields whose Options
             // hold values.
             return sendAndRead(
                 std::move(call), "PATCH /channel_points/custom_rewards",
                 [asBroadcaster](const Values& in, const QString& u) {
                     Query query = asBroadcaster(u);
                     query.push_back({"id", in[0].toStringValue()});
                     json::object body;
                     // Index 0 is the reward id, so the fields start at 1. The field list must
                     // follow the input pins one for one: index 1 is title and index 14 is
                     // is_paused.
                     size_t input = 1;
                     for (const char* field :
                          {"title", "cost", "prompt", "is_enabled", "background_color",
                           "is_user_input_required", "is_max_per_stream_enabled", "max_per_stream",
                           "is_max_per_user_per_stream_enabled", "max_per_user_per_stream",
                           "is_global_cooldown_enabled", "global_cooldown_seconds",
                           "should_redemptions_skip_request_queue", "is_paused"})
                         putPresent(body, in, input++, field);
                     return HelixRequest{std::move(query), json::value(std::move(body))};
                 },
                 firstReward);
         }},
        {"Update Redemption Status",
         "Marks a viewer's redemption of a reward as fulfilled or cancelled (cancelling gives the "
         "points back).",
         {{"redemptionId", text, "Redemption ID"},
          {"rewardId", text, "Reward ID"},
          {"status", enumOf(types.redemptionStatus), "Status"}},
         {{"out", types.redemption, "Redemption"}},
         request(
             "PATCH /channel_points/custom_rewards/redemptions",
             [](const Values& in, const QString& u) {
                 // Any variant other than "Fulfilled" sends CANCELED.
                 bool fulfilled = in[2].toEnum().variant == "Fulfilled";
                 return HelixRequest{
                     {{"id", in[0].toStringValue()},
                      {"broadcaster_id", u},
                      {"reward_id", in[1].toStringValue()}},
                     json::object{{"status", fulfilled ? "FULFILLED" : "CANCELED"}}};
             },
             [](const json::value& answer, const Values&) {
                 return Values{redemptionOf(firstHelixRecord(answer))};
             })},
        {"Get Reward By Title",
         "Finds a channel points reward by its title; nothing when there is none.",
         {{"title", text, "Title"}, {"manageableOnly", flag, "Manageable Only"}},
         {{"out", optionOf(types.reward)}},
         request(
             "GET /channel_points/custom_rewards",
             [](const Values& in, const QString& u) {
                 // The manageable-only flag is sent as the text "true" or "false".
                 return HelixRequest{
                     {{"broadcaster_id", u},
                      {"only_manageable_rewards", in[1].toBool() ? "true" : "false"}}};
             },
             [](const json::value& answer, const Values& in) {
                 // The first reward whose title matches exactly, case included, is returned.
                 // Non-object entries are skipped, and an object without a title fails the node.
                 for (const json::value& item : helixData(answer)) {
                     const json::object* reward = item.if_object();
                     if (reward && textField(*reward, "title") == in[0].toStringValue())
                         return Values{some(rewardOf(*reward))};
                 }
                 return Values{none()};
             })},
        {"Delete Custom Reward",
         "Deletes a channel points reward made by this program.",
         {{"id", text, "Reward Id"}},
         {},
         request("DELETE /channel_points/custom_rewards",
                 [asBroadcaster](const Values& in, const QString& u) {
                     // The reward id is appended after broadcaster_id.
                     Query query = asBroadcaster(u);
                     query.push_back({"id", in[0].toStringValue()});
                     return HelixRequest{std::move(query)};
                 })},

        // Polls
        {"Get Polls",
         "Lists the channel's polls, newest first, a page at a time.",
         {{"id", maybeTextType, "Poll ID"},
          {"first", maybeTextType, "First"},
          {"after", maybeTextType, "After"}},
         {{"polls", listOf(types.poll), "Polls"}, {"pagination", maybeTextType, "Pagination"}},
         request(
             "GET /polls",
             [](const Values& in, const QString& u) {
                 // The optional inputs id, first and after (indices 0 to 2) are appended in that
                 // order, and only when they hold a value.
                 Query query{{"broadcaster_id", u}};
                 size_t input = 0;
                 for (const char* name : {"id", "first", "after"})
                     if (std::optional<Value> value = present(in[input++]))
                         query.push_back({name, value->toStringValue()});
                 return HelixRequest{std::move(query)};
             },
             [](const json::value& answer, const Values& in) {
                 // The raw answer is logged before the polls are read from it.
                 logAnswer("Get Polls")(answer, in);
                 std::vector<Value> polls;
                 for (const json::value& item : helixData(answer))
                     if (const json::object* poll = item.if_object())
                         polls.push_back(pollOf(*poll));
                 // The cursor is none when `pagination` is missing or not an object, or when it
                 // has no cursor.
                 const json::object* body = answer.if_object();
                 const json::value* pagination = body ? body->if_contains("pagination") : nullptr;
                 Value cursor = pagination && pagination->is_object()
                                    ? maybeText(pagination->get_object(), "cursor")
                                    : none();
                 return Values{ListValue::create(std::move(polls)), cursor};
             })},

        // Chat settings
        {"Follower Only Mode",
         "Turns followers-only chat on or off; followers must have followed for the delay given.",
         {{"delay", whole, "Delay (minutes)"}, enabledPin},
         {},
         chatSettings([](const Values& in) {
             // The duration is sent even when the mode is switched off, unlike the slow and delay
             // modes.
             return json::object{{"follower_mode", in[1].toBool()},
                                 {"follower_mode_duration", in[0].toInt()}};
         })},
        // Twitch names the slow-mode delay "slow_mode_wait_time".
        {"Slow Mode",
         "Turns slow mode on or off: chatters wait the delay given between messages.",
         {{"delay", whole, "Delay (s)"}, enabledPin},
         {},
         delayedChatMode("slow_mode", "slow_mode_wait_time")},
        {"Moderation Chat Delay",
         "Turns on or off a delay before messages of non-moderators appear, giving moderators time "
         "to remove them.",
         {{"delay", whole, "Delay (s)"}, enabledPin},
         {},
         delayedChatMode("non_moderator_chat_delay", "non_moderator_chat_delay_duration")},
        {"Sub Only Mode",
         "Turns subscribers-only chat on or off.",
         {enabledPin},
         {},
         chatSwitch("subscriber_mode")},
        {"Unique Chat Mode",
         "Turns unique chat on or off: a message may not repeat a recent one.",
         {enabledPin},
         {},
         chatSwitch("unique_chat_mode")},
        {"Emote Only Mode",
         "Turns emote-only chat on or off.",
         {enabledPin},
         {},
         chatSwitch("emote_mode")},
        {"Get Chatters",
         "Lists the users in the chat, a page at a time.",
         {{"first", maybeWholeType, "First"}, {"after", maybeTextType, "After"}},
         {{"chatters", listOf(types.chatter), "Chatters"}},
         request(
             "GET /chat/chatters",
             [](const Values& in, const QString& u) {
                 Query query = asBroadcasterAndModerator(u);
                 std::optional<Value> first = present(in[0]);
                 std::optional<Value> after = present(in[1]);
                 // Without a `first` input, 100 is asked for. The `after` pair is sent in every
                 // case and is empty when no cursor is given.
                 query.push_back({"first", QString::number(first ? first->toInt() : 100)});
                 query.push_back({"after", after ? after->toStringValue() : QString()});
                 return HelixRequest{std::move(query)};
             },
             [](const json::value& answer, const Values&) {
                 std::vector<Value> chatters;
                 for (const json::value& item : helixData(answer))
                     if (const json::object* c = item.if_object())
                         chatters.push_back(Record{{"user_id", textField(*c, "user_id")},
                                                   {"user_login", textField(*c, "user_login")},
                                                   {"user_name", textField(*c, "user_name")}});
                 return Values{ListValue::create(std::move(chatters))};
             })},
        {"Get User Chat Color By ID",
         "Gives the colour a user's name has in chat, if they chose one.",
         {userIdPin},
         {{"color", maybeTextType, "color"}},
         request(
             "GET /chat/color",
             [](const Values& in, const QString&) {
                 return HelixRequest{{{"user_id", in[0].toStringValue()}}};
             },
             [](const json::value& answer, const Values&) {
                 // An empty colour, meaning the user chose none, becomes none. A missing `data`
                 // record fails the node.
                 QString color = textField(firstHelixRecord(answer), "color");
                 return Values{color.isEmpty() ? none() : some(color)};
             })},

        // Users and subscriptions
        {"Get User By Login",
         "Looks up a user by their login name. Fails when there is no such user.",
         {{"login", text, "Username"}},
         userOutputPins,
         request(
             "GET /users",
             [](const Values& in, const QString&) {
                 return HelixRequest{{{"login", in[0].toStringValue()}}};
             },
             [](const json::value& answer, const Values& in) {
                 // An empty `data` fails with this message before `firstHelixRecord` could fail
                 // with its own.
                 if (helixData(answer).empty()) throw Error("No user found");
                 return userOutputs(firstHelixRecord(answer), in[0].toStringValue());
             })},
        {"Get User By ID",
         "Looks up a user by their ID. Fails when there is no such user.",
         {userIdPin},
         userOutputPins,
         request(
             "GET /users",
             [](const Values& in, const QString&) {
                 return HelixRequest{{{"id", in[0].toStringValue()}}};
             },
             [](const json::value& answer, const Values&) {
                 if (helixData(answer).empty()) throw Error("No user found");
                 const json::object& user = firstHelixRecord(answer);
                 // Looked up by id, so the login comes from the record itself.
                 return userOutputs(user, textField(user, "login"));
             })},
        {"Check User Subscription",
         "Gives a user's subscription to the channel, or nothing when they are not subscribed.",
         {userIdPin},
         {{"out", optionOf(types.userSubscription)}},
         request(
             "GET /subscriptions",
             [](const Values& in, const QString& u) {
                 return HelixRequest{{{"user_id", in[0].toStringValue()}, {"broadcaster_id", u}}};
             },
             [](const json::value& answer, const Values&) {
                 // An empty `data` means no subscription; the record is built only from the first
                 // entry.
                 if (helixData(answer).empty()) return Values{none()};
                 const json::object& s = firstHelixRecord(answer);
                 return Values{some(Record{{"tier", textField(s, "tier")},
                                           {"userId", textField(s, "user_id")},
                                           {"userLogin", textField(s, "user_login")},
                                           {"userName", textField(s, "user_name")},
                                           {"planName", textField(s, "plan_name")},
                                           {"gifted", flagField(s, "is_gift")},
                                           {"gifterName", maybeText(s, "gifter_login")},
                                           {"gifterDisplayName", maybeText(s, "gifter_name")},
                                           {"gifterId", maybeText(s, "gifter_id")}})};
             })},
        {"Check User Follow",
         "Tells whether a user follows the channel, and since when.",
         {userIdPin},
         {{"following", flag, "Following"}, {"followedAt", maybeTextType, "Followed At"}},
         request(
             "GET /channels/followers",
             [asBroadcaster, withUser](const Values& in, const QString& u) {
                 return HelixRequest{withUser(asBroadcaster(u), in[0])};
             },
             [](const json::value& answer, const Values&) {
                 // A follower entry means the user follows. `followed_at` stays an Option in case
                 // it is missing or null.
                 if (helixData(answer).empty()) return Values{false, none()};
                 return Values{true, maybeText(firstHelixRecord(answer), "followed_at")};
             })},
        {"Check User VIP",
         "Tells whether a user is a VIP of the channel.",
         {userIdPin},
         {{"vip", flag, "Vip"}},
         request(
             "GET /channels/vips",
             [asBroadcaster, withUser](const Values& in, const QString& u) {
                 return HelixRequest{withUser(asBroadcaster(u), in[0])};
             },
             listed)},
    };
    for (HelixRow& row : rows) {
        // Added after the table is built so every row's description ends with the same failure
        // note.
        row.description += " Fails the run when no account is chosen or Twitch refuses.";
        // Pins in both lists whose description is empty take the table's text for their id.
        for (auto* pins : {&row.inputs, &row.outputs})
            for (PinSpec& pin : *pins)
                if (pin.description.isEmpty()) pin.description = helixPinText(pin.id);
    }
    return rows;
}

} // namespace lattiscope
