/*
 * Drives the Twitch package's EventSub part against a fake EventSub websocket server and the fake
 * Helix API, on a hand-run schedule. The fixture points the package at both fakes before
 * registering it. `connect` opens a session and drains the Helix subscription requests its welcome
 * caused. `listen` hangs a Record chain on an event node. The tests then push frames through
 * `fake.server` and wait until `rec.seen` holds the expected values. They cover subscribing on
 * welcome, mapping notifications to outputs, deduplication by message id, keepalive and close
 * handling with backoff, session moves, waking after sleep, malformed frames and retries of
 * rate-limited subscriptions.
 */
#include "FakeEventSub.h"
#include "ManualSchedule.h"
#include "TwitchFixture.h"
#include "core/values/ValueJson.h"
#include "packages/kit/AfterSleep.h"

#include <QElapsedTimer>
#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <set>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace json = boost::json;

namespace {

struct EventSubTest : TwitchFixture {
    // Fake websocket server. It counts accepted connections, can hold back the welcome, and lets a
    // test send to one connection by its number or to all.
    FakeEventSub fake;
    ManualSchedule clock;

    EventSubTest() {
        eventSubUrl = fake.url();
        schedule = clock.fn();
        // The fake address and the manual schedule must be set before registering.
        registerTwitch();
        enableAndChoose("1001");
    }

    EventSub& eventSub() { return package->context().eventSub; }

    // Connects the account and checks the session's subscription requests; returns them.
    std::vector<FakeTwitch::Call> connect() {
        // A live session after connecting means the welcome arrived.
        EXPECT_EQ(finish(eventSub().connectSocket("1001")), std::nullopt);
        EXPECT_NE(eventSub().liveSession("1001"), nullptr);
        // Drains the recorded Helix calls, so later checks such as `subscribedAgain` only see new
        // requests.
        return twitch.takeCalls();
    }

    // An event node with a Record after it per output, in order; `seen` gets one value per
    // output, then `true`.
    Node* listen(const QString& schema, const std::vector<QString>& outputs) {
        // Each output is recorded in order by `recordAfter`, and a final Record of true marks the
        // end of one run. A run with n outputs therefore adds n + 1 values. Every node created is
        // kept in `made`.
        Node* node = add(schema);
        made.push_back(node);
        Node* done = recordOf(true);
        link(recordAfter(node, outputs, &made), "exec", done, "exec");
        made.push_back(done);
        return node;
    }
    void removeListeners() {
        // `exchange` empties `made`, so the next case starts with no listeners.
        for (Node* node : std::exchange(made, {}))
            graph.deleteNode(node->id());
    }
    // Nodes created by `listen`, in creation order.
    std::vector<Node*> made;

    // Whether Helix has seen one more session's worth of subscription requests.
    bool subscribedAgain() {
        // Called repeatedly by `waitFor`, so calls are gathered across polls. It becomes true once
        // one request per EventSub type has arrived since `connect` drained the first session's
        // calls.
        for (FakeTwitch::Call& call : twitch.takeCalls())
            requests.push_back(std::move(call));
        return requests.size() == eventSubTypes().size();
    }
    std::vector<FakeTwitch::Call> requests;

