/*
 * Tests the Streamlabs package against a fake Socket API server. The token sets the socket's URL
 * and is kept as a secret, each alert type reaches its node with its fields, and bad alerts are
 * skipped one at a time. A refused token fails for good, while lost pings or a wake from sleep
 * bring a new connection. The fixture wires in the fake server's address, a store in a temporary
 * directory, a secret store whose backend can be made to refuse, and a manual clock. Tests set the
 * token, wait for Connected, then act through what the server sends.
 */
#include "packages/streamlabs/streamlabs.h"

#include "BadNumbers.h"
#include "FakeStreamlabsSocket.h"
#include "LogCapture.h"
#include "ManualSchedule.h"
#include "NodeHarness.h"
#include "TestSecretBackends.h"
#include "TestWebSocketServer.h"
#include "core/services/KeyValueStore.h"
#include "packages/kit/AfterSleep.h"
#include "packages/kit/CoreEnvironment.h"
#include "packages/kit/SecretStore.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <map>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

using Phase = ConnectionState::Phase;

struct StreamlabsTest : NodeHarness {
    // The references below point into the fake, so assigning them changes how the fake answers
    // during a test.
    FakeStreamlabsSocket fake;
    TestWebSocketServer& socketApi = fake.server;
    std::atomic<bool>& answerPings = fake.answerPings;
    std::atomic<bool>& refuseToken = fake.refuseToken;
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    // secrets is built from store and this flag, so both are declared before it; setting the flag
    // later affects secrets stored after that.
    bool keyringRefuses = false; // set: every secret is refused
    SecretStore secrets{std::make_unique<RefusableStoreBackend>(&store, keyringRefuses), nullptr};
    ManualSchedule clock;
    StreamlabsPackage* package = nullptr;

    StreamlabsTest() {
        package = &static_cast<StreamlabsPackage&>(use([this](Core& c) {
            PackageEnvironment environment;
            environment.store = &store;
            environment.secrets = &secrets;
            // socketApi.url("") points the package's Streamlabs socket address at the fake server.
            environment.addresses.set(Service::StreamlabsSocket,
                                      QString::fromStdString(socketApi.url("")));
            // BackoffPolicy{} is the default backoff, and its waits go to the manual clock.
            return createStreamlabsPackage(withCore(c, environment), BackoffPolicy{}, clock.fn());
        }));
    }
    bool reaches(Phase phase) {
        return waitFor([&] { return package->status().state().phase == phase; });
    }
    // Runs the waits of that length the clock holds, as if their time had come.
    void elapse(int64_t ms) {
        // Indexing instead of iterating lets the vector grow while waits run, and waits added
        // meanwhile with the same delay are run too.
        for (size_t i = 0; i < clock.waits.size(); ++i) {
            auto wait = clock.waits[i];
            // std::exchange clears run before calling it, so each wait runs at most once, even
            // across later calls.
            if (!wait->cancelled && wait->run && wait->delay.count() == ms)
                std::exchange(wait->run, nullptr)();
        }
    }
};

} // namespace

TEST_F(StreamlabsTest, TheTokenOpensTheSocketAsTheSocketApiWantsIt) {
    package->setToken("tok en/+");
    ASSERT_TRUE(reaches(Phase::Connected));
    // The token is percent-encoded: space, slash and plus become %20, %2F and %2B. EIO=3 and
    // transport=websocket ask for Engine.IO protocol 3 straight over a WebSocket.
    EXPECT_EQ(socketApi.upgradeTargets().front(),
              "/socket.io/?token=tok%20en%2F%2B&EIO=3&transport=websocket");
    EXPECT_EQ(store.get("streamlabsToken"), QString(R"("tok en/+")")); // the secret's place here

    package->setToken(std::nullopt);
    // Clearing the token disconnects at once and removes the stored secret.
    EXPECT_EQ(package->status().state().phase, Phase::Disconnected);
    EXPECT_FALSE(store.get("streamlabsToken"));
}

// A key the keyring refuses still opens the socket for this run, and says it will not outlive it.
TEST_F(StreamlabsTest, AKeyTheKeyringRefusesServesThisRunAndIsShownAsNotSaved) {
    keyringRefuses = true;
    package->setToken("token");
    ASSERT_TRUE(reaches(Phase::Connected));
    EXPECT_EQ(package->tokenNotSaved(),
              "not saved: the application's own store (mode 0600) refused it");
    keyringRefuses = false;
    package->setToken("token");
    // Setting the same token once the backend accepts again clears the note.
    EXPECT_TRUE(package->tokenNotSaved().isEmpty());
}

