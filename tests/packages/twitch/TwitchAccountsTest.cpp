/*
 * Tests how TwitchAuth enables and disables accounts against the fixture's FakeTwitch server and
 * its key-value store. Enabling loads the user's data and credential and offers the account as a
 * source of the "Twitch Account" resource type. It also writes the account id, with its connection
 * switches, as JSON under "packages.twitch"; disabling drops both. Further cases cover an account
 * with no credential, failed loads that write nothing, start-up from stored JSON, retries with
 * backoff on a manual clock, and malformed stored values. Every test that uses auth() calls
 * registerTwitch first, because that call sets the package pointer.
 */
#include "TwitchFixture.h"

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct TwitchAccountsTest : TwitchFixture {
    // Returns "(none)" when the key was never written, so a test can tell "nothing stored" apart
    // from an empty object.
    QString stored() const { return store.get("packages.twitch").value_or("(none)"); }
    // Collects "id display" for every source of each "Twitch Account" type, in the order the
    // package offers them, e.g. "1001 Streamer".
    std::vector<QString> sources() {
        std::vector<QString> names;
        for (const auto& type : package->resources())
            if (type->name == "Twitch Account")
                for (const ResourceSource& source : type->sources())
                    names.push_back(source.id + " " + source.display);
        return names;
    }
};

TEST_F(TwitchAccountsTest, EnablingLoadsTheUserAndPersistsItsKeyDisablingForgetsBoth) {
    registerTwitch();
    // The fixture links only 1001, so a second linked user is added here to have two accounts to
    // enable.
    twitch.link({"2002", "helper", "Helper"});
    // finish waits for the task to end; nullopt means it ended without an error message.
    EXPECT_EQ(finish(auth().enableAccount("1001")), std::nullopt);
    EXPECT_EQ(finish(auth().enableAccount("2002")), std::nullopt);
    const TwitchAccount* account = auth().account("1001");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->data.login, "streamer");
    EXPECT_EQ(account->credential.accessToken.toStdString(), twitch.tokenOf("1001"));
    EXPECT_EQ(sources(), (std::vector<QString>{"1001 Streamer", "2002 Helper"}));
    // One key per enabled account; the switch objects stay empty until a connection is toggled.
    EXPECT_EQ(stored(), R"({"1001":{},"2002":{}})");

    // Checked right after the call with no finish, so disabling takes effect at once on this path.
    auth().disableAccount("1001");
    EXPECT_FALSE(auth().isEnabled("1001"));
    EXPECT_EQ(sources(), (std::vector<QString>{"2002 Helper"}));
    EXPECT_EQ(stored(), R"({"2002":{}})");
}

TEST_F(TwitchAccountsTest, SwitchesAreKeptWhenAnEnabledAccountIsEnabledAgain) {
    registerTwitch();
    EXPECT_EQ(finish(auth().enableAccount("1001")), std::nullopt);
    package->context().persisted.set("1001", TwitchConnection::Chat, true);
    package->context().persisted.set("1001", TwitchConnection::EventSub, false);
    // Re-enabling must keep the switches written just before. The expected text lists eventsub
    // before chat, so the serializer's key order is part of the assertion.
    EXPECT_EQ(finish(auth().enableAccount("1001")), std::nullopt);
    EXPECT_EQ(stored(), R"({"1001":{"eventsub":false,"chat":true}})");
}

TEST_F(TwitchAccountsTest, AnAccountWithoutCredentialIsEnabledWithoutDataAndOffersNoSource) {
    registerTwitch();
    // 3003 is linked nowhere, yet enabling still succeeds and is persisted, only without data or a
    // source.
    EXPECT_EQ(finish(auth().enableAccount("3003")), std::nullopt);
    EXPECT_TRUE(auth().isEnabled("3003"));
    EXPECT_EQ(auth().account("3003"), nullptr);
    EXPECT_TRUE(sources().empty());
    EXPECT_EQ(stored(), R"({"3003":{}})");
}