    void send(const std::string& type, const std::string& event, const std::string& id) {
        // The id is the notification's message id, which the package uses to run each node once
        // per message.
        fake.server.sendToAll(FakeEventSub::notification(type, event, id));
    }
};

TEST_F(EventSubTest, WelcomeSubscribesTheSessionToEveryTypeInOrder) {
    // The requests go out together and may reach Twitch in any order: the order they are
    // made in is seen where they leave the package.
    std::string issued;
    // Wraps the fetch so each request body's type and version are written down in the order the
    // package issues them. A request with no body parses as null and is skipped.
    core.fetch = [inner = core.fetch, &issued](FetchRequest request) {
        json::value body = json::parse(request.body.value_or("null").toStdString());
        if (body.is_object())
            issued += std::string(body.at("type").as_string()) + "@" +
                      std::string(body.at("version").as_string()) + " ";
        return inner(std::move(request));
    };
    std::vector<FakeTwitch::Call> calls = connect();
    // One request per type, neither more nor fewer.
    ASSERT_EQ(calls.size(), eventSubTypes().size());
    std::string expected;
    for (const EventSubType& type : eventSubTypes())
        expected += std::string(type.type) + "@" + type.version + " ";
    EXPECT_EQ(issued, expected);
    // Spot checks of the order: the list starts with channel.update and channel.follow, and the
    // three hype train types sit next to each other.
    EXPECT_TRUE(expected.starts_with("channel.update@2 channel.follow@2 channel.ad_break.begin@1"));
    EXPECT_NE(expected.find("channel.hype_train.begin@2 channel.hype_train.progress@2 "
                            "channel.hype_train.end@2"),
              std::string::npos);
    std::vector<std::string> arrived, wanted;
    for (const auto& call : calls)
        arrived.push_back(std::string(call.body.at("type").as_string()));
    for (const EventSubType& type : eventSubTypes())
        wanted.push_back(type.type);
    // Arrival order may differ, so both lists are sorted before being compared as sets of types.
    std::sort(arrived.begin(), arrived.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(arrived, wanted);
    for (const auto& call : calls) {
        EXPECT_EQ(call.route(), "POST /eventsub/subscriptions");
        // Every condition carries all four user-id fields, each set to the account's id "1001".
        EXPECT_EQ(json::serialize(call.body.at("condition")),
                  R"({"broadcaster_user_id":"1001","moderator_user_id":"1001",)"
                  R"("to_broadcaster_user_id":"1001","user_id":"1001"})");
        // Every request names the websocket transport and the fake's session id.
        EXPECT_EQ(json::serialize(call.body.at("transport")),
                  R"({"method":"websocket","session_id":"session-1"})");
    }
    // Connecting again while the session is open changes nothing.
    EXPECT_EQ(finish(eventSub().connectSocket("1001")), std::nullopt);
    // A second connect while the session is open opens no socket and sends no requests.
    EXPECT_EQ(fake.server.connectionsAccepted(), 1);
    EXPECT_TRUE(twitch.takeCalls().empty());
}

// One notification per node family: the event Twitch sends and the outputs it gives, as the
// JSON of their values.
struct NotificationCase {
    // Name of the node's schema that should fire.
    QString node;
    // EventSub subscription type put in the notification.
    std::string type;
    // The notification's event object as JSON text.
    std::string event;
    // Output id paired with the expected JSON of its value.
    std::vector<std::pair<QString, std::string>> outputs;
};

// Worked examples: a reward limit with is_enabled false gives null on an update but its value 5 on
// an add. "60" sent as text becomes the number 60. An anonymous cheer gives userId "Anonymous" and
// empty login and name. Null message fragments become an empty list. Enum-like fields such as a
// prediction's status become an object with a "variant". The chat notice type "pay_it_forward"
// becomes the variant "Pay It Forward", carrying its data.
const std::vector<NotificationCase> kNotifications{
    {"User Followed",
     "channel.follow",
     R"({"user_id":"42","user_login":"fan","user_name":"Fan","broadcaster_user_id":"1001",)"
     R"("followed_at":"2026-01-01T10:00:00.1Z"})",
     {{"userID", R"("42")"}, {"userLogin", R"("fan")"}, {"username", R"("Fan")"}}},
    {"User Banned",
     "channel.ban",
     R"({"broadcaster_user_id":"1001","broadcaster_user_login":"streamer","moderator_user_id":"7",)"
     R"("moderator_user_login":"mod","user_id":"42","user_login":"troll","reason":"spam",)"
     R"("is_permanent":true,"ends_at":null})",
     {{"channelName", R"("streamer")"},
      {"modName", R"("mod")"},
      {"bannedUserLogin", R"("troll")"},
      {"permanent", "true"},
      {"ends", "null"}}},
    // An anonymous cheer has no user.
    {"Cheers",
     "channel.cheer",
     R"({"is_anonymous":true,"user_id":null,"user_login":null,"user_name":null,)"
     R"("message":"Cheer100","bits":100})",
     {{"userId", R"("Anonymous")"},
      {"userLogin", R"("")"},
      {"displayName", R"("")"},
      {"anonymous", "true"},
      {"bits", "100"}}},
    // A limit that is off gives none on an update, its value on an add.
    {"Channel Point Reward Updated",
     "channel.channel_points_custom_reward.update",
     R"({"id":"r1","title":"Hydrate","cost":100,"max_per_stream":{"is_enabled":false,"value":5},)"
     R"("max_per_user_per_stream":{"is_enabled":true,"value":2},)"
     R"("global_cooldown":{"is_enabled":false,"seconds":60}})",
     {{"maxPerStreamValue", "null"}, {"maxUserPerStream", "2"}, {"globalCooldown", "null"}}},
    {"Channel Point Reward Add",
     "channel.channel_points_custom_reward.add",
     R"({"id":"r1","max_per_stream":{"is_enabled":false,"value":5}})",
     {{"maxPerStream", "5"}}},
    // Twitch's own example sends these as text.
    {"Ad Break Begin",
     "channel.ad_break.begin",
     R"({"duration_seconds":"60","is_automatic":"false"})",
     {{"length", "60"}, {"isAutomatic", "false"}}},
    {"Channel Updated",
     "channel.update",
     R"({"broadcaster_user_id":"1001","broadcaster_user_login":"streamer","title":"Hi",)"
     R"("language":"en","category_id":"509658","category_name":"Just Chatting",)"
     R"("content_classification_labels":["Gambling"]})",
     {{"title", R"("Hi")"},
      {"categoryName", R"("Just Chatting")"},
      {"contentClassificationLabels", R"(["Gambling"])"}}},
    {"Channel Hype Train Progress",
     "channel.hype_train.progress",
     R"({"id":"h","total":700,"progress":200,"goal":1000,"level":2,"type":"regular",)"
     R"("is_shared_train":false,"top_contributions":[{"user_id":"42","user_login":"fan",)"
     R"("user_name":"Fan","type":"bits","total":500}]})",
     {{"total", "700"},
      {"level", "2"},
      {"topContributions",
       R"([{"user_id":"42","user_login":"fan","user_name":"Fan","type":{"variant":"bits"},)"
       R"("total":500}])"}}},
    {"Channel Prediction End",
     "channel.prediction.end",
     R"({"title":"Win?","winning_outcome_id":"o1","status":"resolved","outcomes":[{"id":"o1",)"
     R"("title":"Yes","color":"blue","users":1,"channel_points":10,"top_predictors":[)"
     R"({"user_id":"42","user_login":"fan","user_name":"Fan","channel_points_used":10,)"
     R"("channel_points_won":null}]}]})",
     {{"winningOutcomeId", R"("o1")"},
      {"status", R"({"variant":"resolved"})"},
      {"outcomes", R"([{"id":"o1","title":"Yes","color":"blue","users":1,"channel_points":10,)"
                   R"("top_predictors":[{"user_name":"Fan","user_login":"fan","user_id":"42",)"
                   R"("channel_points_won":null,"channel_points_used":10}]}])"}}},
    {"Channel Poll Progress",
     "channel.poll.progress",
     R"({"title":"Q","choices":[{"id":"c","title":"A","bits_votes":0,"channel_points_votes":3,)"
     R"("votes":5}],"channel_points_voting":{"is_enabled":true,"amount_per_vote":10}})",
     {{"choices", R"([{"id":"c","title":"A","channel_points_votes":3,"votes":5}])"},
      {"channelPointVotingCost", "10"}}},
    {"Subscription Message",
     "channel.subscription.message",
     R"({"user_id":"42","user_login":"fan","tier":"1000","message":{"text":"hi","emotes":[]},)"
     R"("cumulative_months":3,"streak_months":null,"duration_months":1})",
     {{"message", R"("hi")"}, {"streak", "null"}, {"cumulative", "3"}}},
    {"Stream Online",
     "stream.online",
     R"({"id":"s1","type":"live","started_at":"2026-01-01T10:00:00Z"})",
     {{"type", R"("live")"}}},
    {"Channel Goal End",
     "channel.goal.end",
     R"({"id":"g","type":"follow","description":"d","current_amount":10,"target_amount":10,)"
     R"("started_at":"a","is_achieved":true,"ended_at":"b"})",
     {{"currentAmount", "10"}, {"isAchieved", "true"}, {"endedAt", R"("b")"}}},
    {"Chat Message Deleted Eventsub",
     "channel.chat.message_delete",
     R"({"target_user_id":"42","target_user_name":"Fan","target_user_login":"fan",)"
     R"("message_id":"abc"})",
     {{"targetUserLogin", R"("fan")"}, {"messageId", R"("abc")"}}},
    // A notification whose message has null fragments.
    {"Channel Chat Notification",
     "channel.chat.notification",
     R"({"broadcaster_user_id":"1001","broadcaster_user_name":"Streamer",)"
     R"("broadcaster_user_login":"streamer","chatter_user_id":"42","chatter_user_name":"Fan",)"
     R"("chatter_user_login":"fan","chatter_is_anonymous":false,"color":"","badges":[],)"
     R"("system_message":"Fan paid it forward","message_id":"x",)"
     R"("message":{"text":"","fragments":null},"notice_type":"pay_it_forward",)"
     R"("pay_it_forward":{"gifter_is_anonymous":false,"gifter_user_id":"7",)"
     R"("gifter_user_name":"Gifter","gifter_user_login":"gifter"},"sub":null})",
     {{"systemMessage", R"("Fan paid it forward")"},
      {"message", R"({"text":"","fragments":[]})"},
      {"notice",
       R"({"variant":"Pay It Forward","data":{"value":{"gifter_is_anonymous":false,)"
       R"("gifter_user_id":"7","gifter_user_name":"Gifter","gifter_user_login":"gifter"}}})"}}},
    {"Channel Chat Notification",
     "channel.chat.notification",
     R"({"notice_type":"sub","sub":{"sub_tier":"1000","is_prime":true,"duration_months":1},)"
     R"("message":{"text":"hey","fragments":[{"type":"text","text":"hey","cheermote":null,)"
     R"("emote":null,"mention":null}]}})",
     {{"notice", R"({"variant":"Sub","data":{"value":{"sub_Tier":"1000","is_prime":true,)"
                 R"("duration_months":1}}})"},
      {"message", R"({"text":"hey","fragments":[{"type":"text","text":"hey","cheermote":null,)"
                  R"("emote":null,"mention":null}]})"}}},
};

TEST_F(EventSubTest, NotificationsSetTheOutputsOfTheirNodes) {
    connect();
    // Each notification gets a fresh message id, because a repeated id would not run the nodes
    // again.
    int messages = 0;
    for (const NotificationCase& c : kNotifications) {
        SCOPED_TRACE(c.node.toStdString() + " " + c.type);
        std::vector<QString> ids;
        for (const auto& [id, expected] : c.outputs)
            ids.push_back(id);
        Node* node = listen(c.node, ids);
        rec.seen.clear();
        send(c.type, c.event, "n" + std::to_string(++messages));
        // The outputs plus the final true from `listen` make ids.size() + 1 values.
        ASSERT_TRUE(waitFor([&] { return rec.seen.size() == ids.size() + 1; }));
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(jsonOf(node, ids[i], rec.seen[i]), c.outputs[i].second)
                << ids[i].toStdString();
        removeListeners();
    }
}

TEST_F(EventSubTest, AnUnknownChatNoticeFailsTheRunWithItsType) {
    connect();
    LogCapture log;
    listen("Channel Chat Notification", {});
    // A notice_type the package does not know.
    send("channel.chat.notification", R"({"notice_type":"gift_sub_base_match"})", "n1");
    ASSERT_TRUE(waitFor(
        [&] { return !log.matching(R"(Unknown notice type "gift_sub_base_match")").isEmpty(); }));
    // The run fails before any Record node, so nothing is recorded.
    EXPECT_TRUE(rec.seen.empty());
}

TEST_F(EventSubTest, EveryNodeOfTheTypeRunsOncePerMessageId) {
    connect();
    // Two Raid listeners with one output each, so each run of one of them records 2 values.
    listen("Raid", {"viewers"});
    listen("Raid", {"viewers"});
    listen("User Followed", {});
    const std::string raid = R"({"from_broadcaster_user_id":"9","viewers":12})";
    send("channel.raid", raid, "r1");
    send("channel.raid", raid, "r1"); // Twitch delivers at least once
    // r1 counts once, then r2. That is 2 messages × 2 nodes × 2 values = 8 values, and the follow
    // node's final true makes 9.
    send("channel.raid", raid, "r2");
    // The follow comes last on the socket: once its node ran, every raid run is in.
    send("channel.follow", "{}", "f1");
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() >= 9; }));
    // Exactly 9 values, so the repeated r1 ran no node.
    EXPECT_EQ(rec.seen.size(), 9u);
}

