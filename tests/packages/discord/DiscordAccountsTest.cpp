// Bots and OAuth accounts, what the store keeps of them, and the REST client under them.

#include "DiscordFixture.h"
#include "core/file/ProjectReader.h"
#include "core/file/ProjectWriter.h"
#include "core/values/JsonWriter.h"

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct DiscordAccountsTest : DiscordFixture {
    QString stored() const { return store.get("packages.discord").value_or("(none)"); }
    std::vector<QString> sources(const QString& typeName) {
        std::vector<QString> names;
        for (const auto& type : package->resources())
            if (type->name == typeName)
                for (const ResourceSource& source : type->sources())
                    names.push_back(source.id + " " + source.display);
        return names;
    }
};

TEST_F(DiscordAccountsTest, TheSameBotAddedTwiceIsKeptOnceWithItsTokenInTheSecretStore) {
    registerDiscord();
    EXPECT_EQ(finish(auth().addBot("bot-token")), (std::variant<bool, QString>(true)));
    EXPECT_EQ(finish(auth().addBot("bot-token")), (std::variant<bool, QString>(true)));
    auto calls = discord.takeCalls();
    ASSERT_EQ(calls.size(), 1u) << "a token already in use is not checked again";
    EXPECT_EQ(calls[0].route(), "GET /users/@me");
    EXPECT_EQ(calls[0].authorization, "Bot bot-token");
    EXPECT_EQ(sources("Discord Bot"), (std::vector<QString>{"500 lattibot"}));
    EXPECT_EQ(stored(), R"({"bots":{"500":{}},"users":[]})");
    EXPECT_EQ(secrets.get("discord-bot-token-500"), "bot-token");
    EXPECT_FALSE(stored().contains("bot-token"));
}

TEST_F(DiscordAccountsTest, ARefusedTokenLeavesNoTrace) {
    registerDiscord();
    EXPECT_EQ(finish(auth().addBot("wrong-token")), (std::variant<bool, QString>(false)));
    EXPECT_TRUE(auth().bots().empty());
    EXPECT_TRUE(sources("Discord Bot").empty());
    EXPECT_EQ(stored(), "(none)");
    EXPECT_FALSE(secrets.get("discord-bot-token-500"));
}

TEST_F(DiscordAccountsTest, ABotLoggedOutIsNotRestoredAtTheNextStart) {
    registerDiscord();
    ASSERT_EQ(finish(auth().addBot("bot-token")), (std::variant<bool, QString>(true)));
    auth().removeBot("500");
    EXPECT_TRUE(auth().bots().empty());
    EXPECT_EQ(stored(), R"({"bots":{},"users":[]})");
    EXPECT_FALSE(secrets.get("discord-bot-token-500"));
}

// A record an older version wrote, with the token in the clear: the token moves to the
// secret store at once, the bot and the account load, and the bot whose switch is on opens
// its Gateway. A bot Discord no longer accepts does not keep the next one from connecting.
TEST_F(DiscordAccountsTest, StartUpMovesClearTokensLoadsEverythingAndOpensSwitchedGateways) {
    discord.addBot({"501", "helper"}, "helper-token");
    store.set("packages.discord",
              R"({"bots":{"499":{"token":"revoked","gateway":true},)"
              R"("500":{"token":"bot-token","gateway":true},"501":{"token":"helper-token"}},)"
              R"("users":["600"]})");
    registerDiscord();
    EXPECT_EQ(secrets.get("discord-bot-token-500"), "bot-token");
    EXPECT_FALSE(stored().contains("token")) << stored().toStdString();
    EXPECT_EQ(sources("Discord Bot"), (std::vector<QString>{"500 lattibot", "501 helper"}));
    EXPECT_EQ(sources("Discord Account"), (std::vector<QString>{"600 viewer"}));
    ASSERT_TRUE(waitFor([&] { return phase() == ConnectionState::Phase::Connected; }));
    EXPECT_FALSE(gateway().status("501")) << "its switch is off";
    EXPECT_EQ(framesOf(2).size(), 1u);
}

TEST_F(DiscordAccountsTest, EnablingAnAccountListsItDisablingForgetsIt) {
    registerDiscord();
    ASSERT_EQ(finish(auth().enableAccount("600")), std::nullopt);
    EXPECT_EQ(sources("Discord Account"), (std::vector<QString>{"600 viewer"}));
    EXPECT_EQ(stored(), R"({"bots":{},"users":["600"]})");
    ASSERT_EQ(finish(auth().enableAccount("600")), std::nullopt);
    EXPECT_EQ(stored(), R"({"bots":{},"users":["600"]})") << "listed once";
    auth().disableAccount("600");
    EXPECT_TRUE(sources("Discord Account").empty());
    EXPECT_EQ(stored(), R"({"bots":{},"users":[]})");
}

TEST_F(DiscordAccountsTest, ACredentialDiscordRefusesIsRefreshedOnceAndTheRequestSentAgain) {
    registerDiscord();
    ASSERT_EQ(finish(auth().enableAccount("600")), std::nullopt);
    discord.expire("600");
    discord.takeCalls();
    QString route = "GET /users/@me";
    DiscordAuthorization credential = auth().account("600")->credential;
    auto answer = finish(context().api.call(route, credential));
    ASSERT_TRUE(std::holds_alternative<DiscordAnswer>(answer));
    EXPECT_EQ(std::get<DiscordAnswer>(answer).status, 200);
    EXPECT_EQ(discord.refreshes(), 1);
    auto calls = discord.takeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].authorization, calls[1].authorization);
    EXPECT_EQ(auth().account("600")->credential.accessToken.toStdString(),
              calls[1].authorization.substr(7))
        << "the account keeps the fresh credential";
}

