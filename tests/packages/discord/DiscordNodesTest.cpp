// The nodes on the real package, the real host and the stand-in Discord.

#include "DiscordFixture.h"

#include <boost/json/serialize.hpp>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace json = boost::json;

namespace {

// Every test starts from the registered package and addAndChoose, after which the send node's
// requests carry the bot token and the read nodes' requests carry account 600's bearer credential,
// as the calls checked below show.
struct DiscordNodesTest : DiscordFixture {
    DiscordNodesTest() {
        registerDiscord();
        addAndChoose();
    }
};

// Runs the same text once with everyone off and once on: the content goes out unchanged either
// way, and only allowed_mentions.parse differs, empty against ["everyone"], so the mention pings
// only when the pin allows it.
TEST_F(DiscordNodesTest, SendDiscordMessagePingsEveryoneOnlyWhenAllowed) {
    for (bool everyone : {false, true}) {
        Node* send = add("Send Discord Message");
        set(send, "message", QString("hello @everyone"));
        set(send, "channelId", QString("20"));
        set(send, "everyone", everyone);
        // A node that finishes gives its requested outputs followed by true; with no outputs asked
        // for that is just {true}, and an empty vector means the node failed.
        EXPECT_EQ(run(send, {}), (std::vector<Value>{true}));
        auto calls = discord.takeCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].route(), "POST /channels/20/messages");
        EXPECT_EQ(calls[0].authorization, "Bot bot-token");
        EXPECT_EQ(json::serialize(calls[0].json()),
                  everyone
                      ? R"({"content":"hello @everyone","allowed_mentions":{"parse":["everyone"]}})"
                      : R"({"content":"hello @everyone","allowed_mentions":{"parse":[]}})");
        // Removed so each pass runs one node of its own.
        graph.deleteNode(send->id());
    }
}

TEST_F(DiscordNodesTest, ARefusalOrARateLimitThatLastsFailsTheNodeAOneOffRateLimitDoesNot) {
    const std::string limited =
        R"({"message":"You are being rate limited.","retry_after":0.01,"global":false})";
    Node* send = add("Send Discord Message");
    set(send, "message", QString("hi"));
    set(send, "channelId", QString("20"));

    discord.script("POST /channels/20/messages", {429, limited});
    EXPECT_EQ(run(send, {}), (std::vector<Value>{true}));
    EXPECT_EQ(discord.takeCalls().size(), 2u);

    // Two 429s in a row leave no successful answer, and the node fails with no outputs.
    discord.script("POST /channels/20/messages", {429, limited});
    discord.script("POST /channels/20/messages", {429, limited});
    EXPECT_TRUE(run(send, {}).empty());
    // A 403 fails the node, and the log carries the route, the status and Discord's message.
    discord.script("POST /channels/20/messages",
                   {403, R"({"message":"Missing Permissions","code":50013})"});
    LogCapture log;
    EXPECT_TRUE(run(send, {}).empty());
    EXPECT_TRUE(log.all().contains(
        "Discord refused POST /channels/20/messages (403): Missing Permissions"));
}

TEST_F(DiscordNodesTest, NodesWithoutTheirBotOrAccountFail) {
    auth().removeBot("500");
    auth().disableAccount("600");
    for (auto [node, message] : {std::pair{"Send Discord Message", "No Discord bot available!"},
                                 {"Get Discord User", "No Discord account available!"},
                                 {"Get Discord Role By Id", "No Discord account available!"}}) {
        LogCapture log;
        EXPECT_TRUE(run(add(node), {}).empty()) << node;
        EXPECT_TRUE(log.all().contains(message)) << node;
    }
    EXPECT_TRUE(discord.takeCalls().empty());
}

TEST_F(DiscordNodesTest, GetDiscordUserReadsTheUserWithTheAccountsCredential) {
    discord.addUser({"42", "alice", "Alice"});
    Node* get = add("Get Discord User");
    set(get, "userId", QString("42"));
    EXPECT_EQ(shown(run(get, {"username", "avatarId", "bannerId"})),
              QStringList({"alice", "Some(avatar-42)", "None", "true"}));
    auto calls = discord.takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].route(), "GET /users/42");
    // Read with the account's bearer credential rather than the bot token.
    EXPECT_TRUE(calls[0].authorization.starts_with("Bearer bearer-600-"));
}

// The display name is the one the guild shows: nickname, else global name, else user name.
TEST_F(DiscordNodesTest, GetDiscordGuildUserGivesTheMembersDisplayName) {
    // Each row gives what nick and global_name hold (nullptr for null) and which display name
    // should win: Nick first, then Global, then the user name name-3.
    struct Case {
        const char* userId;
        json::value nick, globalName;
        const char* displayName;
    } cases[] = {{"1", "Nick", "Global", "Nick"},
                 {"2", nullptr, "Global", "Global"},
                 {"3", nullptr, nullptr, "name-3"}};
    for (const Case& c : cases) {
        // A member with roles 50 and 51 and a null avatar, so every case shows roles [50,51] and
        // avatarId None.
        discord.addMember(
            "30", c.userId,
            json::object{{"user", json::object{{"id", c.userId},
                                               {"username", std::string("name-") + c.userId},
                                               {"global_name", c.globalName},
                                               {"avatar", nullptr}}},
                         {"nick", c.nick},
                         {"roles", json::array{"50", "51"}}});
        Node* get = add("Get Discord Guild User");
        set(get, "guildId", QString("30"));
        set(get, "userId", QString(c.userId));
        EXPECT_EQ(
            shown(run(get, {"username", "displayName", "nick", "roles", "avatarId"})),
            QStringList({QString("Some(name-%1)").arg(c.userId),
                         QString("Some(%1)").arg(c.displayName),
                         c.nick.is_null() ? "None" : "Some(Nick)", "[50,51]", "None", "true"}))
            << c.userId;
        graph.deleteNode(get->id());
    }
}