TEST_F(EventSubTest, SilencePastTheKeepaliveReconnectsAndSubscribesAgain) {
    connect();
    listen("Stream Offline", {});
    // The first wait is the keepalive time-out. Running it ends the session and schedules the
    // backoff, which `runPending` also runs.
    clock.runPending(); // the keepalive time-out passes, then the backoff
    ASSERT_TRUE(waitFor([&] { return fake.server.connectionsAccepted() == 2; }));
    ASSERT_TRUE(waitFor([&] { return subscribedAgain(); }));
    // The fake offers a 10 s keepalive, and the package waits that long plus its grace before
    // treating the session as dead.
    EXPECT_EQ(clock.delays()[0], 10'000 + EventSubSession::kKeepaliveGraceMs);
    // The node listens on the new session.
    ASSERT_TRUE(waitFor([&] { return eventSub().liveSession("1001") != nullptr; }));
    // Connection 2 is the new socket.
    fake.server.sendTo(2, FakeEventSub::notification("stream.offline", "{}", "o1"));
    EXPECT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
}

// Twitch's keepalive time-out is held to the 10 to 600 seconds it offers, so a session neither
// counts as dead at once nor waits forever; a time-out that is no positive number keeps 10 s.
TEST_F(EventSubTest, AKeepaliveOutOfRangeIsHeldToTheRangeTwitchOffers) {
    // Seconds offered mapped to the time-out used. -1 is not positive and keeps 10000 ms. 0.001 is
    // below the minimum and is raised to 10000 ms. 1e300 is cut to the 600000 ms maximum. 30 stays
    // at 30000 ms.
    const std::pair<double, int64_t> cases[] = {
        {-1, 10'000}, {0.001, 10'000}, {1e300, 600'000}, {30, 30'000}};
    for (auto [seconds, heldMs] : cases) {
        fake.keepaliveSeconds = seconds;
        // Old waits are cleared so that `delays().at(0)` is this connection's keepalive wait.
        clock.waits.clear();
        connect();
        EXPECT_EQ(clock.delays().at(0), heldMs + EventSubSession::kKeepaliveGraceMs) << seconds;
        // Closing the session lets the next iteration open a fresh one with the new keepalive.
        eventSub().disconnectSocket("1001");
    }
}

TEST_F(EventSubTest, AnUnexpectedCloseReconnectsWithBackoffShowingReconnecting) {
    connect();
    // Close code 4000 is not a requested move, so the package reconnects with backoff.
    fake.server.closeAll(4000, "internal server error");
    ASSERT_TRUE(waitFor([&] {
        return eventSub().status("1001")->state().phase == ConnectionState::Phase::Reconnecting;
    }));
    // While reconnecting there is no live session.
    EXPECT_EQ(eventSub().liveSession("1001"), nullptr);
    clock.runPending();
    ASSERT_TRUE(waitFor([&] { return eventSub().liveSession("1001") != nullptr; }));
    const std::vector<int64_t> delays = clock.delays();
    // Exactly one wait of 1000 ms, the first backoff.
    EXPECT_EQ(std::count(delays.begin(), delays.end(), 1000), 1); // the first backoff
    ASSERT_TRUE(waitFor([&] { return subscribedAgain(); }));
}

// After the computer slept a session believed live may be dead without a word: it is started
// anew at once, not at its keepalive time-out, and subscribed again.
TEST_F(EventSubTest, AfterSleepTheSessionIsStartedAnewAtOnce) {
    connect();
    QElapsedTimer sinceWake;
    sinceWake.start();
    // Makes the package react as after a wake from sleep. A second socket must be accepted without
    // running any wait.
    afterSleep();
    ASSERT_TRUE(waitFor([&] { return fake.server.connectionsAccepted() == 2; }));
    ASSERT_TRUE(waitFor([&] { return eventSub().liveSession("1001") != nullptr; }));
    // Prints how long the restart took.
    std::printf("Twitch EventSub: live again %.1f ms after the wake\n",
                sinceWake.nsecsElapsed() / 1e6);
    ASSERT_TRUE(waitFor([&] { return subscribedAgain(); }));
}

TEST_F(EventSubTest, SessionReconnectMovesWithoutSubscribingAgainOrLosingEvents) {
    connect();
    listen("Stream Offline", {});
    // A session_reconnect on connection 1 naming a new URL on the same fake server.
    fake.server.sendTo(
        1, FakeEventSub::envelope(
               "session_reconnect", {},
               {{"session", json::object{{"id", "session-1"},
                                         {"status", "reconnecting"},
                                         {"keepalive_timeout_seconds", nullptr},
                                         {"reconnect_url", fake.server.url("/ws?reconnect=1")}}}},
               "rc"));
    // The old socket still delivers until the new one is welcomed.
    fake.server.sendTo(1, FakeEventSub::notification("stream.offline", "{}", "o1"));
    ASSERT_TRUE(waitFor([&] { return fake.server.connectionsAccepted() == 2; }));
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
    // The event arrives through the new socket as well.
    fake.server.sendTo(2, FakeEventSub::notification("stream.offline", "{}", "o2"));
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 2; }));
    // The new socket went to the URL Twitch gave.
    EXPECT_EQ(fake.server.upgradeTargets().back(), "/ws?reconnect=1");
    // No Helix calls were made, so the subscriptions carried over to the new socket.
    EXPECT_TRUE(twitch.takeCalls().empty());
    EXPECT_NE(eventSub().liveSession("1001"), nullptr);
}