TEST_F(TwitchAccountsTest, AFailedLoadStoresNothing) {
    registerTwitch();
    // A 200 reply carrying only id and login still fails the load, with the message below.
    twitch.script("GET /users", {200, R"({"data":[{"id":"1001","login":"streamer"}]})"});
    EXPECT_EQ(finish(auth().enableAccount("1001")),
              QString("Twitch did not name the account's user"));
    // Tried twice: a 5xx may pass.
    for (int i = 0; i < 2; ++i)
        twitch.script("GET /users", {500, R"({"error":"Internal Server Error","status":500,)"
                                          R"("message":"oops"})"});
    // Both queued 500 replies are used up, so the status and Twitch's message reach the caller.
    EXPECT_EQ(finish(auth().enableAccount("1001")),
              QString("Twitch refused GET /users (500 Internal Server Error): oops"));
    EXPECT_FALSE(auth().isEnabled("1001"));
    // Neither failed attempt wrote the key.
    EXPECT_EQ(stored(), "(none)");
    // A later try loads afresh.
    EXPECT_EQ(finish(auth().enableAccount("1001")), std::nullopt);
    EXPECT_TRUE(auth().account("1001"));
}

TEST_F(TwitchAccountsTest, StartUpEnablesThePersistedAccountsAndKeepsTheirSwitches) {
    // Written before registering, because setup reads the stored accounts.
    store.set("packages.twitch", R"({"1001":{"chat":true},"3003":{"eventsub":true}})");
    registerTwitch();
    EXPECT_TRUE(auth().account("1001"));
    EXPECT_TRUE(auth().isEnabled("3003")); // unlinked since: enabled without data
    EXPECT_EQ(auth().account("3003"), nullptr);
    // Start-up leaves the stored text as it was, switches included.
    EXPECT_EQ(stored(), R"({"1001":{"chat":true},"3003":{"eventsub":true}})");
}

// Started while Twitch does not answer yet: the account is tried again, with backoff and a
// line in the log each time, until it loads; chat then connects as it was left.
TEST_F(TwitchAccountsTest, AnAccountThatCannotLoadAtStartIsTriedAgainUntilItLoads) {
    // Retry timers go to the manual clock: they run only on runDue, which returns their delays.
    ManualSchedule clock;
    schedule = clock.fn();
    store.set("packages.twitch", R"({"1001":{}})");
    // Two failures: the attempt at start and the first retry. The second retry then gets a normal
    // answer.
    for (int i = 0; i < 2; ++i)
        twitch.script("GET /users", {400, R"({"error":"Bad Request","status":400,)"
                                          R"("message":"not yet"})"});
    QStringList log = captureLog([&] { registerTwitch(); });
    EXPECT_EQ(auth().account("1001"), nullptr);
    EXPECT_FALSE(log.filter("not yet").isEmpty()) << log.join("\n").toStdString();
    // The first retry waits 1000 ms and the next 2000 ms: the delay doubles after each failure.
    EXPECT_EQ(clock.runDue(), (std::vector<int64_t>{1000}));
    // The next timer is scheduled from the failed attempt's asynchronous end, so the test waits
    // for it.
    ASSERT_TRUE(waitFor([&] { return clock.pending() == 1; })) << "no further attempt";
    EXPECT_EQ(clock.runDue(), (std::vector<int64_t>{2000}));
    ASSERT_TRUE(waitFor([&] { return auth().account("1001") != nullptr; }));
    EXPECT_EQ(clock.pending(), 0u) << "tried again after it loaded";
}

TEST_F(TwitchAccountsTest, AMalformedStoredValueIsIgnoredWithALogLine) {
    // Four cases: a top level that is not an object, a switch that is not a bool, an entry that is
    // not an object, and text that is not JSON.
    for (QString malformed : {"[1]", R"({"1001":{"chat":"yes"}})", R"({"1001":3})", "{nope"}) {
        store.set("packages.twitch", malformed);
        std::optional<TwitchSwitches> switches;
        // TwitchSwitches is built straight on the store, without the package, inside captureLog so
        // its constructor's log line is caught.
        QStringList log = captureLog([&] { switches.emplace(&store); });
        EXPECT_TRUE(switches->entries().empty()) << malformed.toStdString();
        EXPECT_FALSE(log.filter("packages.twitch").isEmpty()) << malformed.toStdString();
    }
}

} // namespace
