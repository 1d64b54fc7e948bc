#include "packages/vtubeStudio/vtubeStudio.h"

#include "BadNumbers.h"
#include "FakeVtubeStudio.h"
#include "LogCapture.h"
#include "ManualSchedule.h"
#include "NodeHarness.h"
#include "TestSecretBackends.h"
#include "core/graph/Project.h"
#include "core/services/KeyValueStore.h"
#include "packages/kit/SecretStore.h"

#include <QTemporaryDir>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <map>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace json = boost::json;

namespace {

using Phase = ConnectionState::Phase;

// The package on a real store and secret store, with a hand-moved clock for reconnections
// and time-outs, beside stand-in VTube Studios.
struct VtubeStudioTest : NodeHarness {
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    bool keyringRefuses = false; // set: every secret is refused
    int keyringReadsToFail = 0;  // this many reads fail before the keyring answers
    SecretStore secrets{
        std::make_unique<RefusableStoreBackend>(&store, keyringRefuses, &keyringReadsToFail),
        nullptr};
    ManualSchedule clock;
    FakeVtubeStudio vts;

    // A client that goes fails its waiting requests on the loop's next turn: that turn comes
    // here, so their frames end before the test does.
    void TearDown() override { QCoreApplication::processEvents(); }

    std::unique_ptr<VtubeStudioPackage> create() {
        PackageEnvironment environment;
        environment.store = &store;
        environment.secrets = &secrets;
        auto made = createVtubeStudioPackage(environment, clock.fn());
        return std::unique_ptr<VtubeStudioPackage>(
            static_cast<VtubeStudioPackage*>(made.release()));
    }
    VtubeStudioPackage& registered() {
        return static_cast<VtubeStudioPackage&>(use([this](Core&) {
            PackageEnvironment environment;
            environment.store = &store;
            environment.secrets = &secrets;
            return createVtubeStudioPackage(environment, clock.fn());
        }));
    }
    static const VtsClient* clientOf(const VtubeStudioPackage& p, const std::string& url) {
        for (const auto& instance : p.instances())
            if (instance.url == QString::fromStdString(url)) return instance.client.get();
        return nullptr;
    }
    static bool reaches(const VtubeStudioPackage& p, const std::string& url, Phase phase) {
        return waitFor([&] {
            const VtsClient* client = clientOf(p, url);
            return client && client->state().phase == phase;
        });
    }
    std::vector<std::string> types(const FakeVtubeStudio& server) {
        std::vector<std::string> all;
        for (const auto& r : server.requests())
            all.push_back(r.type);
        return all;
    }
    // Runs the waits of that length the clock holds, as if their time had come.
    void elapse(int64_t ms) {
        for (auto& wait : clock.waits)
            if (!wait->cancelled && wait->run && wait->delay.count() == ms)
                std::exchange(wait->run, nullptr)();
    }
};

} // namespace

TEST_F(VtubeStudioTest, TheFirstConnectionAsksForATokenAndLaterOnesReuseIt) {
    {
        auto package = create();
        package->addInstance(QString::fromStdString(vts.url()));
        ASSERT_TRUE(reaches(*package, vts.url(), Phase::Connected));
        EXPECT_EQ(types(vts),
                  (std::vector<std::string>{"APIStateRequest", "AuthenticationTokenRequest",
                                            "AuthenticationRequest"}));
        EXPECT_EQ(vts.requests()[1].data.at("pluginName"), "Lattiscope");
        EXPECT_EQ(vts.requests()[1].data.at("pluginDeveloper"), "Lattiscope Inc.");
    }
    // The token is a secret: the stored list keeps only the address.
    EXPECT_EQ(store.get("vtube-studio-instances"),
              QString(R"([{"url":"%1","password":null}])").arg(QString::fromStdString(vts.url())));
    FakeVtubeStudio restarted; // VTube Studio started again: the token it issued still holds
    restarted.acceptToken("token-1");
    store.set(
        "vtube-studio-instances",
        QString(R"([{"url":"%1","password":null}])").arg(QString::fromStdString(restarted.url())));
    ASSERT_TRUE(
        secrets.set("vtube-studio-token:" + QString::fromStdString(restarted.url()), "token-1")
            .kept);
    auto package = create();
    ASSERT_TRUE(reaches(*package, restarted.url(), Phase::Connected));
    EXPECT_EQ(types(restarted),
              (std::vector<std::string>{"APIStateRequest", "AuthenticationRequest"}));
}