TEST_F(EventSubTest, ACloseBeforeTheWelcomeFailsTheAttemptWhichIsTriedAgain) {
    // The fake accepts the socket but sends no welcome.
    fake.greet = false;
    std::optional<QString> failure;
    bool done = false;
    spawnDetached(
        [](EventSub& eventSub, std::optional<QString>& failure, bool& done) -> Task<void> {
            try {
                co_await eventSub.connectSocket("1001");
            } catch (const Error& e) {
                failure = e.message();
            }
            done = true;
        }(eventSub(), failure, done));
    // The test waits for the socket before closing it, so the close hits the attempt in flight.
    ASSERT_TRUE(waitFor([&] { return fake.server.connectionsAccepted() == 1; }));
    fake.server.closeAll(4000, "internal server error");
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("closed before its welcome")) << failure->toStdString();
    // Twitch may be unreachable only for now (the program started before the network).
    EXPECT_EQ(eventSub().status("1001")->state().phase, ConnectionState::Phase::Reconnecting);
    fake.greet = true;
    // Once the welcome is allowed again, the one wait run is the 1000 ms first backoff.
    EXPECT_EQ(clock.runPending(), std::vector<int64_t>{1000});
    ASSERT_TRUE(waitFor([&] { return eventSub().liveSession("1001") != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return subscribedAgain(); }));
}