TEST_F(StreamlabsTest, EachAlertReachesItsNode) {
    package->setToken("token");
    ASSERT_TRUE(reaches(Phase::Connected));
    struct Case {
        const char* node;
        std::vector<QString> outputs;
        std::string event;
        std::vector<Value> seen;
    };
    // Each field keeps its own type: the donation's "5.50" arrives as the number 5.5, months as a
    // floating number, the gift count "5" as the Int 5, and a null name as empty text.
    const Case cases[] = {
        {"Streamlabs Donation",
         {"name", "amount", "formattedAmount", "message", "currency", "from"},
         R"({"type":"donation","event_id":"evt_1","message":[{"id":1,"name":"bob","amount":"5.50",)"
         R"("formatted_amount":"$5.50","formattedAmount":"$5.50","message":"hi","currency":"USD",)"
         R"("from":"bob","from_user_id":null,"_id":"abc"}]})",
         {QString("bob"), 5.5, QString("$5.50"), QString("hi"), QString("USD"), QString("bob")}},
        {"Streamlabs Donation",
         {"name", "amount"},
         R"({"type":"donation","message":[{"amount":"2","name":null}]})",
         {QString(""), 2.0}},
        {"Youtube Membership",
         {"name", "months", "membershipLevelName"},
         R"({"type":"subscription","for":"youtube_account","message":[{"name":"Ana","months":3,)"
         R"("membershipLevelName":"Gold"}]})",
         {QString("Ana"), 3.0, QString("Gold")}},
        {"Youtube Superchat",
         {"name", "amount", "comment"},
         R"({"type":"superchat","for":"youtube_account","message":[{"name":"Kim","amount":"10",)"
         R"("comment":"gg"}]})",
         {QString("Kim"), QString("10"), QString("gg")}},
        // The amount is delivered as sent, numeric or not.
        {"Youtube Superchat",
         {"name", "amount"},
         R"({"type":"superchat","for":"youtube_account","message":[{"name":"Kim",)"
         R"("amount":"¥1,000"}]})",
         {QString("Kim"), QString("¥1,000")}},
        {"Youtube Membership Gifter",
         {"name", "giftMembershipsCount", "membershipMessageId"},
         R"({"type":"membershipGift","for":"youtube_account","message":[{"name":"Lee",)"
         R"("giftMembershipsLevelName":"Gold","giftMembershipsCount":"5","membershipMessageId":"m1"}]})",
         {QString("Lee"), int64_t(5), QString("m1")}},
        {"Youtube Membership Giftee",
         {"name", "membershipGiftId"},
         R"({"type":"membershipGift","for":"youtube_account","message":[{"name":"Max",)"
         R"("membershipLevelName":"Gold","youtubeMembershipGiftId":"g1"}]})",
         {QString("Max"), QString("g1")}},
    };
    for (const auto& c : cases) {
        // Every alert node listens; only the case's own node may record anything.
        for (const char* node : {"Streamlabs Donation", "Youtube Membership", "Youtube Superchat",
                                 "Youtube Membership Gifter", "Youtube Membership Giftee"})
            recordEvents(node,
                         node == std::string(c.node) ? c.outputs : std::vector<QString>{"name"});
        rec.seen.clear();
        socketApi.sendToAll(R"(42["event",)" + c.event + "]");
        ASSERT_TRUE(waitFor([&] { return rec.seen.size() >= c.seen.size(); })) << c.node;
        // The condition never holds, so this waits the full 50 ms and gives any wrongly listening
        // node time to fire.
        waitFor([] { return false; }, 50); // another node firing would show now
        EXPECT_EQ(rec.seen, c.seen) << c.node;
        std::vector<int64_t> ids;
        // The ids are gathered first, because deleting while walking graph.nodes() would change
        // what is being walked.
        for (const auto& [id, node] : graph.nodes())
            ids.push_back(id);
        for (int64_t id : ids)
            graph.deleteNode(id);
    }
}

// One alert that does not fit is skipped; the others of the same message still fire.
TEST_F(StreamlabsTest, AnAlertThatDoesNotFitIsSkippedAlone) {
    package->setToken("token");
    ASSERT_TRUE(reaches(Phase::Connected));
    // "b" has the amount "lots" and is skipped. "c" has no amount at all and still fires, so a
    // missing amount is accepted where a non-numeric one is not.
    recordEvents("Streamlabs Donation", {"name"});
    QStringList log = captureLog([&] {
        socketApi.sendToAll(R"(42["event",{"type":"donation","message":[{"name":"a","amount":"5"},)"
                            R"({"name":"b","amount":"lots"},{"name":"c"}]}])");
        ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 2; }));
    });
    EXPECT_EQ(rec.seen, (std::vector<Value>{QString("a"), QString("c")}));
    EXPECT_TRUE(log.contains("An alert was skipped: the donation alert's amount is not a number"))
        << log.join("\n").toStdString();
}

