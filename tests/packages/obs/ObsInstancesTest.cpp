// OBS instances: connecting, retrying, removing, and what is kept in the store.

#include "ObsFixture.h"

#include <boost/json/parse.hpp>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace bj = boost::json;
using State = ConnectionState::Phase;

namespace {

// Adds two helpers. One gives the server's URL as the QString that instances are found and stored
// by. The other parses the obs-instances entry of the store as JSON, or gives nullopt when the
// entry is absent.
struct ObsInstancesTest : ObsFixture {
    QString address(const FakeObsServer& server) const {
        return QString::fromStdString(server.url());
    }
    std::optional<bj::value> stored() const {
        auto text = store.get("obs-instances");
        return text ? std::optional(bj::parse(text->toStdString())) : std::nullopt;
    }
};

} // namespace

// The server demands a password and the instance is given the wrong one. The instance moves from
// Connecting to Reconnecting with a reason naming the refusal, and a retry is scheduled on the
// manual clock.
TEST_F(ObsInstancesTest, AWrongPasswordSaysSoAndIsRetriedWithBackoff) {
    FakeObsServer locked({"s3cret"});
    registerObs();
    package->instances().add(address(locked), "wrong");
    EXPECT_EQ(stateOf(locked.url()), State::Connecting);
    ASSERT_TRUE(waitForState(locked.url(), State::Reconnecting));
    EXPECT_EQ(reasonOf(locked.url()), "OBS at " + address(locked) + " refused the password");
    // runPending runs the scheduled retries and returns their delays. Here there is a single retry
    // of 1000 ms.
    EXPECT_EQ(clock.runPending(), (std::vector<int64_t>{1000}));
    // The retry connects asynchronously, so the test waits for the next retry to be scheduled
    // rather than checking at once.
    ASSERT_TRUE(waitFor([&] { return clock.pending() == 1; })) << "tried again, and failed again";
    EXPECT_EQ(locked.connectionsAccepted(), 2);
    // The second delay doubles the first, 1000 then 2000 ms.
    EXPECT_EQ(clock.delays().back(), 2000) << "each wait longer than the last";
    EXPECT_EQ(describe(package->instances().find(address(locked))->status.state()),
              "Reconnecting (attempt 2): OBS at " + address(locked) + " refused the password");

    // Adding it again with the right password replaces the waiting retry.
    connect(locked.url(), "s3cret");
    // connect() waits for Connected. No retry is left pending, and only the session with the right
    // password identified.
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_EQ(locked.identifiedSessions(), 1);
}

TEST_F(ObsInstancesTest, AnInstanceConnectsOnTheFirstRetryAfterOBSStarts) {
    uint16_t port;
    {
        FakeObsServer notYet;
        port = notYet.port();
    }
    registerObs();
    // The URL keeps its trailing slash, and the same string is used to look the instance up.
    std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    package->instances().add(QString::fromStdString(url), std::nullopt);
    ASSERT_TRUE(waitForState(url, State::Reconnecting));
    ASSERT_EQ(clock.pending(), 1u);

    // A server started on the same port before the retry runs, so the very first retry connects.
    FakeObsServer started({std::nullopt, port});
    EXPECT_EQ(clock.runPending(), (std::vector<int64_t>{1000}));
    ASSERT_TRUE(waitForState(url, State::Connected));
    EXPECT_EQ(started.identifiedSessions(), 1);
}

// Nodes pick their instance by a resource id in their instance property. Running One, Two and
// Three in turn checks that each request reaches only the server named by the chosen resource.
TEST_F(ObsInstancesTest, TwoInstancesWorkSideBySideEachNodeTalkingToItsOwn) {
    FakeObsServer second;
    registerObs();
    connect(obs.url());
    connect(second.url());
    obs.answer("SetCurrentProgramScene");
    second.answer("SetCurrentProgramScene");
    int64_t first = resourceFor(obs.url());
    int64_t other = resourceFor(second.url());

    struct Case {
        int64_t resource;
        const char* scene;
    } cases[] = {{first, "One"}, {other, "Two"}, {first, "Three"}};
    for (const auto& c : cases) {
        Node* node = add("Set Current Program Scene");
        node->setProperty("instance", Value(c.resource));
        set(node, "sceneName", QString(c.scene));
        outputAfter({node});
        graph.deleteNode(node->id());
    }
    // Collects the sceneName of every request a server received, in order of arrival.
    auto scenes = [](const FakeObsServer& server) {
        std::vector<std::string> names;
        for (const auto& r : server.requests())
            names.push_back(std::string(r.data.at("sceneName").as_string()));
        return names;
    };
    EXPECT_EQ(scenes(obs), (std::vector<std::string>{"One", "Three"}));
    EXPECT_EQ(scenes(second), (std::vector<std::string>{"Two"}));
}

