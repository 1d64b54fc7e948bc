#include "TwitchFixture.h"
#include "core/values/ValueJson.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace json = boost::json;

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// Wraps a value as a present Option, for the optional inputs of the reward and poll nodes; an
// input left out of a case is simply not set.
Value some(Value value) {
    return Value(Option<Value>::some(std::move(value)));
}
// Builds an enum value with only a variant name and no payload, as the color and status inputs
// take it.
Value variant(const char* name) {
    return EnumValue{name, std::nullopt};
}
// Builds a list value, used for the tags input; an empty list stands for "no tags given".
Value texts(std::vector<Value> items) {
    return ListValue::create(std::move(items));
}

// One request the stand-in must have received.
struct Sent {
    // Method and path as one string, e.g. "PATCH /channels", compared with the call's route().
    std::string route;
    // Compared as an ordered vector, so the expected pairs must follow the order in which the node
    // adds them.
    Query query;
    std::string body = {}; // JSON text; empty: no body
};

// One run of a node: its inputs, what Twitch answers, what must be sent and the outputs
// that must follow (as the JSON of their values).
struct Case {
    // The node's display name as add() looks it up.
    QString node;
    // Set one by one before the run; inputs not listed keep the node's defaults.
    std::vector<std::pair<QString, Value>> inputs;
    // Every request the run must make, in order; an empty list means the run must send nothing at
    // all.
    std::vector<Sent> sent;
    std::vector<std::pair<std::string, FakeTwitch::Reply>> answers = {};
    // Output names to read after the run, each paired with the JSON the value must serialize to
    // under the output's declared type.
    std::vector<std::pair<QString, std::string>> outputs = {};
};

// Account 1001 acts as both broadcaster and moderator, matching the account the fixture chooses.
const Query kAsModerator{{"broadcaster_id", "1001"}, {"moderator_id", "1001"}};
const Query kAsBroadcaster{{"broadcaster_id", "1001"}};

// Appends the extra pairs after the base ones, e.g. with(kAsBroadcaster, {{"user_id","42"}}) gives
// broadcaster_id=1001 then user_id=42, the order the query comparison expects.
Query with(Query query, std::vector<std::pair<std::string, std::string>> more) {
    query.insert(query.end(), more.begin(), more.end());
    return query;
}

// Wraps comma-separated object text in a data array: data(R"({"user_id":"42"})") gives
// {"data":[{"user_id":"42"}]}, and data("") an empty array.
std::string data(const std::string& items) {
    return R"({"data":[)" + items + "]}";
}

// A reward as Twitch sends it; kRewardOut is what the nodes must make of it.
const std::string kReward =
    R"({"id":"r1","title":"Hydrate","cost":100,"prompt":"Drink","is_enabled":true,)"
    R"("background_color":"#00FF00","max_per_stream_setting":{"is_enabled":true,"max_per_stream":5},)"
    R"("max_per_user_per_stream_setting":{"is_enabled":false,"max_per_user_per_stream":0},)"
    R"("global_cooldown_setting":{"is_enabled":true,"global_cooldown_seconds":60},)"
    R"("is_paused":false,"is_in_stock":true,"should_redemptions_skip_request_queue":false,)"
    R"("redemptions_redeemed_current_stream":null,"cooldown_expires_at":null})";
// The settings objects flatten to single fields: max_per_stream enabled with 5 gives 5, the
// disabled per-user limit gives null, and the enabled 60-second cooldown gives 60.
const std::string kRewardOut =
    R"({"id":"r1","title":"Hydrate","cost":100,"prompt":"Drink","enabled":true,)"
    R"("bgColor":"#00FF00","maxRedemptionsPerStream":5,"maxRedemptionsPerUserPerStream":null,)"
    R"("globalCooldown":60,"paused":false,"inStock":true,"skipRequestQueue":false,)"
    R"("redemptionsThisStream":null,"cooldownExpire":null})";