// A gift count no Int holds reads as 0; one that is no number skips the alert with a log line.
TEST_F(StreamlabsTest, BadGiftCountsNeverEndTheProgram) {
    package->setToken("token");
    ASSERT_TRUE(reaches(Phase::Connected));
    recordEvents("Youtube Membership Gifter", {"giftMembershipsCount"});
    recordEvents("Streamlabs Donation", {"name"});
    // The texts from badNumbers() that still give the node a count: fractions and values too large
    // read as 0, "-1" stays -1, and the quoted "12" is read from its text.
    const std::map<std::string, int64_t> counts{{"0.5", 0},
                                                {"-1", -1},
                                                {"-0.5", 0},
                                                {"1e300", 0},
                                                {"-1e300", 0},
                                                {"\"12\"", 12},
                                                {"99999999999999999999999", 0},
                                                {"18446744073709551615", 0}};
    for (const std::string& bad : badNumbers()) {
        rec.seen.clear();
        socketApi.sendToAll(R"(42["event",{"type":"membershipGift","for":"youtube_account",)"
                            R"("message":[{"name":"Lee","giftMembershipsCount":)" +
                            bad + "}]}]");
        // The donation after it shows the gift was handled.
        socketApi.sendToAll(R"(42["event",{"type":"donation","message":[{"name":"end"}]}])");
        // The donation follows the gift on the same connection, so "end" arriving means the gift
        // before it was handled.
        ASSERT_TRUE(waitFor([&] {
            return rec.seen.size() >= 1 && rec.seen.back() == Value(QString("end"));
        })) << bad;
        auto count = counts.find(bad);
        if (count != counts.end())
            EXPECT_EQ(rec.seen, (std::vector<Value>{count->second, QString("end")})) << bad;
        else
            for (const Value& seen : rec.seen)
                EXPECT_TRUE(seen.kind() != ValueKind::Int || seen == Value(int64_t(0))) << bad;
    }
}

// A server that stops answering pings counts as lost; the panel says so, and the client
// comes back.
// A token Streamlabs refuses needs the user: the connection stops as Failed saying why and
// is not tried again.
TEST_F(StreamlabsTest, ARefusedTokenFailsAndIsNotTriedAgain) {
    // The fake answers the connect with the refusal whose text, "Not authorized", ends up in
    // lastError.
    refuseToken = true;
    package->setToken("token");
    ASSERT_TRUE(reaches(Phase::Failed));
    EXPECT_EQ(package->status().state().lastError, "Streamlabs refused the token: Not authorized");
    // No pending wait means no retry was scheduled, and the single accepted connection means none
    // was made.
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_EQ(socketApi.connectionsAccepted(), 1);
}

TEST_F(StreamlabsTest, APingWithoutAnswerReconnects) {
    package->setToken("token");
    ASSERT_TRUE(reaches(Phase::Connected));
    answerPings = false;
    // elapse runs only waits of exactly this length, so 25000 fires the ping timer and leaves
    // other waits alone.
    elapse(25000); // the ping goes out
    ASSERT_TRUE(waitFor([&] {
        auto got = socketApi.received();
        return !got.empty() && got.back() == "2";
    }));
    elapse(5000); // and no pong comes in time
    EXPECT_EQ(package->status().state().phase, Phase::Reconnecting);
    answerPings = true;
    // This runs the reconnect's backoff wait, which makes the second accepted connection.
    clock.runPending();
    ASSERT_TRUE(reaches(Phase::Connected));
    EXPECT_EQ(socketApi.connectionsAccepted(), 2);
}

// After the computer slept the Socket API is not left to its ping: the connection is renewed
// at once, without a wait on the clock.
TEST_F(StreamlabsTest, AfterSleepTheConnectionIsRenewedAtOnce) {
    package->setToken("token");
    ASSERT_TRUE(reaches(Phase::Connected));
    QElapsedTimer sinceWake;
    sinceWake.start();
    afterSleep();
    // No wait on the clock is run here, so the second connection comes without any backoff.
    ASSERT_TRUE(waitFor([&] { return socketApi.connectionsAccepted() == 2; }));
    ASSERT_TRUE(reaches(Phase::Connected));
    // The time is only printed; nothing asserts on it.
    std::printf("Streamlabs: connected again %.1f ms after the wake\n",
                sinceWake.nsecsElapsed() / 1e6);
}