// After removal, the instance is not found and the store holds an empty list. A close or drop from
// the server afterwards schedules no retry and opens no new connection.
TEST_F(ObsInstancesTest, ARemovedInstanceIsClosedForgottenAndNeverComesBack) {
    registerObs();
    connect(obs.url());
    package->instances().remove(address(obs));
    EXPECT_EQ(package->instances().find(address(obs)), nullptr);
    EXPECT_EQ(stored(), bj::parse("[]"));
    obs.closeAll(1001, "OBS is exiting");
    obs.dropAll();
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_EQ(obs.connectionsAccepted(), 1);
}

TEST_F(ObsInstancesTest, OneSessionPerAddressAndAKickedSessionIsNotRetried) {
    registerObs();
    connect(obs.url());
    package->instances().connect(address(obs)); // a Connect press while connected
    // A Connect while already connected opens no second connection.
    EXPECT_EQ(obs.connectionsAccepted(), 1);

    // Adding the address again replaces the session.
    connect(obs.url());
    // Adding the same address again makes a second identified session. The close of the replaced
    // session is not treated as a drop.
    EXPECT_TRUE(waitFor([&] { return obs.identifiedSessions() == 2; }));
    EXPECT_EQ(clock.pending(), 0u) << "the replaced session's close brings no retry";

    obs.closeAll(obsClose::SessionInvalidated, "You have been kicked.");
    // A SessionInvalidated close leaves the instance Failed with no retry scheduled. Only the
    // explicit connect below brings it back.
    ASSERT_TRUE(waitForState(obs.url(), State::Failed));
    EXPECT_EQ(reasonOf(obs.url()), "OBS at " + address(obs) + " ended this session");
    EXPECT_EQ(clock.pending(), 0u) << "the OBS user ended the session";
    package->instances().connect(address(obs));
    ASSERT_TRUE(waitForState(obs.url(), State::Connected));
}

// The stored list keeps each URL with a null password. The password itself goes to the secret
// store under obs-instances.password. followed by the URL, and the stored list text never contains
// it.
TEST_F(ObsInstancesTest, InstancesAreStoredWithoutPasswordsWhichGoToTheSecretStore) {
    FakeObsServer locked({"s3cret"});
    registerObs();
    connect(locked.url(), "s3cret");
    bj::value expected = bj::array{bj::object{{"url", locked.url()}, {"password", nullptr}}};
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(secrets.get("obs-instances.password." + address(locked)), "s3cret");
    EXPECT_FALSE(store.get("obs-instances").value_or("").contains("s3cret"));
}

// The first stored entry holds its password in the clear. On start both instances connect, the
// password moves to the secret store, and the list is rewritten with null in its place.
TEST_F(ObsInstancesTest, StoredInstancesAreRestoredAndAPasswordInTheClearIsMovedOnce) {
    FakeObsServer locked({"s3cret"});
    store.set("obs-instances", QString::fromStdString(R"([{"url":")" + locked.url() +
                                                      R"(","password":"s3cret"},{"url":")" +
                                                      obs.url() + R"(","password":null}])"));
    registerObs();
    ASSERT_TRUE(waitForState(locked.url(), State::Connected));
    ASSERT_TRUE(waitForState(obs.url(), State::Connected));
    EXPECT_EQ(secrets.get("obs-instances.password." + address(locked)), "s3cret");
    EXPECT_EQ(stored(),
              (bj::value(bj::array{bj::object{{"url", locked.url()}, {"password", nullptr}},
                                   bj::object{{"url", obs.url()}, {"password", nullptr}}})));
}