// Shared by both user lookups; login is lower case here while one case sends "Viewer".
const std::string kUser =
    R"({"id":"42","login":"viewer","display_name":"Viewer","type":"global_mod",)"
    R"("broadcaster_type":"affiliate","description":"hi","profile_image_url":"p.png",)"
    R"("offline_image_url":"o.png","created_at":"2020-01-02T03:04:05Z"})";

struct HelixNodesTest : TwitchFixture {
    // The package must be registered before the account can be enabled and chosen.
    HelixNodesTest() {
        registerTwitch();
        enableAndChoose("1001");
    }

    std::string jsonOf(Node* node, const QString& output, const Value& value) {
        // Serializes through the output's own declared type, so expected strings follow that
        // type's JSON form, such as enums as {"variant":...}.
        return json::serialize(valueToJson(value, pinAs<DataOutput>(node->output(output))->type()));
    }

    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // Tags every failure with the node name, since one test runs many cases.
            SCOPED_TRACE(c.node.toStdString());
            for (const auto& [route, reply] : c.answers)
                twitch.script(route, reply);
            Node* node = add(c.node);
            ASSERT_TRUE(node);
            for (const auto& [input, value] : c.inputs)
                set(node, input, value);
            std::vector<QString> outputs;
            for (const auto& [output, expected] : c.outputs)
                outputs.push_back(output);
            QStringList log;
            std::vector<Value> seen;
            // Logs are captured so that a failed size check can print what the node reported.
            log = captureLog([&] { seen = run(node, outputs); });
            // A run that goes on yields one entry more than the outputs asked for; a run that
            // stops yields none, which is what failing() checks for instead.
            EXPECT_EQ(seen.size(), outputs.size() + 1) << log.join('\n').toStdString();
            // Bounded by both sizes so that a short result still reports the size mismatch above
            // instead of reading past the end.
            for (size_t i = 0; i < outputs.size() && i < seen.size(); ++i)
                EXPECT_EQ(jsonOf(node, outputs[i], seen[i]), c.outputs[i].second)
                    << outputs[i].toStdString();
            auto calls = twitch.takeCalls();
            // ASSERT rather than EXPECT, because the loop below indexes both vectors by the same
            // position.
            ASSERT_EQ(calls.size(), c.sent.size());
            for (size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].route(), c.sent[i].route);
                EXPECT_EQ(calls[i].query, c.sent[i].query) << c.sent[i].route;
                // An empty expected body means the request must carry no JSON at all, compared as
                // a null json::value.
                EXPECT_EQ(calls[i].body,
                          c.sent[i].body.empty() ? json::value() : json::parse(c.sent[i].body));
            }
            // Removing the node keeps later cases from adding to a graph that still holds earlier
            // nodes.
            graph.deleteNode(node->id());
        }
    }

    // Runs the node and returns the lines it logged; the run must fail.
    QStringList failing(const QString& name, std::vector<std::pair<QString, Value>> inputs = {}) {
        Node* node = add(name);
        for (const auto& [input, value] : inputs)
            set(node, input, value);
        std::vector<Value> seen;
        // No outputs are requested, so a run that stops as it should returns an empty vector.
        QStringList log = captureLog([&] { seen = run(node, {}); });
        EXPECT_TRUE(seen.empty()) << name.toStdString() << " must not go on";
        // The node is deleted even on failure so the next call starts clean; recorded calls are
        // left for the caller to inspect.
        graph.deleteNode(node->id());
        return log;
    }
};