TEST_F(VtubeStudioTest, ARevokedTokenIsReplacedAndATokenKeptInTheClearMovesOut) {
    QString url = QString::fromStdString(vts.url());
    store.set("vtube-studio-instances", QString(R"([{"url":"%1","password":"revoked"}])").arg(url));
    auto package = create();
    ASSERT_TRUE(reaches(*package, vts.url(), Phase::Connected));
    EXPECT_EQ(types(vts),
              (std::vector<std::string>{"APIStateRequest", "AuthenticationRequest",
                                        "AuthenticationTokenRequest", "AuthenticationRequest"}));
    EXPECT_EQ(vts.requests()[1].data.at("authenticationToken"), "revoked");
    EXPECT_EQ(secrets.get("vtube-studio-token:" + url), "token-1");
    EXPECT_FALSE(store.get("vtube-studio-instances")->contains("revoked"));
}

// A token that cannot be read is not "no token": no new one is asked for in its place, and the
// stored one is used once the keyring answers.
TEST_F(VtubeStudioTest, AKeyringThatCannotBeReadKeepsTheTokenAndIsAskedAgain) {
    vts.acceptToken("token-1");
    QString url = QString::fromStdString(vts.url());
    store.set("vtube-studio-instances", QString(R"([{"url":"%1","password":null}])").arg(url));
    ASSERT_TRUE(secrets.set("vtube-studio-token:" + url, "token-1").kept);
    keyringReadsToFail = 1;
    auto package = create();
    ASSERT_TRUE(reaches(*package, vts.url(), Phase::Reconnecting));
    EXPECT_EQ(clientOf(*package, vts.url())->state().lastError,
              "The VTube Studio token could not be read: the keyring is locked");
    EXPECT_EQ(secrets.get("vtube-studio-token:" + url), "token-1");

    elapse(1000);
    ASSERT_TRUE(reaches(*package, vts.url(), Phase::Connected));
    EXPECT_EQ(types(vts), (std::vector<std::string>{"APIStateRequest", "APIStateRequest",
                                                    "AuthenticationRequest"}));
}

TEST_F(VtubeStudioTest, APluginApiThatIsOffKeepsTheInstanceDisconnectedAndTriedAgain) {
    FakeVtubeStudio off(false);
    auto package = create();
    package->addInstance(QString::fromStdString(off.url()));
    ASSERT_TRUE(reaches(*package, off.url(), Phase::Reconnecting));
    EXPECT_EQ(describe(clientOf(*package, off.url())->state()),
              "Reconnecting (attempt 1): VTube Studio Plugin API is not enabled.");
    elapse(1000); // a close is followed by another try after the first backoff
    ASSERT_TRUE(waitFor([&] { return off.connectionsAccepted() == 2; }));
}

TEST_F(VtubeStudioTest, AfterACloseOrAnErrorItComesBack) {
    auto package = create();
    package->addInstance(QString::fromStdString(vts.url()));
    ASSERT_TRUE(reaches(*package, vts.url(), Phase::Connected));
    vts.closeAll();
    ASSERT_TRUE(reaches(*package, vts.url(), Phase::Reconnecting));
    elapse(1000);
    ASSERT_TRUE(reaches(*package, vts.url(), Phase::Connected));
    EXPECT_EQ(vts.connectionsAccepted(), 2);

    // Nothing listens there (VTube Studio restarting): a socket error, shown with its
    // reason, and tried again all the same.
    QString gone = "ws://127.0.0.1:1";
    package->addInstance(gone);
    ASSERT_TRUE(reaches(*package, gone.toStdString(), Phase::Reconnecting));
    const VtsClient* failed = clientOf(*package, gone.toStdString());
    EXPECT_TRUE(describe(failed->state()).startsWith("Reconnecting (attempt 1): "))
        << describe(failed->state()).toStdString();
    elapse(1000);
    ASSERT_TRUE(waitFor([&] { return failed->state().attempt == 2; }))
        << "a refused retry schedules the next one";
    EXPECT_EQ(clock.delays().back(), 2000) << "with a longer wait";
    package->removeInstance(gone);

    package->removeInstance(QString::fromStdString(vts.url()));
    vts.closeAll();
    clock.runPending();
    EXPECT_EQ(vts.connectionsAccepted(), 2);
    EXPECT_FALSE(store.get("vtube-studio-instances")->contains(QString::fromStdString(vts.url())));
}

