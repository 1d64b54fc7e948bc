// The chat half of the Twitch package against a stand-in for Twitch's IRC chat: the login,
// the chat event nodes, sending, joins, the rate limit and reconnection.

#include "FakeTwitchChat.h"
#include "ManualSchedule.h"
#include "TwitchFixture.h"
#include "core/file/ProjectDocument.h"
#include "core/file/ProjectReader.h"

#include <atomic>
#include <boost/json/parse.hpp>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

using Tags = FakeTwitchChat::Tags;

// Fixture that runs the Twitch package's chat side against a fake IRC chat server and a hand-run
// clock, with account "1001" enabled and chosen and a "Twitch Channel" resource set before any
// test body runs.
struct ChatTest : TwitchFixture {
    // Flipped by tests to make the fake refuse every login. It is atomic so the fake's check can
    // read it while the test changes it.
    std::atomic<bool> refuseLogins{false};
    // The fake accepts a login only while logins are not refused and the token is the one account
    // "1001" holds right now. A token made stale by `expire` or replaced by a refresh is therefore
    // refused too.
    FakeTwitchChat fake{[this](const std::string& token) {
        return !refuseLogins && token == twitch.tokenOf("1001");
    }};
    // Hand-run schedule: retry waits, confirmation time limits and delayed parts sit here until a
    // test runs them with `runPending` or `runDue`.
    ManualSchedule clock;
    // The one channel resource, created on the first `setChannel` call and renamed in place by
    // later calls.
    ResourceItem* channel = nullptr;

    ChatTest() {
        // The fake's address and the manual schedule are put in place before the package is
        // registered.
        chatUrl = fake.url();
        schedule = clock.fn();
        registerTwitch();
        enableAndChoose("1001");
        // Written as users type it: chat events of "#streamer" still match.
        setChannel("#Streamer");
    }
    // The nodes let go of their channels while the clock is still there.
    ~ChatTest() override { clearGraph(); }

    // The package's chat part, which keeps one client per account id.
    TwitchChat& chat() { return package->context().chat; }
    // Dereferenced without a check, so it is only valid after `connectClient("1001")` has made the
    // client.
    ChatClient& client() { return *chat().client("1001"); }
    ConnectionState::Phase phase() { return client().status().state().phase; }

    // Finds the "Twitch Channel" resource type. It creates the resource the first time, and on
    // later calls it only changes the value. `resourceChanged` then lets the nodes that use the
    // channel pick up the new name.
    void setChannel(const QString& name) {
        for (const auto& type : package->resources()) {
            if (type->name != "Twitch Channel") continue;
            if (!channel) channel = &core.project().createResource(type, "Channel");
            channel->value = name;
            core.project().resourceChanged(*type);
        }
    }
    void connect() {
        // `finish` yields no failure text when the connect coroutine ended without an error. The
        // client must also be logged in, not merely connected.
        ASSERT_EQ(finish(chat().connectClient("1001")), std::nullopt);
        ASSERT_TRUE(client().loggedIn());
    }
    // An event node recording its outputs, once its channel is joined.
    Node* listen(const QString& schema, const std::vector<QString>& outputs) {
        // The node asks to join its channel when added. Waiting for the fake to see the JOIN keeps
        // lines sent afterwards from arriving before the channel is joined.
        Node* node = recordEvents(schema, outputs);
        EXPECT_TRUE(waitFor([&] { return fake.joined("#streamer"); }));
        return node;
    }
    void clearGraph() {
        // Ids are gathered first, because deleting nodes while walking `graph.nodes()` would
        // change the map being walked.
        std::vector<int64_t> ids;
        for (const auto& [id, node] : graph.nodes())
            ids.push_back(id);
        for (int64_t id : ids)
            graph.deleteNode(id);
    }
    // What a run of "Send Chat Message" with the message did: nothing when it went out.
    std::optional<QString> send(Node* node, const QString& message) {
        set(node, "message", message);
        // Captures the log for this run only, so a failure text from an earlier run does not leak
        // into this result.
        LogCapture log;
        // A run that produced results counts as sent. Otherwise the logged lines become the
        // failure, with a fixed text when the failed run logged nothing.
        if (!run(node, {}).empty()) return std::nullopt;
        return log.lines().isEmpty() ? QString("no failure logged") : log.all();
    }
};