// Twitch announced a new address, but the new socket fails before its welcome: whichever of
// the two sockets goes last, the session starts anew instead of going quiet for good.
TEST_F(EventSubTest, AMoveWhoseNewSocketFailsStartsTheSessionAnew) {
    connect();
    // The move names a URL the fake does not serve, so the new socket fails before any welcome.
    fake.server.sendTo(1, FakeEventSub::envelope(
                              "session_reconnect", {},
                              {{"session", json::object{{"id", "session-1"},
                                                        {"status", "reconnecting"},
                                                        {"keepalive_timeout_seconds", nullptr},
                                                        {"reconnect_url", "ws://127.0.0.1:1/ws"}}}},
                              "rc"));
    // Close code 4004 ends the old socket as well, leaving no socket alive.
    fake.server.closeAll(4004, "reconnect grace time expired");
    ASSERT_TRUE(waitFor([&] {
        return eventSub().status("1001")->state().phase == ConnectionState::Phase::Reconnecting;
    }));
    EXPECT_EQ(eventSub().liveSession("1001"), nullptr);
    // Runs the due wait, which starts a whole new session that is welcomed and subscribed again.
    clock.runDue();
    ASSERT_TRUE(waitFor([&] { return eventSub().liveSession("1001") != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return subscribedAgain(); }));
}