// The user must find VTube Studio's pop-up and press Allow: the token request waits for them,
// and no second pop-up comes while the first is up.
TEST_F(VtubeStudioTest, AskingForATokenWaitsForTheUserWithOnePopUp) {
    vts.ignore("AuthenticationTokenRequest"); // the pop-up is up, nobody answered yet
    auto package = create();
    package->addInstance(QString::fromStdString(vts.url()));
    ASSERT_TRUE(waitFor([&] { return types(vts).size() == 2; }));
    EXPECT_EQ(types(vts),
              (std::vector<std::string>{"APIStateRequest", "AuthenticationTokenRequest"}));
    elapse(10000); // a request's time limit passes
    elapse(1000);  // and a reconnection's wait
    QCoreApplication::processEvents();
    EXPECT_EQ(types(vts).size(), 2u) << "no second pop-up";
    EXPECT_EQ(vts.connectionsAccepted(), 1);
    EXPECT_EQ(clientOf(*package, vts.url())->state().phase, Phase::Connecting);
    // The request still waiting for the user fails as the client goes, on the loop's next
    // turn, as it does in the program.
    package.reset();
    QCoreApplication::processEvents();
}

// Deny on VTube Studio's pop-up needs the user: no new pop-up every few seconds, the instance
// says why until they connect again.
TEST_F(VtubeStudioTest, ADeniedPluginIsNotAskedAgainUntilTheUserConnects) {
    vts.refuse("AuthenticationTokenRequest", 50, "User has denied API access for your plugin.");
    auto package = create();
    package->addInstance(QString::fromStdString(vts.url()));
    ASSERT_TRUE(reaches(*package, vts.url(), Phase::Failed));
    const VtsClient* client = clientOf(*package, vts.url());
    EXPECT_EQ(client->state().lastError,
              "The plugin was denied in VTube Studio: allow it by connecting again");
    EXPECT_EQ(clock.runPending(), std::vector<int64_t>{}) << "no retry waits";
    QCoreApplication::processEvents();
    EXPECT_EQ(vts.connectionsAccepted(), 1) << "asked again";

    package->addInstance(QString::fromStdString(vts.url())); // the user connects again
    ASSERT_TRUE(waitFor([&] { return vts.connectionsAccepted() == 2; }));
    ASSERT_TRUE(reaches(*package, vts.url(), Phase::Failed)) << "denied once more";
}

TEST_F(VtubeStudioTest, AddingAnAddressTwiceKeepsOneConnection) {
    auto package = create();
    QString url = QString::fromStdString(vts.url());
    package->addInstance(url);
    package->addInstance(url);
    ASSERT_TRUE(reaches(*package, vts.url(), Phase::Connected));
    EXPECT_EQ(package->instances().size(), 1u);
}

namespace {

struct VtubeStudioNodesTest : VtubeStudioTest {
    VtubeStudioPackage& vtsPackage = registered();

    std::map<std::string, int64_t> resources; // the project's resource item of each server

    // Connects an instance and names it in a project resource (the first is the default).
    void connect(const FakeVtubeStudio& server) {
        vtsPackage.addInstance(QString::fromStdString(server.url()));
        ASSERT_TRUE(reaches(vtsPackage, server.url(), Phase::Connected));
        auto type = vtsPackage.resources().front();
        ResourceItem& item = core.project().createResource(type, "VTube Studio");
        item.sourceId = QString::fromStdString(server.url());
        core.project().resourceChanged(*type);
        resources[server.url()] = item.id;
    }
    void choose(Node* node, const FakeVtubeStudio& server) {
        node->setProperty("instance", Value(resources.at(server.url())));
    }
};

} // namespace