TEST_F(ChatTest, LogsInWithTheAccountsTokenAndCapabilitiesAndAnswersPings) {
    // The handshake order checked below is: capabilities, then PASS with an "oauth:" prefix, then
    // NICK with the account's login name.
    connect();
    ASSERT_EQ(fake.logins().size(), 1u);
    EXPECT_EQ(fake.logins()[0].token, twitch.tokenOf("1001"));
    EXPECT_EQ(fake.logins()[0].nick, "streamer");
    EXPECT_EQ(fake.logins()[0].caps, "twitch.tv/tags twitch.tv/commands twitch.tv/membership");
    std::vector<std::string> frames = fake.frames();
    // At least three frames, since the fake may have received more than the handshake by now.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], "CAP REQ :twitch.tv/tags twitch.tv/commands twitch.tv/membership\r\n");
    EXPECT_EQ(frames[1], "PASS oauth:" + twitch.tokenOf("1001") + "\r\n");
    EXPECT_EQ(frames[2], "NICK streamer\r\n");

    fake.toAll("PING :tmi.twitch.tv");
    // The PONG echoes the PING's argument, and it must be the newest frame the fake received.
    EXPECT_TRUE(waitFor([&] { return fake.frames().back() == "PONG :tmi.twitch.tv\r\n"; }));
    // Connecting again while logged in changes nothing.
    EXPECT_EQ(finish(chat().connectClient("1001")), std::nullopt);
    // A second connect while logged in opens no new socket: the fake still counts one accepted
    // connection.
    EXPECT_EQ(fake.connectionsAccepted(), 1);
}