TEST_F(DiscordNodesTest, GetDiscordRoleByIdSetsNoOutputForAnUnknownRoleAndStillGoesOn) {
    // Guild 30 has only role 50; permissions is a string in the payload and comes out as 8.
    discord.setRoles("30", json::array{json::object{{"id", "50"},
                                                    {"name", "Mods"},
                                                    {"position", 3},
                                                    {"mentionable", true},
                                                    {"permissions", "8"}}});
    Node* get = add("Get Discord Role By Id");
    set(get, "guildId", QString("30"));
    set(get, "roleIdIn", QString("50"));
    EXPECT_EQ(shown(run(get, {"name", "roleIdOut", "position", "mentionable", "permissions"})),
              QStringList({"Mods", "50", "3", "true", "8", "true"}));
    graph.deleteNode(get->id());

    Node* unknown = add("Get Discord Role By Id");
    set(unknown, "guildId", QString("30"));
    set(unknown, "roleIdIn", QString("99"));
    // No output is set (reading one fails), and the chain goes on.
    EXPECT_EQ(run(unknown, {}), (std::vector<Value>{true}));
    LogCapture log;
    // Asking for name on the unknown role fails the run, and the log names the pin that had no
    // data.
    EXPECT_TRUE(run(unknown, {"name"}).empty());
    EXPECT_TRUE(log.all().contains("Data for Pin name")) << log.all().toStdString();
}

TEST_F(DiscordNodesTest, SendDiscordWebhookPostsAFormAndGivesTheStatus) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Empty username and avatar URL and tts off are left out of the form, so the first case sends
    // content alone; the second sends all four fields, tts as the text true.
    struct Case {
        const char* username;
        const char* avatarUrl;
        bool tts;
        Fields fields;
    } cases[] = {
        {"", "", false, {{"content", "Live now!"}}},
        {"Herald",
         "https://example.invalid/a.png",
         true,
         {{"content", "Live now!"},
          {"avatar_url", "https://example.invalid/a.png"},
          {"username", "Herald"},
          {"tts", "true"}}},
    };
    for (const Case& c : cases) {
        Node* post = add("Send Discord Webhook");
        set(post, "webhookUrl", QString::fromStdString(discord.webhookUrl()));
        set(post, "content", QString("Live now!"));
        set(post, "username", QString(c.username));
        set(post, "avatarUrl", QString(c.avatarUrl));
        set(post, "tts", c.tts);
        EXPECT_EQ(run(post, {"status"}), (std::vector<Value>{int64_t(204), true}));
        auto calls = discord.takeCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].route(), "POST /webhooks/77/webhook-token");
        // The webhook is addressed by its URL, so no Authorization header is sent.
        EXPECT_TRUE(calls[0].authorization.empty());
        EXPECT_EQ(FakeDiscord::formFields(calls[0].contentType, calls[0].body), c.fields);
        graph.deleteNode(post->id());
    }
}

// Opens the Gateway first so dispatchMessage has a connection to deliver over.
struct DiscordMessageTest : DiscordNodesTest {
    std::vector<QString> outputs{"message",  "channelId", "username", "userId",
                                 "nickname", "guildId",   "roles"};
    DiscordMessageTest() { connectGateway(); }
};

TEST_F(DiscordMessageTest, PlainMessagesReachTheNodesOutputs) {
    recordEvents("Discord Message", outputs);
    auto author = json::object{{"id", "40"}, {"username", "alice"}, {"global_name", nullptr}};
    // In a guild, by a member; a reply (type 19), which is no plain message; a direct message.
    discord.dispatchMessage(
        json::object{{"id", "10"},
                     {"channel_id", "20"},
                     {"guild_id", "30"},
                     {"type", 0},
                     {"content", "hi"},
                     {"author", author},
                     {"member", json::object{{"nick", "Al"}, {"roles", {"50"}}}}});
    discord.dispatchMessage(json::object{{"id", "11"},
                                         {"channel_id", "20"},
                                         {"type", 19},
                                         {"content", "a reply"},
                                         {"author", author}});
    discord.dispatchMessage(json::object{
        {"id", "12"}, {"channel_id", "21"}, {"type", 0}, {"content", "psst"}, {"author", author}});
    // 14 is two delivered messages times the seven outputs: the type 19 reply is not delivered,
    // while the guild message and the direct message are.
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 14; })) << rec.seen.size();
    // The direct message has no guild_id or member, so nickname and guildId are None and roles is
    // an empty list.
    EXPECT_EQ(shown(rec.seen),
              QStringList({"hi", "20", "alice", "40", "Some(Al)", "Some(30)", "[50]", "psst", "21",
                           "alice", "40", "None", "None", "[]"}));
}

TEST_F(DiscordMessageTest, ListenersFollowTheGatewayThroughAReconnection) {
    // The listener is registered before the drop; runDue lets the reconnection's backoff fire, and
    // the message after it still reaches the node.
    recordEvents("Discord Message", {"message"});
    discord.dropGateway();
    ASSERT_TRUE(waitFor([&] { return phase() == ConnectionState::Phase::Reconnecting; }));
    clock.runDue();
    ASSERT_TRUE(waitFor([&] { return phase() == ConnectionState::Phase::Connected; }));
    discord.dispatchMessage(json::object{{"type", 0},
                                         {"content", "back"},
                                         {"channel_id", "1"},
                                         {"author", json::object{{"id", "2"}, {"username", "b"}}}});
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
    EXPECT_EQ(rec.seen.front(), Value(QString("back")));
}

} // namespace