// Each value fails a different way. There is text that is not JSON, an object instead of a list,
// an entry without a url, a url that is not a string, a password that is neither a string nor
// null, and an entry that is not an object. A package built directly on the store must then have
// no instances.
TEST_F(ObsInstancesTest, AMalformedStoredValueIsIgnored) {
    for (const char* value : {"not json", R"({"url":"ws://127.0.0.1:1"})", R"([{"password":null}])",
                              R"([{"url":4455}])", R"([{"url":"ws://x","password":5}])", "[1]"}) {
        store.set("obs-instances", value);
        ObsPackage isolated(PackageEnvironment{0, &store, nullptr, &secrets, {}}, clock.fn());
        EXPECT_TRUE(isolated.instances().all().empty()) << value;
    }
}

// A keyring that refuses the password: the instance says so, and a password the list held in
// the clear stays there rather than being lost, until the secret store takes it.
TEST_F(ObsInstancesTest, APasswordTheKeyringRefusesIsShownAsNotSavedAndStaysWhereItWas) {
    FakeObsServer locked({"s3cret"});
    // With every secret refused, the password cannot move, so the list keeps it in the clear. The
    // instance still connects with it and shows a warning.
    keyringRefuses = true;
    store.set("obs-instances",
              QString::fromStdString(R"([{"url":")" + locked.url() + R"(","password":"s3cret"}])"));
    registerObs();
    ASSERT_TRUE(waitForState(locked.url(), State::Connected));
    const QString url = QString::fromStdString(locked.url());
    EXPECT_EQ(stored(),
              (bj::value(bj::array{bj::object{{"url", locked.url()}, {"password", "s3cret"}}})));
    EXPECT_EQ(package->instances().find(url)->passwordWarning,
              "not saved: the application's own store (mode 0600) refused it");

    // Once the backend accepts secrets, adding the instance again stores the password as a secret,
    // nulls the clear-text copy and clears the warning.
    keyringRefuses = false;
    connect(locked.url(), "s3cret");
    EXPECT_EQ(stored(),
              (bj::value(bj::array{bj::object{{"url", locked.url()}, {"password", nullptr}}})));
    EXPECT_TRUE(package->instances().find(url)->passwordWarning.isEmpty());
}

// A keyring that cannot be read at start (locked, its prompt dismissed) is not "no password":
// the stored password stays, the instance says why it waits, and the next attempt reads again.
TEST_F(ObsInstancesTest, AKeyringThatCannotBeReadAtStartKeepsThePasswordUntilItAnswers) {
    FakeObsServer locked({"s3cret"});
    const QString url = address(locked);
    const QString key = "obs-instances.password." + url;
    store.set("obs-instances",
              QString::fromStdString(R"([{"url":")" + locked.url() + R"(","password":null}])"));
    store.set(key, "s3cret");
    // Only the first secret read fails, so start sees a read failure rather than an absent
    // password.
    keyringReadsToFail = 1;
    registerObs();

    // Registration alone leaves the instance Reconnecting without opening any connection, and the
    // secret is left in the store untouched.
    EXPECT_EQ(stateOf(locked.url()), State::Reconnecting);
    EXPECT_EQ(reasonOf(locked.url()), "The OBS password could not be read: the keyring is locked");
    EXPECT_EQ(package->instances().find(url)->passwordWarning,
              "could not be read: the keyring is locked");
    EXPECT_EQ(locked.connectionsAccepted(), 0) << "no attempt without the password";
    EXPECT_EQ(store.get(key), "s3cret");

    // The retry after 1000 ms reads the keyring again, succeeds and connects. The secret is kept
    // and the warning is cleared.
    EXPECT_EQ(clock.runPending(), (std::vector<int64_t>{1000}));
    ASSERT_TRUE(waitForState(locked.url(), State::Connected));
    EXPECT_TRUE(package->instances().find(url)->passwordWarning.isEmpty());
    EXPECT_EQ(store.get(key), "s3cret");
    EXPECT_EQ(stored(),
              (bj::value(bj::array{bj::object{{"url", locked.url()}, {"password", nullptr}}})));
}