TEST_F(VtubeStudioNodesTest, EachNodeAsksForWhatItNeedsAndSetsItsOutputs) {
    vts.answer("AvailableModelsRequest",
               {{"numberOfModels", 1},
                {"availableModels", json::array{json::object{{"modelLoaded", true},
                                                             {"modelName", "Hiyori"},
                                                             {"modelID", "abc"},
                                                             {"vtsModelName", "Hiyori.vtube.json"},
                                                             {"vtsModelIconName", "icon.png"}}}}});
    vts.answer("ModelLoadRequest", {{"modelID", "abc"}});
    vts.answer(
        "ExpressionStateRequest",
        {{"expressions", json::array{json::object{
                             {"name", "Smile"}, {"file", "smile.exp3.json"}, {"active", true}}}}});
    vts.answer("ExpressionActivationRequest", {});
    vts.answer("HotkeysInCurrentModelRequest",
               {{"availableHotkeys", json::array{json::object{{"name", "Wave"},
                                                              {"type", "TriggerAnimation"},
                                                              {"description", "waves"},
                                                              {"file", "wave.motion3.json"},
                                                              {"hotkeyID", "h1"}}}}});
    vts.answer("HotkeyTriggerRequest", {{"hotkeyID", "h1"}});
    connect(vts);

    struct Case {
        const char* node;
        std::vector<std::pair<QString, Value>> inputs;
        const char* request;
        json::object sent;
        QString output;
        std::function<void(const Value&)> check;
    };
    auto first = [](const Value& list) { return *list.toList()->items().front().ifRecord(); };
    const Case cases[] = {
        {"Available Models",
         {},
         "AvailableModelsRequest",
         {},
         "models",
         [&](const Value& v) {
             EXPECT_EQ(*first(v).find("modelName"), Value(QString("Hiyori")));
             EXPECT_EQ(*first(v).find("modelLoaded"), Value(true));
         }},
        {"Load Model",
         {{"model", QString("abc")}},
         "ModelLoadRequest",
         {{"modelID", "abc"}},
         {},
         {}},
        {"Expression State",
         {},
         "ExpressionStateRequest",
         {{"details", false}},
         "expressions",
         [&](const Value& v) {
             EXPECT_EQ(*first(v).find("file"), Value(QString("smile.exp3.json")));
             EXPECT_EQ(*first(v).find("active"), Value(true));
         }},
        {"Toggle Expression",
         {{"file", QString("smile.exp3.json")}, {"active", false}},
         "ExpressionActivationRequest",
         {{"expressionFile", "smile.exp3.json"}, {"active", false}},
         {},
         {}},
        {"Get Hotkey List",
         {},
         "HotkeysInCurrentModelRequest",
         {},
         "",
         [&](const Value& v) {
             EXPECT_EQ(*first(v).find("id"), Value(QString("h1"))); // from hotkeyID
             EXPECT_EQ(*first(v).find("name"), Value(QString("Wave")));
         }},
        {"Execute Hotkey",
         {{"id", QString("Wave")}},
         "HotkeyTriggerRequest",
         {{"hotkeyID", "Wave"}},
         {},
         {}},
    };
    for (const auto& c : cases) {
        Node* node = add(c.node);
        choose(node, vts);
        for (const auto& [input, value] : c.inputs)
            set(node, input, value);
        size_t before = vts.requests().size();
        std::vector<QString> outputs;
        if (c.check) outputs.push_back(c.output);
        auto seen = run(node, outputs);
        ASSERT_EQ(seen.size(), outputs.size() + 1) << c.node << " did not finish";
        auto requests = vts.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.node;
        EXPECT_EQ(requests.back().type, c.request) << c.node;
        EXPECT_EQ(requests.back().data, c.sent) << c.node;
        if (c.check) c.check(seen.front());
        graph.deleteNode(node->id());
    }
}

TEST_F(VtubeStudioNodesTest, FailuresSayWhatWentWrong) {
    connect(vts);
    vts.refuse("HotkeyTriggerRequest", 202, "Hotkey not found.");
    vts.ignore("ModelLoadRequest");
    FakeVtubeStudio second;
    second.answer("HotkeyTriggerRequest", {{"hotkeyID", "h2"}});
    connect(second);

    Node* hotkey = add("Execute Hotkey");
    choose(hotkey, vts);
    QStringList log = captureLog([&] { EXPECT_TRUE(run(hotkey, {}).empty()); });
    EXPECT_TRUE(log.contains("VTube Studio refused the request (error 202): Hotkey not found."))
        << log.join("\n").toStdString();
    Node* other = add("Execute Hotkey");
    choose(other, second); // the other instance knows it
    EXPECT_FALSE(run(other, {}).empty());

    Node* load = add("Load Model");
    choose(load, vts);
    Node* event = add("On Test");
    link(event, "exec", load, "exec");
    log = captureLog([&] {
        test.emitEvent("test", int64_t(0));
        ASSERT_TRUE(waitFor([&] { return vts.requests().back().type == "ModelLoadRequest"; }));
        elapse(10000); // VTube Studio never answers
        ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    });
    graph.deleteNode(event->id());
    EXPECT_TRUE(log.contains("VTube Studio did not answer ModelLoadRequest within 10 s"))
        << log.join("\n").toStdString();

    // Answers for every request sent so far, the late one among them, find nobody waiting
    // and are dropped; the next request gets its own answer.
    for (size_t id = 0; id < vts.requests().size(); ++id)
        vts.sendRaw(json::serialize(json::object{{"apiName", "VTubeStudioPublicAPI"},
                                                 {"requestID", std::to_string(id)},
                                                 {"messageType", "HotkeyTriggerResponse"},
                                                 {"data", {{"hotkeyID", "late"}}}}));
    vts.refuse("HotkeyTriggerRequest", 202, "Hotkey not found, again.");
    log = captureLog([&] { EXPECT_TRUE(run(hotkey, {}).empty()); });
    EXPECT_TRUE(
        log.contains("VTube Studio refused the request (error 202): Hotkey not found, again."))
        << log.join("\n").toStdString();
    EXPECT_TRUE(clientOf(vtsPackage, vts.url())->isConnected());

    Node* orphan = add("Execute Hotkey");
    orphan->setProperty("instance", Value(int64_t(999))); // a resource item that is not there
    log = captureLog([&] { EXPECT_TRUE(run(orphan, {}).empty()); });
    EXPECT_TRUE(log.contains("No VTube Studio instance available!"))
        << log.join("\n").toStdString();
}