TEST_F(EventSubTest, MalformedFramesAndRevocationsLeaveTheSessionOpen) {
    connect();
    listen("Stream Offline", {});
    // Invalid JSON, a non-object, an empty object, a notification with a non-object event, a
    // welcome and a move with empty payloads, and a revocation. None of them may close or replace
    // the session.
    for (const std::string& frame :
         {std::string("not json"), std::string("[1,2]"), std::string("{}"),
          std::string(R"({"metadata":{"message_type":"notification"},"payload":{"event":7}})"),
          std::string(R"({"metadata":{"message_type":"session_welcome"},"payload":{}})"),
          std::string(R"({"metadata":{"message_type":"session_reconnect"},"payload":{}})"),
          FakeEventSub::envelope(
              "revocation",
              {{"subscription_type", "stream.offline"}, {"subscription_version", "1"}},
              {{"subscription", json::object{{"status", "authorization_revoked"}}}}, "rv")})
        fake.server.sendToAll(frame);
    send("stream.offline", "{}", "o1");
    // The listener still hears a later valid notification.
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
    EXPECT_NE(eventSub().liveSession("1001"), nullptr);
    // The bad frames caused no reconnect.
    EXPECT_EQ(fake.server.connectionsAccepted(), 1);
}

TEST_F(EventSubTest, NodesWithoutASessionHaveNoListenerUntilItOpens) {
    // A listener added before any session exists is attached once the session opens.
    listen("Stream Offline", {});
    connect();
    send("stream.offline", "{}", "o1");
    EXPECT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
    // Disconnecting removes the live session.
    eventSub().disconnectSocket("1001");
    EXPECT_EQ(eventSub().liveSession("1001"), nullptr);
}