// A refused login is tried once more with a refreshed token; refused again, only logging in
// again can mend it, so the tries end and the panel says why.
TEST_F(ChatTest, ARefusedFirstLoginFailsTheConnectAndStopsAfterOneRefreshedTry) {
    // Set before connecting, so the first login and the retry with a refreshed token both meet a
    // refusal.
    refuseLogins = true;
    std::optional<QString> failure = finish(chat().connectClient("1001"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("Login authentication failed")) << failure->toStdString();
    // The failure text shown to the user must not carry the OAuth token.
    EXPECT_FALSE(failure->contains(QString::fromStdString(twitch.tokenOf("1001"))));
    EXPECT_EQ(phase(), ConnectionState::Phase::Reconnecting);
    // `runPending` returns the delays of the waits it ran. Exactly one wait, the 1000 ms first
    // backoff, stands before the refreshed try.
    EXPECT_EQ(clock.runPending(), std::vector<int64_t>{1000});
    ASSERT_TRUE(waitFor([&] { return phase() == ConnectionState::Phase::Failed; }));
    EXPECT_EQ(twitch.refreshes(), 1);
    EXPECT_TRUE(client().status().state().lastError.contains("Login authentication failed"));
    // After Failed no retry is scheduled, so the tries really end.
    EXPECT_EQ(clock.pending(), 0u);
}

// A line Twitch sends into the channel, and the outputs of the node that hears it, as the
// JSON of their values. Lines before the last must not fire the node.
struct EventCase {
    // Name of the event node's schema that should fire.
    QString node;
    // Raw IRC lines in the order the fake sends them. Only the last one should fire the node.
    std::vector<std::string> lines;
    // Output id paired with the expected JSON of its value, in the order the node's Record chain
    // reports them.
    std::vector<std::pair<QString, std::string>> outputs;
};

// Tags of a subscriber and VIP whose user-id 42 differs from the room-id 1337, so their lines give
// broadcaster false. Cases derive variants from it with `with`.
const Tags kFan{{"badge-info", ""},   {"badges", "subscriber/12,vip/1"},
                {"color", "#1E90FF"}, {"display-name", "Fan"},
                {"emotes", ""},       {"id", "m-1"},
                {"mod", "0"},         {"room-id", "1337"},
                {"subscriber", "1"},  {"tmi-sent-ts", "1700000000000"},
                {"user-id", "42"},    {"vip", "1"}};

// Returns a copy of the tags with each named key replaced. Every existing entry with that key is
// removed, and the new pair is appended at the end. The marker "<absent>" leaves the key out. For
// example, `with(kFan, {{"vip", "<absent>"}})` drops the vip tag entirely.
Tags with(Tags tags, const std::vector<std::pair<std::string, std::string>>& changes) {
    for (const auto& [key, value] : changes) {
        std::erase_if(tags, [&](const auto& tag) { return tag.first == key; });
        if (value != "<absent>") tags.emplace_back(key, value);
    }
    return tags;
}

// A PRIVMSG to "#elsewhere". Put before a case's real line, it checks that lines of other channels
// do not fire the node.
const std::string kOther = FakeTwitchChat::privmsg(kFan, "fan", "#elsewhere", "not here");

// Cases for `LinesOfTheChannelSetTheOutputsOfTheirNodes`. Worked examples: the emotes tag
// "25:0-4,12-16/emotesv2_a1:6-10" becomes a map from emote id to its list of ranges. User-id 1337
// equal to room-id 1337 gives broadcaster true. An empty colour gives null. Mod "" gives false. A
// CTCP ACTION body gives just "waves". For ROOMSTATE, slow "0" gives enabled false and length 0,
// and followers-only "-1" gives enabled false and length 0. For NOTICE, only msg-id
// "emote_only_on" fires the emote-only node, not "subs_on".
const std::vector<EventCase> kEvents{
    {"Chat Message",
     {FakeTwitchChat::serverLine({{"msg-id", "resub"}, {"login", "fan"}}, "USERNOTICE", "#streamer",
                                 "a sub message"),
      FakeTwitchChat::serverLine({{"ban-duration", "10"}}, "CLEARCHAT", "#streamer", "troll"),
      FakeTwitchChat::serverLine({}, "CLEARCHAT", "#streamer"),
      FakeTwitchChat::privmsg(with(kFan, {{"emotes", "25:0-4,12-16/emotesv2_a1:6-10"}}), "fan",
                              "#streamer", "Kappa Keepo Kappa")},
     {{"username", R"("fan")"},
      {"displayName", R"("Fan")"},
      {"userId", R"("42")"},
      {"message", R"("Kappa Keepo Kappa")"},
      {"messageId", R"("m-1")"},
      {"color", R"("#1E90FF")"},
      {"emotes", R"({"25":{"variant":"List","data":{"value":[{"variant":"String","data":)"
                 R"({"value":"0-4"}},{"variant":"String","data":{"value":"12-16"}}]}},)"
                 R"("emotesv2_a1":{"variant":"List","data":{"value":[{"variant":"String",)"
                 R"("data":{"value":"6-10"}}]}}})"},
      {"broadcaster", "false"},
      {"mod", "false"},
      {"vip", "true"},
      {"sub", "true"}}},
    // No vip tag, no colour, a display name in another script; the broadcaster's own line.
    {"Chat Message",
     {kOther,
      FakeTwitchChat::privmsg(with(kFan, {{"vip", "<absent>"},
                                          {"color", ""},
                                          {"display-name", "\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xB3"},
                                          {"user-id", "1337"},
                                          {"mod", ""},
                                          {"subscriber", "0"}}),
                              "streamer", "#streamer", "hi \xF0\x9F\x98\x80")},
     {{"username", R"("streamer")"},
      {"displayName", "\"\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xB3\""},
      {"message", "\"hi \xF0\x9F\x98\x80\""},
      {"color", "null"},
      {"broadcaster", "true"},
      {"mod", "false"},
      {"vip", "false"},
      {"sub", "false"}}},
    {"Chat Message",
     {FakeTwitchChat::privmsg(kFan, "fan", "#streamer", "\001ACTION waves\001")},
     {{"message", R"("waves")"}}},
    // The full state sent on joining names subs-only and is no toggle.
    {"Slow Mode Toggled",
     {FakeTwitchChat::serverLine({{"room-id", "1337"}, {"slow", "30"}, {"subs-only", "0"}},
                                 "ROOMSTATE", "#streamer"),
      FakeTwitchChat::serverLine({{"room-id", "1337"}, {"slow", "30"}}, "ROOMSTATE", "#elsewhere"),
      FakeTwitchChat::serverLine({{"room-id", "1337"}, {"slow", "0"}}, "ROOMSTATE", "#streamer")},
     {{"enabled", "false"}, {"length", "0"}}},
    {"Slow Mode Toggled",
     {FakeTwitchChat::serverLine({{"room-id", "1337"}, {"slow", "30"}}, "ROOMSTATE", "#streamer")},
     {{"enabled", "true"}, {"length", "30"}}},
    {"Follower Only Mode Toggled",
     {FakeTwitchChat::serverLine({{"room-id", "1337"}, {"slow", "5"}}, "ROOMSTATE", "#streamer"),
      FakeTwitchChat::serverLine({{"followers-only", "10"}, {"room-id", "1337"}}, "ROOMSTATE",
                                 "#streamer")},
     {{"enabled", "true"}, {"length", "10"}}},
    {"Follower Only Mode Toggled",
     {FakeTwitchChat::serverLine({{"followers-only", "-1"}, {"room-id", "1337"}}, "ROOMSTATE",
                                 "#streamer")},
     {{"enabled", "false"}, {"length", "0"}}},
    {"Emote Only Mode Toggled",
     {FakeTwitchChat::serverLine({{"msg-id", "subs_on"}}, "NOTICE", "#streamer", "subs"),
      FakeTwitchChat::serverLine({{"msg-id", "emote_only_on"}}, "NOTICE", "#streamer",
                                 "This room is now in emote-only mode.")},
     {{"enabled", "true"}}},
    {"Subscriber Only Mode Toggled",
     {FakeTwitchChat::serverLine({{"msg-id", "subs_off"}}, "NOTICE", "#streamer",
                                 "This room is no longer in subscribers-only mode.")},
     {{"enabled", "false"}}},
    {"Chat Message Deleted",
     {FakeTwitchChat::serverLine({{"login", "fan"},
                                  {"room-id", "1337"},
                                  {"target-msg-id", "m-1"},
                                  {"tmi-sent-ts", "1700000000000"}},
                                 "CLEARMSG", "#streamer", "a bad; word here")},
     {{"username", R"("fan")"},
      {"deletedMessage", R"("a bad; word here")"},
      {"messageId", R"("m-1")"}}},
};

TEST_F(ChatTest, LinesOfTheChannelSetTheOutputsOfTheirNodes) {
    connect();
    // Each case gets a fresh node. The graph is cleared at the end of the loop body, so no node
    // from an earlier case can add records.
    for (const EventCase& c : kEvents) {
        SCOPED_TRACE(c.node.toStdString() + ": " + c.lines.back());
        std::vector<QString> ids;
        for (const auto& [id, expected] : c.outputs)
            ids.push_back(id);
        Node* node = listen(c.node, ids);
        // Cleared after `listen`, so only values from this case's lines are counted.
        rec.seen.clear();
        for (const std::string& line : c.lines)
            fake.toAll(line);
        // Waits for at least the expected count, then demands exactly that count. An earlier line
        // that wrongly fired the node makes the count too high.
        ASSERT_TRUE(waitFor([&] { return rec.seen.size() >= ids.size(); }));
        ASSERT_EQ(rec.seen.size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(jsonOf(node, ids[i], rec.seen[i]), c.outputs[i].second)
                << ids[i].toStdString();
        clearGraph();
    }
}

TEST_F(ChatTest, SendChatMessageSendsTextActionsAndCommands) {
    connect();
    // With no `connect` first it would fail, because the node needs a logged-in client.
    Node* node = add("Send Chat Message");
    ASSERT_TRUE(waitFor([&] { return fake.joined("#streamer"); }));
    const std::string action = "\001ACTION waves\001";
    // Pairs of typed message and the text the fake should receive. "/me", "\me" and ".me" followed
    // by a space become a CTCP ACTION. "..me" and "/mee" stay as typed. Other slash commands pass
    // through unchanged. Each of CR and LF becomes one space, so "two\r\nPART #streamer" arrives
    // as "two  PART #streamer" with two spaces.
    const std::vector<std::pair<QString, std::string>> cases{
        {"hello", "hello"},
        {"/me waves", action},
        {"\\me waves", action},
        {".me waves", action},
        {"..me waves", "..me waves"},
        {"/mee", "/mee"},
        {"/ban troll", "/ban troll"},
        // One chat line cannot hold a line break: nothing after it becomes a command.
        {"two\r\nPART #streamer", "two  PART #streamer"},
    };
    std::vector<FakeTwitchChat::Sent> expected;
    for (const auto& [message, sent] : cases) {
        SCOPED_TRACE(message.toStdString());
        EXPECT_EQ(send(node, message), std::nullopt);
        expected.push_back({"#streamer", sent});
    }
    // Lines go out asynchronously, so the test waits until all of them have reached the fake
    // before comparing.
    ASSERT_TRUE(waitFor([&] { return fake.sent().size() == expected.size(); }));
    EXPECT_EQ(fake.sent(), expected);
    // The text containing "PART #streamer" did not make the client leave the channel.
    EXPECT_TRUE(fake.joined("#streamer"));
}

// Files saved while the node showed two exec pins of each side name both "exec": the wires
// made to either lead to its one pin, into it and out of it, and the chain after it runs once.
TEST_F(ChatTest, StoredWiresReachSendChatMessagesOneExecPinOfEachSide) {
    connect();
    // A stored graph that wires "On Test" into the send node's "exec" input, and its "exec" output
    // into a Record with default "after".
    StoredGraph stored = validateGraph(boost::json::parse(R"({
        "id": 9, "name": "Stored", "nodeIdCounter": 3, "commentBoxes": [],
        "nodes": {
            "0": {"id": 0, "name": "On Test", "position": [0, 0],
                  "schema": {"package": "Test", "id": "On Test"},
                  "defaultValues": {}, "properties": {}},
            "1": {"id": 1, "name": "Send Chat Message", "position": [200, 0],
                  "schema": {"package": "Twitch Events", "id": "Send Chat Message"},
                  "defaultValues": {"message": "from a file"}, "properties": {}},
            "2": {"id": 2, "name": "Record", "position": [400, 0],
                  "schema": {"package": "Test", "id": "Record"},
                  "defaultValues": {"value": "after"}, "properties": {}}},
        "connections": [
            {"from": {"node": 0, "output": "exec"}, "to": {"node": 1, "input": "exec"}},
            {"from": {"node": 1, "output": "exec"}, "to": {"node": 2, "input": "exec"}}]})"));
    // Maps each stored node id to the id the node got in the live graph.
    std::map<int64_t, int64_t> ids =
        readNodes(core, graph, stored.nodes, stored.commentBoxes, stored.connections);
    Node* send = graph.node(ids.at(1));
    ASSERT_NE(send, nullptr);
    // Collects the send node's exec pins on each side. Exactly one must exist per side, and the
    // stored wires must be attached to them.
    std::vector<ExecInput*> in;
    for (const PinPtr& pin : send->state().inputs)
        if (pin->kind() == PinKind::ExecInput) in.push_back(static_cast<ExecInput*>(pin.get()));
    std::vector<ExecOutput*> out;
    for (const PinPtr& pin : send->state().outputs)
        if (pin->kind() == PinKind::ExecOutput) out.push_back(static_cast<ExecOutput*>(pin.get()));
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(in[0]->connections().size(), 1u);
    EXPECT_NE(out[0]->connection(), nullptr);
    ASSERT_TRUE(waitFor([&] { return fake.joined("#streamer"); }));

    // Firing "On Test" should send the stored default message once and then run the Record once.
    fire();
    ASSERT_TRUE(waitFor([&] { return !fake.sent().empty(); }));
    EXPECT_EQ(fake.sent(), (std::vector<FakeTwitchChat::Sent>{{"#streamer", "from a file"}}));
    EXPECT_EQ(rec.seen, std::vector<Value>{Value(QString("after"))});
}

TEST_F(ChatTest, AMessageTwitchRefusesFailsTheNodeWithTwitchsReason) {
    connect();
    Node* node = add("Send Chat Message");
    ASSERT_TRUE(waitFor([&] { return fake.joined("#streamer"); }));
    // Pairs of msg-id and notice text. For each, the fake answers the next PRIVMSG with a NOTICE
    // of that msg-id instead of accepting the line.
    const std::pair<std::string, std::string> refusals[] = {
        {"msg_duplicate",
         "Your message was not sent because it is identical to the previous one you sent, less "
         "than 30 seconds ago."},
        {"msg_ratelimit",
         "Your message was not sent because you are sending messages too quickly."},
        {"msg_banned", "You are permanently banned from talking in streamer."},
        {"msg_followersonly",
         "This room is in followers-only mode. Follow streamer to join the community!"},
        {"msg_subsonly", "This room is in subscribers only mode."},
    };
    for (const auto& [msgId, text] : refusals) {
        SCOPED_TRACE(msgId);
        fake.refuseLines(msgId, text);
        std::optional<QString> failure = send(node, "hi");
        ASSERT_TRUE(failure);
        // The failure quotes Twitch's text after a fixed prefix.
        EXPECT_TRUE(
            failure->contains(QString::fromStdString("Twitch refused the chat message: " + text)))
            << failure->toStdString();
    }
    // No refused line counts as sent.
    EXPECT_TRUE(fake.sent().empty());
}

TEST_F(ChatTest, AMessageTwitchNeverConfirmsFails) {
    connect();
    // Joins directly on the client, with no node holding the channel.
    client().join("streamer");
    ASSERT_TRUE(waitFor([&] { return fake.joined("#streamer"); }));
    // An empty msg-id: the fake neither confirms nor refuses the line.
    fake.refuseLines(""); // no answer at all
    struct Case {
        const char* why;
        std::function<void()> meanwhile;
        const char* said;
    } cases[] = {
        {"no answer in time", [&] { clock.runDue(); },
         "Twitch did not confirm the chat message within 10 s"},
        {"connection lost", [&] { fake.dropAll(); },
         "The chat connection was lost before Twitch confirmed the message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The second case starts right after the first, so the test waits for the client to be
        // logged in again before sending.
        ASSERT_TRUE(waitFor([&] { return client().loggedIn(); }));
        // Frames received before this case are skipped, so only this case's PRIVMSG is detected.
        size_t framesBefore = fake.frames().size();
        std::optional<QString> outcome;
        spawnDetached([](ChatClient& client, std::optional<QString>& outcome) -> Task<void> {
            try {
                co_await client.say("streamer", "anyone?");
                outcome = "confirmed";
            } catch (const Error& e) {
                outcome = e.message();
            }
        }(client(), outcome));
        ASSERT_TRUE(waitFor([&] {
            auto frames = fake.frames();
            return std::any_of(frames.begin() + std::ptrdiff_t(framesBefore), frames.end(),
                               [](const std::string& f) { return f.starts_with("PRIVMSG"); });
        }));
        // Only after the PRIVMSG has reached the fake: either the confirmation time limit is run
        // from the manual schedule, or the connection is dropped.
        c.meanwhile();
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
        EXPECT_TRUE(outcome->startsWith(c.said)) << outcome->toStdString();
    }
}

TEST_F(ChatTest, AMessageLongerThanTwitchAcceptsFailsTheNode) {
    connect();
    Node* node = add("Send Chat Message");
    // Characters count, not UTF-16 units: 500 emoji pass.
    QString longest;
    for (int i = 0; i < 500; ++i)
        longest += QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(send(node, longest), std::nullopt);
    // 501 ASCII characters is one over the limit. The error names both numbers.
    std::optional<QString> failure = send(node, QString(501, 'a'));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("at most 500 characters long; this one has 501"))
        << failure->toStdString();
    // Only the 500-character message reached Twitch.
    ASSERT_TRUE(waitFor([&] { return fake.sent().size() == 1; }));
}

TEST_F(ChatTest, SendChatMessageNeedsALoggedInClientAndAChannel) {
    Node* node = add("Send Chat Message");
    // Before `connect` there is no client at all.
    std::optional<QString> failure = send(node, "hi");
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("No chat client connected")) << failure->toStdString();
    connect();
    // "" and "#" give an empty name. A name containing a line break or a comma is rejected, so no
    // extra IRC command can be smuggled in.
    for (auto [typed, message] : {std::pair{"", "Channel not provided"},
                                  {"#", "Channel not provided"},
                                  {"streamer\r\nJOIN #other", "Not a Twitch channel name"},
                                  {"a,b", "Not a Twitch channel name"}}) {
        setChannel(typed);
        failure = send(node, "hi");
        ASSERT_TRUE(failure) << typed;
        EXPECT_TRUE(failure->contains(message)) << failure->toStdString();
    }
    EXPECT_TRUE(fake.sent().empty());
}

TEST_F(ChatTest, ChannelsStayJoinedWhileSomeNodeNeedsThem) {
    connect();
    Node* first = add("Send Chat Message");
    Node* second = add("Send Chat Message");
    Node* listener = add("Chat Message");
    ASSERT_TRUE(waitFor([&] { return fake.joined("#streamer"); }));
    // `holds` counts the nodes that want the channel: two senders and one listener.
    EXPECT_EQ(client().holds("streamer"), 3);
    // Nodes built again (another account's connection changed, say) keep the channel.
    for (const auto& type : package->resources())
        core.project().resourceChanged(*type);
    clock.runPending();
    EXPECT_EQ(client().holds("streamer"), 3);
    graph.deleteNode(first->id());
    graph.deleteNode(listener->id());
    // Deleting a node lowers the count right away.
    EXPECT_EQ(client().holds("streamer"), 1);
    graph.deleteNode(second->id());
    // The channel is left only after the last holder is gone and the scheduled part has run.
    clock.runPending();
    ASSERT_TRUE(waitFor([&] { return !fake.joined("#streamer"); }));
    // Exactly one JOIN and one PART, so the rebuild did not part and rejoin.
    EXPECT_EQ(fake.joinsAndParts(), (std::vector<std::string>{"JOIN #streamer", "PART #streamer"}));
}

TEST_F(ChatTest, TheWaitsBetweenAttemptsGrowByHalfUpToThirtySeconds) {
    // Delays grow by a factor of 1.5 from 1000 ms and are capped at 30000 ms. Attempt 9 is 1000 ×
    // 1.5^8 = 25628.9, which gives 25628. Attempt 10 would be 38443, so it is capped to 30000, and
    // so is every later attempt.
    const BackoffPolicy policy = ChatClient::backoff();
    for (auto [attempt, ms] :
         {std::pair{1, 1000}, {2, 1500}, {3, 2250}, {9, 25'628}, {10, 30'000}, {1000, 30'000}}) {
        ASSERT_TRUE(policy.delayBefore(attempt)) << attempt;
        EXPECT_EQ(policy.delayBefore(attempt)->count(), ms) << attempt;
    }
}

// Twitch's RECONNECT: the client logs in again after the first wait with the token the
// account holds then, joins its channels again, and its nodes hear the channel again.
TEST_F(ChatTest, ReconnectLogsInAgainWithAFreshTokenAndRejoins) {
    connect();
    listen("Chat Message", {"message"});
    const std::string before = twitch.tokenOf("1001");
    // The account's token changes, so the next login must fetch it again.
    twitch.expire("1001");
    // Sends Twitch's RECONNECT command. The client drops the connection and waits for its first
    // backoff.
    fake.reconnect();
    ASSERT_TRUE(waitFor([&] { return phase() == ConnectionState::Phase::Reconnecting; }));
    EXPECT_EQ(clock.runPending(), std::vector<int64_t>{1000});
    ASSERT_TRUE(waitFor([&] { return fake.logins().size() == 2; }));
    EXPECT_NE(fake.logins()[1].token, before);
    // The second login carries the account's current token, not the one used before.
    EXPECT_EQ(fake.logins()[1].token, twitch.tokenOf("1001"));
    ASSERT_TRUE(waitFor([&] { return fake.joined("#streamer"); }));
    fake.toChannel("#streamer", FakeTwitchChat::privmsg(kFan, "fan", "#streamer", "back"));
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
    EXPECT_EQ(rec.seen[0], Value(QString("back")));
    // One JOIN per login, so the rejoin was not sent twice.
    EXPECT_EQ(fake.joinsAndParts(),
              (std::vector<std::string>{"JOIN #streamer", "JOIN #streamer"})); // once per login
}

// A dropped connection is tried again with growing waits; a login Twitch refuses meanwhile
// asks the account service for a refreshed token.
TEST_F(ChatTest, AnAbruptDropIsRetriedWithBackoffAndARefreshedTokenAfterARefusal) {
    connect();
    listen("Chat Message", {"message"});
    fake.dropAll();
    ASSERT_TRUE(waitFor([&] { return phase() == ConnectionState::Phase::Reconnecting; }));
    // Set after the drop, so the first retry is the one refused.
    refuseLogins = true;
    EXPECT_EQ(clock.runPending(), std::vector<int64_t>{1000});
    ASSERT_TRUE(waitFor([&] { return clock.pending() == 1; }));
    // The refused try counts as a failed attempt, so the next wait is the second backoff of 1500
    // ms.
    EXPECT_EQ(clock.delays().back(), 1500);
    // No refresh yet at this point: the refreshed token is only fetched for the following try.
    EXPECT_EQ(twitch.refreshes(), 0);
    refuseLogins = false;
    clock.runPending();
    ASSERT_TRUE(waitFor([&] { return fake.logins().size() == 2; }));
    EXPECT_EQ(twitch.refreshes(), 1);
    ASSERT_TRUE(waitFor([&] { return fake.joined("#streamer"); }));
    fake.toChannel("#streamer", FakeTwitchChat::privmsg(kFan, "fan", "#streamer", "back"));
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
    // Logged in again, the count starts over.
    fake.dropAll();
    ASSERT_TRUE(waitFor([&] { return clock.pending() == 1; }));
    // After a successful login the attempt count starts over, so the next wait is again 1000 ms.
    EXPECT_EQ(clock.delays().back(), 1000);
}

// Token source for a client built by hand. It yields the account's current token each time it is
// asked, whatever the need.
Task<QString> tokenOf(FakeTwitch& twitch) {
    co_return QString::fromStdString(twitch.tokenOf("1001"));
}

TEST_F(ChatTest, LinesOverTheRateLimitWaitTheirTurnAndNoneIsDropped) {
    // The client's own clock for its rate window, moved by hand together with the fake's.
    int64_t nowMs = 0;
    ChatClient sender(
        QString::fromStdString(fake.url()), "streamer",
        [this](TokenNeed) { return tokenOf(twitch); }, clock.fn(), [&] { return nowMs; });
    ASSERT_EQ(finish(sender.connect()), std::nullopt);
    int done = 0;
    // 25 lines to one channel. The test below expects 20 to go out at once.
    for (int i = 0; i < 25; ++i)
        spawnDetached([](ChatClient& client, int i, int& done) -> Task<void> {
            QString channel = "elsewhere", text = QString::number(i);
            co_await client.say(channel, text);
            ++done;
        }(sender, i, done));
    // A line is done once Twitch confirmed it.
    ASSERT_TRUE(waitFor([&] { return done == 20; }));
    EXPECT_EQ(fake.sent().size(), 20u);
    // The other 5 wait on a single 30000 ms wait, which is one rate window.
    ASSERT_EQ(clock.pending(), 1u);
    EXPECT_EQ(clock.delays().back(), 30'000);
    // The client's clock and the fake's move together, so neither counts the next five as over the
    // limit.
    nowMs += 30'000;
    fake.advance(30'000);
    clock.runDue(); // not the confirmation time limits of the lines it sends
    ASSERT_TRUE(waitFor([&] { return done == 25; }));
    EXPECT_EQ(fake.sent().size(), 25u);
    // The fake never saw the limit exceeded, all 25 arrived, and they arrived in the order they
    // were said.
    EXPECT_EQ(fake.rateLimited(), 0);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(fake.sent()[size_t(i)].text, std::to_string(i));
}

TEST_F(ChatTest, DisconnectingEndsTheListenersAndTheRetries) {
    connect();
    listen("Chat Message", {});
    // Disconnecting releases every channel hold the listener had and leaves no retry pending.
    client().disconnect();
    EXPECT_EQ(phase(), ConnectionState::Phase::Disconnected);
    EXPECT_EQ(client().holds("streamer"), 0);
    EXPECT_EQ(clock.pending(), 0u);
}

// An account whose chat switch was on when the program ended connects at start-up.
struct ChatStartUpTest : TwitchFixture {
    // Accepts any token, because these tests only check whether a login happens.
    FakeTwitchChat fake{[](const std::string&) { return true; }};
};

TEST_F(ChatStartUpTest, AccountsWhoseChatSwitchIsOnConnectAtStartUp) {
    // The stored settings are written before registering, so the package finds the chat switch of
    // "1001" on when it starts.
    store.set("packages.twitch", R"({"1001":{"chat":true}})");
    chatUrl = fake.url();
    registerTwitch();
    EXPECT_TRUE(waitFor([&] { return fake.logins().size() == 1; }));
}

// Each account connects on its own: one stored first whose credential was unlinked since
// (enabled without data) holds up none after it.
TEST_F(ChatStartUpTest, AnAccountWithoutDataHoldsUpNoneAfterIt) {
    // "3003" comes first in the stored settings but has no account data. Its failure must not stop
    // "1001" from connecting.
    store.set("packages.twitch", R"({"3003":{"chat":true},"1001":{"chat":true}})");
    chatUrl = fake.url();
    registerTwitch();
    ASSERT_TRUE(waitFor([&] { return fake.logins().size() == 1; }));
    EXPECT_EQ(fake.logins().front().nick, "streamer");
    // No account object exists for "3003".
    EXPECT_EQ(package->context().auth.account("3003"), nullptr);
}

} // namespace