// A keyring that refuses tokens: the token an earlier version kept in the clear stays in the
// list rather than being lost, and the new token the plugin was given is shown as not saved.
TEST_F(VtubeStudioTest, ATokenTheKeyringRefusesStaysWhereItWasAndIsShownAsNotSaved) {
    QString url = QString::fromStdString(vts.url());
    keyringRefuses = true;
    store.set("vtube-studio-instances", QString(R"([{"url":"%1","password":"revoked"}])").arg(url));
    auto package = create();
    ASSERT_TRUE(reaches(*package, vts.url(), Phase::Connected));
    EXPECT_TRUE(store.get("vtube-studio-instances")->contains("revoked"));
    EXPECT_EQ(package->instances().front().tokenNotSaved,
              "not saved: the application's own store (mode 0600) refused it");
}

// A name VTube Studio does not know is said in plain words; without a name its error stays.
TEST_F(VtubeStudioNodesTest, ANameVTubeStudioDoesNotKnowIsSaidPlainly) {
    connect(vts);
    vts.refuse("HotkeyTriggerRequest", 202, "Hotkey not found.");
    vts.refuse("ModelLoadRequest", 152, "Model not found.");
    vts.refuse("ExpressionActivationRequest", 651, "Expression not found.");
    struct Case {
        const char* node;
        const char* input;
        const char* name;
        const char* error;
    } cases[] = {
        {"Execute Hotkey", "id", "Wave", R"(VTube Studio's current model has no hotkey "Wave")"},
        {"Load Model", "model", "abc123", R"(VTube Studio has no model "abc123")"},
        {"Toggle Expression", "file", "smile.exp3.json",
         R"(VTube Studio's current model has no expression "smile.exp3.json")"},
        {"Execute Hotkey", "id", "",
         "VTube Studio refused the request (error 202): Hotkey not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        Node* node = add(c.node);
        choose(node, vts);
        set(node, c.input, QString(c.name));
        QStringList log = captureLog([&] { EXPECT_TRUE(run(node, {}).empty()); });
        EXPECT_TRUE(log.contains(c.error)) << log.join("\n").toStdString();
        graph.deleteNode(node->id());
    }
}

// An error id that is no whole number, or none an Int holds, fails the run as an unknown error
// instead of ending the program.
TEST_F(VtubeStudioNodesTest, AnErrorIdThatIsNoWholeNumberFailsOnlyTheRun) {
    connect(vts);
    Node* hotkey = add("Execute Hotkey");
    choose(hotkey, vts);
    const std::map<std::string, std::string> shown{{"-1", "-1"}, {"0.5", "0"}, {"-0.5", "0"}};
    for (const std::string& bad : badNumbers()) {
        json::value errorId = json::parse(bad);
        if (errorId.is_double() && !std::isfinite(errorId.get_double()))
            continue; // read as infinity: the stand-in could not write it back as JSON
        vts.refuse("HotkeyTriggerRequest", errorId, "Refused.");
        QStringList log = captureLog([&] { EXPECT_TRUE(run(hotkey, {}).empty()) << bad; });
        auto id = shown.find(bad);
        QString expected = QString("VTube Studio refused the request (error %1): Refused.")
                               .arg(id == shown.end() ? "-1" : id->second.c_str());
        EXPECT_TRUE(log.contains(expected)) << bad << ": " << log.join("\n").toStdString();
    }
}