TEST_F(HelixNodesTest, Moderation) {
    // Warn and ban bodies sit under a data object. Durations 0 and -5 both drop the duration key,
    // while 600 keeps it. Unban and moderator changes carry user_id in the query instead. Check
    // User Mod turns a listed user into true, and an unscripted answer for 43 into false. The
    // announcement color variant "default" is sent as "primary", while "blue" passes through
    // unchanged.
    check({
        {"Warn User",
         {{"userId", QString("42")}, {"reason", QString("spam")}},
         {{"POST /moderation/warnings", kAsModerator,
           R"({"data":{"user_id":"42","reason":"spam"}})"}}},
        // A permanent ban leaves the duration out; Twitch refuses anything below 1.
        {"Ban User",
         {{"userId", QString("42")}, {"duration", int64_t(0)}, {"reason", QString("rude")}},
         {{"POST /moderation/bans", kAsModerator, R"({"data":{"user_id":"42","reason":"rude"}})"}}},
        {"Ban User",
         {{"userId", QString("42")}, {"duration", int64_t(-5)}, {"reason", QString("rude")}},
         {{"POST /moderation/bans", kAsModerator, R"({"data":{"user_id":"42","reason":"rude"}})"}}},
        {"Ban User",
         {{"userId", QString("42")}, {"duration", int64_t(600)}, {"reason", QString("rude")}},
         {{"POST /moderation/bans", kAsModerator,
           R"({"data":{"user_id":"42","duration":600,"reason":"rude"}})"}}},
        {"Unban User",
         {{"userId", QString("42")}},
         {{"DELETE /moderation/bans", with(kAsModerator, {{"user_id", "42"}})}}},
        {"Add Moderator",
         {{"userId", QString("42")}},
         {{"POST /moderation/moderators", with(kAsBroadcaster, {{"user_id", "42"}})}}},
        {"Remove Moderator",
         {{"userId", QString("42")}},
         {{"DELETE /moderation/moderators", with(kAsBroadcaster, {{"user_id", "42"}})}}},
        {"Check User Mod",
         {{"userId", QString("42")}},
         {{"GET /moderation/moderators", with(kAsBroadcaster, {{"user_id", "42"}})}},
         {{"GET /moderation/moderators", {200, data(R"({"user_id":"42"})")}}},
         {{"moderator", "true"}}},
        {"Check User Mod",
         {{"userId", QString("43")}},
         {{"GET /moderation/moderators", with(kAsBroadcaster, {{"user_id", "43"}})}},
         {},
         {{"moderator", "false"}}},
        {"Shoutout User",
         {{"toId", QString("77")}},
         {{"POST /chat/shoutouts",
           {{"from_broadcaster_id", "1001"},
            {"moderator_id", "1001"},
            {"to_broadcaster_id", "77"}}}}},
        {"Send Whisper",
         {{"userId", QString("42")}, {"message", QString("psst")}},
         {{"POST /whispers",
           {{"from_user_id", "1001"}, {"to_user_id", "42"}},
           R"({"message":"psst"})"}}},
        {"Send Announcement",
         {{"announcement", QString("Hello")}, {"color", variant("default")}},
         {{"POST /chat/announcements", kAsModerator, R"({"message":"Hello","color":"primary"})"}}},
        {"Send Announcement",
         {{"announcement", QString("Hello")}, {"color", variant("blue")}},
         {{"POST /chat/announcements", kAsModerator, R"({"message":"Hello","color":"blue"})"}}},
    });
}