// A 429 waits for Discord's retry_after and is sent once more; a second 429 is the answer.
TEST_F(DiscordAccountsTest, RateLimitedRequestsWaitAndAreSentOnceMore) {
    registerDiscord();
    const std::string limited =
        R"({"message":"You are being rate limited.","retry_after":0.05,"global":false})";
    struct Case {
        int limitedAnswers;
        int status;
        size_t requests;
    } cases[] = {{1, 200, 2}, {2, 429, 2}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.limitedAnswers; ++i)
            discord.script("GET /users/@me", {429, limited});
        QString route = "GET /users/@me";
        DiscordAuthorization bot = BotToken{"bot-token"};
        auto answer = finish(context().api.call(route, bot));
        ASSERT_TRUE(std::holds_alternative<DiscordAnswer>(answer));
        EXPECT_EQ(std::get<DiscordAnswer>(answer).status, c.status);
        EXPECT_EQ(discord.takeCalls().size(), c.requests);
    }
}

TEST(DiscordRetryAfter, TheWaitComesFromTheBodyElseTheHeaderBoundedEitherWay) {
    struct Case {
        const char* body;
        const char* header; // Retry-After, none when null
        int64_t waitMs;
    } cases[] = {
        {R"({"retry_after":0.05})", "9", 50},      {R"({"retry_after":1e300})", nullptr, 10000},
        {R"({"retry_after":-5})", nullptr, 0},     {"not json", "2", 2000},
        {R"({"retry_after":"soon"})", "x", 10000}, {"", nullptr, 10000},
    };
    for (const Case& c : cases) {
        FetchResponse response{429, "Too Many Requests", {}, "", c.body};
        if (c.header) response.headers = {{"retry-after", c.header}};
        EXPECT_EQ(retryAfterMs(response, 10000), c.waitMs) << c.body;
    }
}

TEST(DiscordPath, ValuesCannotLeadARequestToAnotherRoute) {
    EXPECT_EQ(discordPath("/guilds/%1/members/%2", {"1", "2"}), "/guilds/1/members/2");
    EXPECT_EQ(discordPath("/channels/%1/messages", {"../../users/@me"}),
              "/channels/%2E%2E%2F%2E%2E%2Fusers%2F%40me/messages");
    EXPECT_EQ(discordPath("/guilds/%1/members/%2", {"%2", "x"}), "/guilds/%252/members/x");
}

} // namespace

// Older project files chose a bot by its token. Read, each choice names the bot by its id, so
// the token never reaches a save (editor, autosave and the runner all write the model): a bot
// stored here is found by its token, another by the id a token in Discord's form begins with;
// a choice naming no bot is dropped rather than saved with the secret.
TEST_F(DiscordAccountsTest, AProjectThatChoseABotByItsTokenIsReadWithTheBotsId) {
    ASSERT_TRUE(secrets.set("discord-bot-token-500", "bot-token").kept);
    store.set("packages.discord", R"({"bots":{"500":{}},"users":[]})");
    registerDiscord();
    struct Case {
        const char* stored;
        std::optional<QString> chosen;
    };
    for (const Case& c : {Case{"500", "500"}, Case{"bot-token", "500"},
                          Case{"NTAx.GxYz.signature", "501"}, Case{"not-a-bot", std::nullopt}}) {
        const std::string file =
            std::string(R"({"graphIdCounter":0,"graphs":[],"resources":[{"type":{"pkg":"Discord",)"
                        R"("name":"Discord Bot"},"entry":{"items":[{"id":0,"name":"Bot",)"
                        R"("sourceId":")") +
            c.stored + R"("}],"default":0}}]})";
        core.load(readProjectText(core, QByteArray::fromStdString(file)));
        const ResourceEntry* entry = nullptr;
        for (const auto& [type, e] : core.project().resources())
            if (type->name == "Discord Bot") entry = &e;
        ASSERT_TRUE(entry && entry->items.size() == 1) << c.stored;
        EXPECT_EQ(entry->items[0].sourceId, c.chosen) << c.stored;
        const std::string written = writeJson(writeProject(core.project()));
        if (QString(c.stored) != "500")
            EXPECT_EQ(written.find(c.stored), std::string::npos) << written;
    }
}

// A keyring that refuses the token: the bot works for this run and says it will not outlive
// it, and a token an older version kept in the clear stays in the record rather than being lost.
TEST_F(DiscordAccountsTest, ATokenTheKeyringRefusesIsShownAsNotSavedAndStaysWhereItWas) {
    keyringRefuses = true;
    store.set("packages.discord", R"({"bots":{"500":{"token":"bot-token"}},"users":[]})");
    registerDiscord();
    EXPECT_TRUE(stored().contains("bot-token")) << stored().toStdString();

    discord.addBot({"501", "helper"}, "helper-token");
    ASSERT_EQ(finish(auth().addBot("helper-token")), (std::variant<bool, QString>(true)));
    ASSERT_TRUE(auth().bot("501"));
    EXPECT_EQ(auth().bot("501")->notSaved,
              "not saved: the application's own store (mode 0600) refused it");
}