// An account whose switch was on when the program ended connects at start-up.
struct EventSubStartUpTest : TwitchFixture {
    // A fake whose URL is set in the test body, after the stored setting and before registering.
    FakeEventSub fake;
};

TEST_F(EventSubStartUpTest, AccountsWhoseSwitchIsOnConnectAtStartUp) {
    // The stored switch for "1001" must be in place before registering, so the package connects at
    // start-up.
    store.set("packages.twitch", R"({"1001":{"eventsub":true}})");
    eventSubUrl = fake.url();
    registerTwitch();
    EXPECT_TRUE(waitFor([&] { return package->context().eventSub.liveSession("1001"); }));
}

} // namespace

// A subscription Twitch refuses for its rate limit (a 429 that outlasts the client's one wait
// for the bucket) is asked for again with backoff until it holds, within a bounded number of
// attempts, and not once its session has ended.
TEST_F(EventSubTest, ARateLimitedSubscriptionIsAskedForAgainUntilItHolds) {
    // The only subscription type Helix rate-limits in this test.
    const std::string limited = "channel.raid";
    // Backoff waits of the subscription retry, doubling from 2000 ms up to a cap of 60000 ms. They
    // are told apart from other waits by these exact delays.
    const std::set<int64_t> retryDelays{2000, 4000, 8000, 16000, 32000, 60000};
    // Finds a retry wait that is neither cancelled nor already run.
    auto dueRetry = [&]() -> std::shared_ptr<ManualSchedule::Wait> {
        for (const auto& wait : clock.waits)
            if (!wait->cancelled && wait->run && retryDelays.contains(wait->delay.count()))
                return wait;
        return nullptr;
    };
    int posts = 0; // of the limited type
    // Adds the POSTs of the limited type found among the calls to `posts` and returns the running
    // total.
    auto count = [&](const std::vector<FakeTwitch::Call>& calls) {
        for (const FakeTwitch::Call& call : calls)
            posts += call.body.is_object() && call.body.as_object().contains("type") &&
                     call.body.at("type") == json::value(limited);
        return posts;
    };
    auto countPosts = [&] { return count(twitch.takeCalls()); };
    struct Case {
        const char* name;
        // With 4 refusals, tries one and two each meet two refusals and the third holds. That
        // gives 2 + 2 + 1 = 5 posts and waits of 2000 and 4000 ms. With 1000 refusals, all 7 tries
        // fail, giving 14 posts, 6 waits and one warning. When the session ends, the first try's 2
        // posts and its 2000 ms wait are all that happen.
        int refusals; // each try that fails meets two: the client waits for the bucket once
        bool endSession;
        std::vector<int64_t> waits;
        int posts;
        int warnings;
    } cases[] = {
        {"holds on the third try", 4, false, {2000, 4000}, 5, 0},
        {"never holds", 1000, false, {2000, 4000, 8000, 16000, 32000, 60000}, 14, 1},
        {"its session ends while it waits", 1000, true, {2000}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        twitch.rateLimitSubscriptions(limited, c.refusals);
        posts = 0;
        LogCapture log;
        // Counts the posts from the welcome's subscription requests.
        count(connect());
        std::vector<int64_t> waited;
        for (;;) {
            // Waits until either a retry is due or all expected posts have been seen.
            ASSERT_TRUE(waitFor([&] { return dueRetry() || countPosts() >= c.posts; }));
            auto wait = dueRetry();
            if (!wait) break;
            waited.push_back(wait->delay.count());
            if (c.endSession) {
                // Ending the session must cancel the pending retry.
                eventSub().disconnectSocket("1001");
                EXPECT_TRUE(wait->cancelled);
                break;
            }
            // Runs the retry once and clears `run`, so `dueRetry` no longer finds it.
            std::exchange(wait->run, nullptr)();
        }
        // The last refusal may reach the client after Twitch counted its request.
        const QString gaveUp = "No EventSub subscription to " + QString::fromStdString(limited) +
                               " after 7 rate-limited attempts";
        // The warning is waited for only in the case that expects it.
        if (c.warnings > 0) waitFor([&] { return !log.matching(gaveUp).isEmpty(); });
        // Lets events still queued land before counting.
        QCoreApplication::processEvents();
        EXPECT_EQ(waited, c.waits);
        EXPECT_EQ(countPosts(), c.posts);
        EXPECT_EQ(dueRetry(), nullptr);
        EXPECT_EQ(log.matching(gaveUp).size(), size_t(c.warnings)) << log.all().toStdString();
        eventSub().disconnectSocket("1001");
        // Resets the fake's refusals and the schedule for the next case.
        twitch.rateLimitSubscriptions(limited, 0);
        clock.waits.clear();
    }
}