TEST_F(HelixNodesTest, Channel) {
    // game_name and game_id come back as the catagory and catagoryId outputs; a delay of 0 must
    // still come back as 0.
    const std::string channel =
        R"({"broadcaster_id":"77","broadcaster_login":"other","broadcaster_name":"Other",)"
        R"("broadcaster_language":"en","game_id":"509658","game_name":"Just Chatting",)"
        R"("title":"Hi","delay":0,"tags":["English","Chill"]})";
    const std::string stream =
        R"({"id":"s1","user_id":"77","user_login":"other","user_name":"Other","game_id":"1",)"
        R"("game_name":"Chess","type":"live","title":"Live!","viewer_count":12,)"
        R"("started_at":"2026-01-01T10:00:00Z","language":"de","thumbnail_url":"t.jpg"})";
    // Declared but not referenced by any case below.
    const std::vector<Value> noTags;
    // Modify Channel Info sends only the fields that are set: empty texts, an empty tag list and
    // delay 0 give the body "{}". A category name first costs a GET /games, whose id 509658 is
    // then sent as game_id. Get Stream info with no scripted answer reports live false but still
    // echoes the broadcasterId input. Create Clip accepts a 202. Start Commercial puts
    // broadcaster_id in the body with an empty query. The two ad nodes take a duraton input that
    // never reaches the query.
    check({
        {"Get Channel Info",
         {{"broadcasterId", QString("77")}},
         {{"GET /channels", {{"broadcaster_id", "77"}}}},
         {{"GET /channels", {200, data(channel)}}},
         {{"broadcasterDisplay", R"("Other")"},
          {"catagory", R"("Just Chatting")"},
          {"catagoryId", R"("509658")"},
          {"tags", R"(["English","Chill"])"},
          {"delay", "0"}}},
        // Nothing set: nothing is changed.
        {"Modify Channel Info",
         {{"broadcasterLanguage", QString()},
          {"title", QString()},
          {"catagoryName", QString()},
          {"tags", texts({})},
          {"delay", int64_t(0)}},
         {{"PATCH /channels", kAsBroadcaster, "{}"}}},
        // Only the title: the channel's tags are left alone.
        {"Modify Channel Info",
         {{"title", QString("New")}, {"tags", texts({})}},
         {{"PATCH /channels", kAsBroadcaster, R"({"title":"New"})"}}},
        {"Modify Channel Info",
         {{"catagoryName", QString("Just Chatting")},
          {"tags", texts({QString("Chill")})},
          {"delay", int64_t(5)}},
         {{"GET /games", {{"name", "Just Chatting"}}},
          {"PATCH /channels", kAsBroadcaster,
           R"({"delay":5,"tags":["Chill"],"game_id":"509658"})"}},
         {{"GET /games", {200, data(R"({"id":"509658","name":"Just Chatting"})")}}}},
        {"Get Stream info",
         {{"broadcasterId", QString("77")}},
         {{"GET /streams", {{"user_id", "77"}}}},
         {},
         {{"live", "false"}, {"broadcasterId", R"("77")"}}},
        {"Get Stream info",
         {{"broadcasterId", QString("77")}},
         {{"GET /streams", {{"user_id", "77"}}}},
         {{"GET /streams", {200, data(stream)}}},
         {{"live", "true"},
          {"broadcasterLogin", R"("other")"},
          {"broadcasterLanguage", R"("de")"},
          {"catagory", R"("Chess")"},
          {"viewerCount", "12"},
          {"thumbnailUrl", R"("t.jpg")"}}},
        {"Create Clip",
         {},
         {{"POST /clips", kAsBroadcaster}},
         {{"POST /clips", {202, data(R"({"id":"c1","edit_url":"https://clips/c1/edit"})")}}},
         {{"clipId", R"("c1")"}, {"editUrl", R"("https://clips/c1/edit")"}}},
        {"Get Hype Train",
         {},
         {{"GET /hypetrain/events", kAsBroadcaster}},
         {{"GET /hypetrain/events",
           {200, data(R"({"event_data":{"cooldown_end_time":"c","expires_at":"e","level":2,)"
                      R"("goal":1800,"total":600}})")}}},
         {{"cooldownEndTime", R"("c")"}, {"level", "2"}, {"goal", "1800"}, {"total", "600"}}},
        {"Start Commercial",
         {{"duraton", int64_t(60)}},
         {{"POST /channels/commercial", {}, R"({"broadcaster_id":"1001","length":60})"}},
         {{"POST /channels/commercial",
           {200, data(R"({"length":60,"message":"","retry_after":480})")}}},
         {{"retryAfter", "480"}}},
        {"Get Ad Schedule", {{"duraton", int64_t(30)}}, {{"GET /channels/ads", kAsBroadcaster}}},
        {"Snooze Next Ad",
         {{"duraton", int64_t(30)}},
         {{"POST /channels/ads/schedule/snooze", kAsBroadcaster}}},
    });
}

TEST_F(HelixNodesTest, ModifyChannelInfoChangesNothingWhenNoGameHasTheCategory) {
    // Only the category is set; the unscripted GET /games must find nothing, so the node stops
    // before the PATCH.
    QStringList log =
        failing("Modify Channel Info", {{"catagoryName", QString("Nope")}, {"tags", texts({})}});
    EXPECT_TRUE(log.contains("No category named \"Nope\" found")) << log.join('\n').toStdString();
    auto calls = twitch.takeCalls();
    // Exactly one call: the lookup was sent and no PATCH followed it.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].route(), "GET /games");
}

TEST_F(HelixNodesTest, RewardsAndRedemptions) {
    // Status CANCELED is what Twitch sends for the node's "Cancelled" variant; the expected output
    // maps it back.
    const std::string redemption =
        R"({"id":"d1","user_id":"42","user_login":"viewer","user_name":"Viewer",)"
        R"("user_input":"hi","status":"CANCELED","redeemed_at":"2026-01-01T10:00:00Z",)"
        R"("reward":{"id":"r1","title":"Hydrate","prompt":"Drink","cost":100}})";
    // Create Custom Reward sends is_user_input_required true because a prompt is given, turns
    // maxPerStream 5 into is_max_per_stream_enabled plus max_per_stream, and leaves unset options
    // out. Edit Custom Reward sends only the options given. Update Redemption Status turns the
    // variant Cancelled into "CANCELED" and reports rewardCost 100 as the text "100". Get Reward
    // By Title skips the "Hydrate!" entry and takes the exact match; with no match, here an
    // unscripted answer, the output is null.
    check({
        {"Create Custom Reward",
         {{"title", QString("Hydrate")},
          {"cost", int64_t(100)},
          {"prompt", some(QString("Drink"))},
          {"maxPerStream", some(int64_t(5))},
          {"skipRequestQueue", some(false)}},
         {{"POST /channel_points/custom_rewards", kAsBroadcaster,
           R"({"title":"Hydrate","cost":100,"prompt":"Drink","is_user_input_required":true,)"
           R"("is_max_per_stream_enabled":true,"max_per_stream":5,)"
           R"("should_redemptions_skip_request_queue":false})"}},
         {{"POST /channel_points/custom_rewards", {200, data(kReward)}}},
         {{"out", kRewardOut}}},
        // No reward named: nothing is sent and the chain goes on.
        {"Edit Custom Reward", {{"id", QString()}, {"cost", some(int64_t(5))}}, {}},
        {"Edit Custom Reward",
         {{"id", QString("r1")}, {"cost", some(int64_t(50))}, {"paused", some(true)}},
         {{"PATCH /channel_points/custom_rewards", with(kAsBroadcaster, {{"id", "r1"}}),
           R"({"cost":50,"is_paused":true})"}},
         {{"PATCH /channel_points/custom_rewards", {200, data(kReward)}}},
         {{"out", kRewardOut}}},
        {"Update Redemption Status",
         {{"redemptionId", QString("d1")},
          {"rewardId", QString("r1")},
          {"status", variant("Cancelled")}},
         {{"PATCH /channel_points/custom_rewards/redemptions",
           {{"id", "d1"}, {"broadcaster_id", "1001"}, {"reward_id", "r1"}},
           R"({"status":"CANCELED"})"}},
         {{"PATCH /channel_points/custom_rewards/redemptions", {200, data(redemption)}}},
         {{"out", R"({"id":"d1","userId":"42","userDisplayName":"Viewer","userName":"viewer",)"
                  R"("rewardId":"r1","rewardTitle":"Hydrate","rewardPrompt":"Drink",)"
                  R"("rewardCost":"100","userInput":"hi","updateStatus":{"variant":"Cancelled"},)"
                  R"("redemptionDate":"2026-01-01T10:00:00Z"})"}}},
        {"Get Reward By Title",
         {{"title", QString("Hydrate")}, {"manageableOnly", true}},
         {{"GET /channel_points/custom_rewards",
           with(kAsBroadcaster, {{"only_manageable_rewards", "true"}})}},
         {{"GET /channel_points/custom_rewards",
           {200, data(R"({"title":"Hydrate!"},)" + kReward)}}},
         {{"out", kRewardOut}}},
        {"Get Reward By Title",
         {{"title", QString("Stretch")}, {"manageableOnly", false}},
         {{"GET /channel_points/custom_rewards",
           with(kAsBroadcaster, {{"only_manageable_rewards", "false"}})}},
         {},
         {{"out", "null"}}},
        {"Delete Custom Reward",
         {{"id", QString("r1")}},
         {{"DELETE /channel_points/custom_rewards", with(kAsBroadcaster, {{"id", "r1"}})}}},
    });
}

TEST_F(HelixNodesTest, Polls) {
    // The first case turns the choices array into a single object in the output, the ended_at null
    // into "", and status into a variant, and reads the pagination cursor. The second passes the
    // optional id and first into the query; with an unscripted answer it yields an empty list and
    // a null cursor.
    check({
        {"Get Polls",
         {},
         {{"GET /polls", kAsBroadcaster}},
         {{"GET /polls",
           {200, R"({"data":[{"id":"p1","title":"Best?","choices":[{"id":"c1","title":"A",)"
                 R"("votes":3,"channel_points_votes":1}],"channel_points_voting_enabled":true,)"
                 R"("channel_points_per_vote":10,"status":"ACTIVE","duration":60,)"
                 R"("started_at":"s","ended_at":null}],"pagination":{"cursor":"next"}})"}}},
         {{"polls", R"([{"id":"p1","title":"Best?","choices":{"id":"c1","title":"A","votes":3,)"
                    R"("channelPointsVotes":1},"channelPointsVotingEnabled":true,)"
                    R"("channelPointsPerVote":10,"status":{"variant":"ACTIVE"},"duration":60,)"
                    R"("startedAt":"s","endedAt":""}])"},
          {"pagination", R"("next")"}}},
        {"Get Polls",
         {{"id", some(QString("p1"))}, {"first", some(QString("5"))}},
         {{"GET /polls", with(kAsBroadcaster, {{"id", "p1"}, {"first", "5"}})}},
         {},
         {{"polls", "[]"}, {"pagination", "null"}}},
    });
}

TEST_F(HelixNodesTest, ChatSettings) {
    // Each mode node turns enabled into its Twitch flag and, where it has one, delay into the
    // matching duration field, which is left out when enabled is false (slow mode: 30 and false
    // give only slow_mode false). Get Chatters always asks for first=100 with an empty after. An
    // empty chat color comes back as null, and a set one as its text.
    check({
        {"Follower Only Mode",
         {{"delay", int64_t(10)}, {"enabled", true}},
         {{"PATCH /chat/settings", kAsModerator,
           R"({"follower_mode":true,"follower_mode_duration":10})"}}},
        // Twitch's own name for the slow-mode delay.
        {"Slow Mode",
         {{"delay", int64_t(30)}, {"enabled", true}},
         {{"PATCH /chat/settings", kAsModerator,
           R"({"slow_mode":true,"slow_mode_wait_time":30})"}}},
        {"Slow Mode",
         {{"delay", int64_t(30)}, {"enabled", false}},
         {{"PATCH /chat/settings", kAsModerator, R"({"slow_mode":false})"}}},
        {"Moderation Chat Delay",
         {{"delay", int64_t(4)}, {"enabled", true}},
         {{"PATCH /chat/settings", kAsModerator,
           R"({"non_moderator_chat_delay":true,"non_moderator_chat_delay_duration":4})"}}},
        {"Sub Only Mode",
         {{"enabled", true}},
         {{"PATCH /chat/settings", kAsModerator, R"({"subscriber_mode":true})"}}},
        {"Unique Chat Mode",
         {{"enabled", false}},
         {{"PATCH /chat/settings", kAsModerator, R"({"unique_chat_mode":false})"}}},
        {"Emote Only Mode",
         {{"enabled", true}},
         {{"PATCH /chat/settings", kAsModerator, R"({"emote_mode":true})"}}},
        {"Get Chatters",
         {},
         {{"GET /chat/chatters", with(kAsModerator, {{"first", "100"}, {"after", ""}})}},
         {{"GET /chat/chatters",
           {200, data(R"({"user_id":"42","user_login":"viewer","user_name":"Viewer"})")}}},
         {{"chatters", R"([{"user_id":"42","user_login":"viewer","user_name":"Viewer"}])"}}},
        {"Get User Chat Color By ID",
         {{"userId", QString("42")}},
         {{"GET /chat/color", {{"user_id", "42"}}}},
         {{"GET /chat/color", {200, data(R"({"user_id":"42","color":""})")}}},
         {{"color", "null"}}},
        {"Get User Chat Color By ID",
         {{"userId", QString("42")}},
         {{"GET /chat/color", {{"user_id", "42"}}}},
         {{"GET /chat/color", {200, data(R"({"user_id":"42","color":"#FF0000"})")}}},
         {{"color", R"("#FF0000")"}}},
    });
}

TEST_F(HelixNodesTest, UsersAndSubscriptions) {
    // gifter_login and gifter_name become gifterName and gifterDisplayName in the expected output,
    // in that crossing order.
    const std::string subscription =
        R"({"broadcaster_id":"1001","tier":"1000","plan_name":"Tier 1","is_gift":true,)"
        R"("gifter_login":"giver","gifter_name":"Giver","gifter_id":"9","user_id":"42",)"
        R"("user_login":"viewer","user_name":"Viewer"})";
    // Get User By Login expects userLogin to equal the login given ("Viewer"), whereas Get User By
    // ID expects the answer's "viewer". The user type and broadcaster type text become enum
    // variants. Subscription and follow checks with no scripted answer give null and false with a
    // null date.
    check({
        {"Get User By Login",
         {{"login", QString("Viewer")}},
         {{"GET /users", {{"login", "Viewer"}}}},
         {{"GET /users", {200, data(kUser)}}},
         {{"userId", R"("42")"},
          {"userLogin", R"("Viewer")"},
          {"type", R"({"variant":"Global Mod"})"},
          {"broadcasterType", R"({"variant":"Affliate"})"},
          {"createdAt", R"("2020-01-02T03:04:05Z")"}}},
        {"Get User By ID",
         {{"userId", QString("42")}},
         {{"GET /users", {{"id", "42"}}}},
         {{"GET /users", {200, data(kUser)}}},
         {{"userLogin", R"("viewer")"}, {"displayName", R"("Viewer")"}}},
        {"Check User Subscription",
         {{"userId", QString("42")}},
         {{"GET /subscriptions", {{"user_id", "42"}, {"broadcaster_id", "1001"}}}},
         {{"GET /subscriptions", {200, data(subscription)}}},
         {{"out", R"({"tier":"1000","userId":"42","userLogin":"viewer","userName":"Viewer",)"
                  R"("planName":"Tier 1","gifted":true,"gifterName":"giver",)"
                  R"("gifterDisplayName":"Giver","gifterId":"9"})"}}},
        {"Check User Subscription",
         {{"userId", QString("43")}},
         {{"GET /subscriptions", {{"user_id", "43"}, {"broadcaster_id", "1001"}}}},
         {},
         {{"out", "null"}}},
        {"Check User Follow",
         {{"userId", QString("42")}},
         {{"GET /channels/followers", with(kAsBroadcaster, {{"user_id", "42"}})}},
         {{"GET /channels/followers",
           {200, data(R"({"user_id":"42","followed_at":"2024-01-01T00:00:00Z"})")}}},
         {{"following", "true"}, {"followedAt", R"("2024-01-01T00:00:00Z")"}}},
        {"Check User Follow",
         {{"userId", QString("43")}},
         {{"GET /channels/followers", with(kAsBroadcaster, {{"user_id", "43"}})}},
         {},
         {{"following", "false"}, {"followedAt", "null"}}},
        {"Check User VIP",
         {{"userId", QString("42")}},
         {{"GET /channels/vips", with(kAsBroadcaster, {{"user_id", "42"}})}},
         {{"GET /channels/vips", {200, data(R"({"user_id":"42"})")}}},
         {{"vip", "true"}}},
    });
}

TEST_F(HelixNodesTest, FailuresStopTheChainWithAClearMessage) {
    // No answer is scripted for this login, so the lookup finds no user and the run stops.
    QStringList log = failing("Get User By Login", {{"login", QString("ghost")}});
    EXPECT_TRUE(log.contains("No user found")) << log.join('\n').toStdString();

    // Error answers are reported from the route, the status with its error text, and Twitch's
    // message, as the expected line shows.
    twitch.script(
        "POST /moderation/bans",
        {400, R"({"error":"Bad Request","status":400,"message":"user is already banned"})"});
    log = failing("Ban User", {{"userId", QString("42")}});
    EXPECT_TRUE(log.contains("Twitch refused POST /moderation/bans (400 Bad Request): user is "
                             "already banned"))
        << log.join('\n').toStdString();

    // A 200 without the record the node reads.
    log = failing("Create Clip");
    // Create Clip has no scripted answer here, so there is no record to read.
    EXPECT_TRUE(log.contains("Twitch's answer holds no data")) << log.join('\n').toStdString();

    // Drops the calls made so far, so the emptiness check below covers only the announcement run.
    twitch.takeCalls();
    // With the only account disabled, the node must stop before any request is made.
    auth().disableAccount("1001");
    log = failing("Send Announcement", {{"color", variant("blue")}});
    EXPECT_TRUE(log.contains("No Twitch account available!")) << log.join('\n').toStdString();
    EXPECT_TRUE(twitch.takeCalls().empty());
}

TEST_F(HelixNodesTest, AnswersOfAnotherShapeFailTheNodeWithAClearMessage) {
    struct Case {
        QString node;
        std::string route;
        std::string answer;
        QString message;
    };
    // Each answer is well-formed JSON of the wrong shape, or an empty body: data not an array,
    // items not objects, a field of the wrong type or missing. Each must end the node with the
    // matching message instead of an output.
    const std::vector<Case> cases{
        {"Get Channel Info", "GET /channels", R"([1,2])", "Twitch's answer holds no data"},
        {"Get Channel Info", "GET /channels", R"({"data":{"broadcaster_id":"1"}})",
         "Twitch's answer holds no data"},
        {"Get Channel Info", "GET /channels", R"({"data":["text"]})",
         "Twitch's answer holds no data"},
        {"Get Channel Info", "GET /channels", R"({"data":[{"broadcaster_id":77}]})",
         "Twitch's answer has \"broadcaster_id\" that is not a text"},
        {"Get Hype Train", "GET /hypetrain/events", R"({"data":[{"event_data":"soon"}]})",
         "Twitch's answer has \"event_data\" that is not an object"},
        {"Check User Subscription", "GET /subscriptions", R"({"data":[{"tier":"1000"}]})",
         "Twitch's answer has no \"user_id\""},
        {"Get Chatters", "GET /chat/chatters", R"({"data":[{"user_id":null}]})",
         "Twitch's answer has \"user_id\" that is not a text"},
        {"Create Clip", "POST /clips", "", "Twitch's answer holds no data"},
    };
    for (const Case& c : cases) {
        // Each case scripts its own route with status 200, so only the body's shape can cause the
        // failure.
        twitch.script(c.route, {200, c.answer});
        QStringList log = failing(c.node);
        EXPECT_TRUE(log.contains(c.message)) << c.answer << "\n" << log.join('\n').toStdString();
    }
}

TEST_F(HelixNodesTest, AnExpiredTokenIsRefreshedOnceAndTheNodeGoesOn) {
    twitch.expire("1001");
    // Two identical PATCH calls are expected: the refused one, then the same request retried once
    // after the refresh.
    check({{"Sub Only Mode",
            {{"enabled", true}},
            {{"PATCH /chat/settings", kAsModerator, R"({"subscriber_mode":true})"},
             {"PATCH /chat/settings", kAsModerator, R"({"subscriber_mode":true})"}}}});
    // Exactly one refresh, so the retry used the new token instead of refreshing again.
    EXPECT_EQ(twitch.refreshes(), 1);
    // The refreshed credential serves the account's next requests.
    EXPECT_EQ(auth().account("1001")->credential.accessToken.toStdString(), twitch.tokenOf("1001"));
}

} // namespace
