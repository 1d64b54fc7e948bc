// The GoXLR package against a stand-in daemon on 127.0.0.1.

#include "BadNumbers.h"
#include "GoXlrFixture.h"
#include "LogCapture.h"

#include <boost/json/parse.hpp>
#include <map>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace bj = boost::json;
using Phase = ConnectionState::Phase;

namespace {

// The serial the daemon reports; the tests expect mixerId() to equal it after connecting.
const QString kSerial = FakeGoXlrDaemon::kSerial;

// A patch after each case: its event shows that everything sent before it was handled.
const std::string kSentinel =
    R"([{"op": "replace", "path": "/mixers/S210700000AAA/button_down/Sentinel", "value": true}])";

// Owns one daemon for the whole test and wires each of four event nodes to two Record nodes, so
// one firing appends its first output and then its second to rec.seen.
struct GoXlrEvents : GoXlrFixture {
    FakeGoXlrDaemon daemon;

    GoXlrEvents() {
        registerGoXlr();
        // Every event node records its two outputs when it fires.
        for (auto [node, first, second] : {std::tuple{"Level Change", "channel", "value"},
                                           {"Button State", "buttonName", "state"},
                                           {"Dial State", "dial", "amount"},
                                           {"Channel Mute State", "channel", "state"}}) {
            Node* event = add(node);
            Node* a = add("Record");
            Node* b = add("Record");
            // The exec chain runs a before b, which keeps each firing's pair in order: first
            // output, then second.
            link(event, "exec", a, "exec");
            link(a, "exec", b, "exec");
            link(event, first, a, "value");
            link(event, second, b, "value");
        }
    }
    // What the event nodes recorded for the patch.
    std::vector<Value> eventsOf(const std::string& operations) {
        // Cleared so only this patch and its sentinel are recorded.
        rec.seen.clear();
        daemon.sendPatch(operations);
        // Patches are handled in order, so once the sentinel's pair ("Sentinel", true) is
        // recorded, the patch sent before it has been handled too.
        daemon.sendPatch(kSentinel);
        // Also waits for liveContexts() to reach zero, so no run started by the patch is still
        // adding records.
        bool handled = waitFor([&] {
            return rec.seen.size() >= 2 && rec.seen.back() == Value(true) &&
                   rec.seen[rec.seen.size() - 2] == Value(QString("Sentinel")) &&
                   ExecutionContext::liveContexts() == 0;
        });
        EXPECT_TRUE(handled);
        // On timeout the EXPECT above has already failed; an empty result keeps the comparison
        // from reading the sentinel's entries.
        if (!handled) return {};
        // Drops the sentinel's two entries. Example: a Mic volume of 127.6 records {"Mic", 128,
        // "Sentinel", true}, and this returns {"Mic", 128}.
        return std::vector<Value>(rec.seen.begin(), rec.seen.end() - 2);
    }
};

// The value is spliced in as raw JSON text, so a string value must carry its own quotes, as
// "\"MutedToX\"" does.
std::string replace(const std::string& path, const std::string& value) {
    return R"({"op": "replace", "path": "/mixers/S210700000AAA/)" + path + R"(", "value": )" +
           value + "}";
}

} // namespace

TEST_F(GoXlrEvents, PatchesOfEachFamilyStartTheirEventNodes) {
    connectTo(daemon);
    // Each case is a whole patch and the values recorded, in pairs. 127.6 is expected as 128 and
    // -0.5 as 0. MutedToX and MutedToAll both give true. The escaped segment A~1B~0 reads as
    // "A/B~" under JSON Pointer escaping. A remove first fires nothing, even for the later
    // replace. A move keeps only what came before it.
    struct Case {
        const char* what;
        std::string operations;
        std::vector<Value> recorded;
    } cases[] = {
        {"a volume, rounded",
         "[" + replace("levels/volumes/Mic", "127.6") + "]",
         {QString("Mic"), int64_t(128)}},
        {"a button", "[" + replace("button_down/Bleep", "true") + "]", {QString("Bleep"), true}},
        {"an effect dial",
         "[" + replace("effects/current/reverb/amount", "40") + "]",
         {QString("reverb"), int64_t(40)}},
        {"a fader muted",
         "[" + replace("fader_status/A/mute_state", "\"MutedToX\"") + "]",
         {QString("A"), true}},
        {"a fader muted to all",
         "[" + replace("fader_status/B/mute_state", "\"MutedToAll\"") + "]",
         {QString("B"), true}},
        {"a fader unmuted",
         "[" + replace("fader_status/C/mute_state", "\"Unmuted\"") + "]",
         {QString("C"), false}},
        {"add counts like replace, in order",
         R"([{"op": "add", "path": "/mixers/S210700000AAA/levels/volumes/Game", "value": 3},)" +
             replace("levels/volumes/Chat", "-0.5") + "]",
         {QString("Game"), int64_t(3), QString("Chat"), int64_t(0)}},
        {"escaped segments",
         "[" + replace("button_down/A~1B~0", "false") + "]",
         {QString("A/B~"), false}},
        {"a remove first stops the walk",
         R"([{"op": "remove", "path": "/mixers/S210700000AAA/levels/volumes/Mic"},)" +
             replace("levels/volumes/Music", "1") + "]",
         {}},
        {"a move stops the walk after what came before",
         "[" + replace("levels/volumes/Mic", "5") +
             R"(, {"op": "move", "from": "/a", "path": "/b"},)" +
             replace("levels/volumes/Music", "1") + "]",
         {QString("Mic"), int64_t(5)}},
        // Fields sharing a family with the events but meaning something else fire nothing.
        {"a reverb's decay", "[" + replace("effects/current/reverb/decay", "300") + "]", {}},
        {"a fader's channel", "[" + replace("fader_status/A/channel", "\"Music\"") + "]", {}},
        {"the bleep level", "[" + replace("levels/bleep", "-20") + "]", {}},
        {"a mute state the daemon never sends",
         "[" + replace("fader_status/A/mute_state", "\"Sideways\"") + "]",
         {}},
        {"another family", "[" + replace("profile_name", "\"Stream\"") + "]", {}},
        {"a whole mixer plugged in", R"([{"op": "add", "path": "/mixers/S2", "value": {}}])", {}},
    };
    // Each case goes through eventsOf on its own, so each gets its own sentinel; SCOPED_TRACE
    // names the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(eventsOf(c.operations), c.recorded);
    }
}

TEST_F(GoXlrEvents, AMalformedMessageIsDroppedWithALogLineAndTheConnectionStays) {
    connectTo(daemon);
    // Each entry must produce exactly one drop line. The last two are statuses whose mixer has no
    // volumes, or a volume that is not a number.
    const char* malformed[] = {
        "not json",
        R"({"data": "Ok"})",                                                  // no id
        R"({"id": 1, "data": {"Teleport": 1}})",                              // an unknown answer
        R"({"id": 1, "data": {"Patch": [{"op": "replace", "path": "/a"}]}})", // no value
        R"({"id": 1, "data": {"Patch": [{"op": "jump", "path": "/a"}]}})",
        R"({"id": 1, "data": {"Status": {"mixers": {"S1": {"levels": {}}}}}})",
        R"({"id": 1, "data": {"Status": {"mixers": {"S1": {"levels": {"volumes": {"Mic": "x"}}}}}}})",
    };
    // The valid patch sent after the bad messages shows the connection still handles messages in
    // order after dropping them.
    QStringList log = captureLog([&] {
        for (const char* text : malformed)
            daemon.sendRaw(text);
        EXPECT_EQ(eventsOf("[" + replace("levels/volumes/Mic", "9") + "]"),
                  (std::vector<Value>{QString("Mic"), int64_t(9)}));
    });
    // One drop line per malformed message: seven in all.
    EXPECT_EQ(log.filter("A message from the GoXLR daemon was dropped").size(),
              qsizetype(std::size(malformed)));
    // The malformed statuses name mixer S1, yet the mixer in use stays the daemon's serial.
    EXPECT_EQ(package->client().mixerId(), kSerial) << "a malformed status changes nothing";
    EXPECT_EQ(phase(), Phase::Connected);
}

TEST(GoXlrMessages, AStatusNamesTheFirstMixerAndAnswersAreRecognised) {
    // The status lists S2 before S1 and expects S2, so the first mixer in document order is
    // chosen, not the first after sorting. The last id is the largest unsigned 64-bit value and
    // must still parse.
    struct Case {
        const char* text;
        DaemonMessage::Kind kind;
        std::optional<QString> mixerId;
    } cases[] = {
        {R"({"id": 0, "data": "Ok"})", DaemonMessage::Kind::Ok, std::nullopt},
        {R"({"id": 0, "data": {"Error": "no"}})", DaemonMessage::Kind::Error, std::nullopt},
        {R"({"id": 0, "data": {"Status": {"mixers": {}}}})", DaemonMessage::Kind::Status,
         std::nullopt},
        {R"({"id": 0, "data": {"Status": {"mixers": {"S2": {"levels": {"volumes": {}}},
                                                     "S1": {"levels": {"volumes": {}}}}}}})",
         DaemonMessage::Kind::Status, QString("S2")},
        {R"({"id": 18446744073709551615, "data": {"Patch": []}})", DaemonMessage::Kind::Patch,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Returns either a DaemonMessage or a QString with the reason; the ASSERT prints that
        // reason when parsing fails.
        auto read = readDaemonMessage(c.text);
        ASSERT_TRUE(std::holds_alternative<DaemonMessage>(read))
            << std::get<QString>(read).toStdString();
        EXPECT_EQ(std::get<DaemonMessage>(read).kind, c.kind);
        EXPECT_EQ(std::get<DaemonMessage>(read).mixerId, c.mixerId);
    }
}

TEST(GoXlrMessages, PatchesTellWhichMixerIsPluggedIn) {
    const std::optional<QString> none;
    const std::optional<QString> s1 = QString("S1");
    // Removing a mixer other than the one in use keeps it. A remove and an add in one patch end on
    // the added mixer. Replacing /mixers takes a key from the new value, or none when it is empty.
    // Paths outside /mixers keep the mixer from before.
    struct Case {
        const char* why;
        std::optional<QString> before;
        const char* operations;
        std::optional<QString> after;
    } cases[] = {
        {"plugged in after the status", none,
         R"([{"op": "add", "path": "/mixers/S1", "value": {}}])", s1},
        {"a change of a mixer not yet known", none,
         R"([{"op": "replace", "path": "/mixers/S1/levels/volumes/Mic", "value": 3}])", s1},
        {"a second mixer leaves the first in use", s1,
         R"([{"op": "add", "path": "/mixers/S2", "value": {}}])", s1},
        {"unplugged", s1, R"([{"op": "remove", "path": "/mixers/S1"}])", none},
        {"another one unplugged", s1, R"([{"op": "remove", "path": "/mixers/S2"}])", s1},
        {"unplugged and another plugged in", s1,
         R"([{"op": "remove", "path": "/mixers/S1"}, {"op": "add", "path": "/mixers/S2", "value": {}}])",
         QString("S2")},
        {"all mixers replaced", s1,
         R"([{"op": "replace", "path": "/mixers", "value": {"S3": {}}}])", QString("S3")},
        {"all mixers gone", s1, R"([{"op": "replace", "path": "/mixers", "value": {}}])", none},
        {"other parts of the status", none,
         R"([{"op": "replace", "path": "/config/daemon_version", "value": "2"}])", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The operations are parsed up front, because mixerAfterPatch takes a parsed array rather
        // than text.
        EXPECT_EQ(mixerAfterPatch(c.before, bj::parse(c.operations).as_array()), c.after);
    }
}

namespace {

// Registers the package only; each test creates and connects its own daemon.
struct GoXlrCommands : GoXlrFixture {
    GoXlrCommands() { registerGoXlr(); }

    // Runs the node with the inputs and returns the request the daemon then received.
    bj::value commandSentBy(FakeGoXlrDaemon& daemon, const QString& schema,
                            const std::vector<std::pair<QString, Value>>& inputs) {
        Node* node = add(schema);
        for (const auto& [pin, value] : inputs)
            set(node, pin, value);
        // The request count is taken before the run, so exactly one new request is expected.
        size_t before = daemon.requests().size();
        outputAfter({node});
        // The node is removed after its run, so each call leaves the graph as it found it.
        graph.deleteNode(node->id());
        bool received = waitFor([&] { return daemon.requests().size() == before + 1; });
        EXPECT_TRUE(received);
        // On timeout it returns a null JSON value, so the caller's EXPECT_EQ fails instead of
        // reading past the list.
        return received ? daemon.requests().back() : bj::value();
    }
};

// An enum value with no payload, as enum pins such as Slider and micType take.
Value variant(const char* name) {
    return Value(EnumValue{name, std::nullopt});
}

} // namespace

TEST_F(GoXlrCommands, EachNodeSendsItsCommandForTheMixerInUse) {
    FakeGoXlrDaemon daemon;
    connectTo(daemon);
    // A mute state of true is expected as "MutedToX" and false as "Unmuted"; each command is
    // wrapped with the mixer's serial.
    struct Case {
        const char* node;
        std::vector<std::pair<QString, Value>> inputs;
        const char* command;
    } cases[] = {
        {"Mute Slider",
         {{"Slider", variant("B")}, {"muteState", true}},
         R"({"SetFaderMuteState": ["B", "MutedToX"]})"},
        {"Mute Slider",
         {{"Slider", variant("D")}, {"muteState", false}},
         R"({"SetFaderMuteState": ["D", "Unmuted"]})"},
        {"Set Microphone Type",
         {{"micType", variant("Condenser")}},
         R"({"SetMicrophoneType": "Condenser"})"},
        {"Set Reverb Amount", {{"amount", int64_t(40)}}, R"({"SetReverbAmount": 40})"},
        {"Set Echo Amount", {{"amount", int64_t(10)}}, R"({"SetEchoAmount": 10})"},
        {"Set Pitch Amount", {{"amount", int64_t(-3)}}, R"({"SetPitchAmount": -3})"},
        {"Set Gender Amount", {{"amount", int64_t(-5)}}, R"({"SetGenderAmount": -5})"},
        {"Set FX State", {{"state", true}}, R"({"SetFXEnabled": true})"},
        {"Set FX Preset",
         {{"preset", variant("Preset2")}},
         R"({"SetActiveEffectPreset": "Preset2"})"},
        {"Set Route State",
         {{"input", variant("Music")}, {"output", variant("Headphones")}, {"state", false}},
         R"({"SetRouter": ["Music", "Headphones", false]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // Example: Set Reverb Amount with 40 must send {"Command": [serial, {"SetReverbAmount":
        // 40}]}.
        bj::value expected =
            bj::parse(std::string(R"({"Command": ["S210700000AAA", )") + c.command + "]}");
        EXPECT_EQ(commandSentBy(daemon, c.node, c.inputs), expected);
    }
}

TEST_F(GoXlrCommands, AMixerPluggedInAfterConnectingIsLearnedFromThePatch) {
    // The status this daemon answers names no mixer, so the package connects without a serial.
    FakeGoXlrDaemon daemon(FakeGoXlrDaemon::StatusAnswer::NoMixer);
    package->setUrl(QString::fromStdString(daemon.url()));
    // The one request so far is GetStatus, sent on connecting.
    ASSERT_TRUE(waitFor([&] { return daemon.requests().size() == 1; })) << "GetStatus";
    ASSERT_TRUE(waitForPhase(Phase::Connected));
    Node* node = add("Set FX State");
    // recordOf(true) follows the command node, so it records only if the chain went on past it.
    QStringList log = captureLog([&] { outputAfter({node, recordOf(true)}); });
    EXPECT_TRUE(rec.seen.empty()) << "the chain ends at the failing node";
    EXPECT_EQ(log.filter("No GoXLR mixer is plugged in").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(daemon.requests().size(), 1u) << "nothing goes out without a serial";
    graph.deleteNode(node->id());

    // The daemon sends a patch that adds the mixer, and the package learns the serial from it.
    daemon.plugInMixer();
    ASSERT_TRUE(waitFor([&] { return package->client().mixerId() == kSerial; }));
    EXPECT_EQ(commandSentBy(daemon, "Set FX State", {{"state", false}}),
              bj::parse(R"({"Command": ["S210700000AAA", {"SetFXEnabled": false}]})"));
}

TEST_F(GoXlrCommands, ACommandTheDaemonRefusesOrNeverAnswersFailsTheRun) {
    FakeGoXlrDaemon daemon;
    connectTo(daemon);
    // Requests are counted across cases: GetStatus is the first, so the refused command is the
    // second, the unanswered one the third and the dropped one the fourth. The first case's amount
    // of 140 is refused by the daemon with its error text.
    struct Case {
        const char* why;
        std::vector<std::pair<QString, Value>> inputs;
        std::function<void()> meanwhile;
        const char* said;
    } cases[] = {
        {"refused",
         {{"amount", int64_t(140)}},
         [] {},
         "The GoXLR daemon refused the command: Value must be a percentage"},
        {"no answer in time",
         {{"amount", int64_t(40)}},
         [&] {
             // With answers stopped, the command's timer is the only pending wait; runPending
             // fires it and reports its 5000 ms delay.
             daemon.stopAnswering();
             ASSERT_TRUE(waitFor([&] { return daemon.requests().size() == 3; }));
             EXPECT_EQ(clock.runPending(), (std::vector<int64_t>{5000}));
         },
         "The GoXLR daemon did not answer SetReverbAmount within 5 s"},
        {"connection dropped",
         {{"amount", int64_t(40)}},
         [&] {
             ASSERT_TRUE(waitFor([&] { return daemon.requests().size() == 4; }));
             // Closing while the command waits ends that command with the closed-connection error.
             daemon.closeAll(1001, "daemon stopping");
         },
         "The GoXLR connection closed before the daemon answered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Node* node = add("Set Reverb Amount");
        for (const auto& [pin, value] : c.inputs)
            set(node, pin, value);
        Node* event = add("On Test");
        Node* after = recordOf(true);
        link(event, "exec", node, "exec");
        link(node, "exec", after, "exec");
        rec.seen.clear();
        QStringList log = captureLog([&] {
            // Starts the run; meanwhile then acts while the command awaits its answer.
            test.emitEvent("test", int64_t(0));
            c.meanwhile();
            // Waits until every run has ended, whether it failed or not.
            ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
        });
        EXPECT_TRUE(rec.seen.empty()) << "the chain ends at the failing node";
        EXPECT_EQ(log.filter(c.said).size(), 1) << log.join('\n').toStdString();
        // All three nodes are deleted, so the next case's On Test fires only its own chain.
        for (Node* n : {node, event, after})
            graph.deleteNode(n->id());
    }
}

// An answer that comes after its command failed, comes twice, or names no command of ours is
// dropped: it neither ends the connection nor answers a later command.
TEST_F(GoXlrCommands, AnswersNobodyWaitsForAreDroppedAndLaterCommandsGetTheirOwn) {
    FakeGoXlrDaemon daemon;
    connectTo(daemon);
    // Spawns a detached coroutine that awaits the command and stores "answered" or the error
    // message; ended refers to locals of the test, which wait for it to be set.
    auto command = [&](bool state, std::optional<QString>& ended) {
        spawnDetached(
            [](GoXlrClient& client, bool state, std::optional<QString>& ended) -> Task<void> {
                try {
                    co_await client.command("SetFXEnabled", state);
                    ended = "answered";
                } catch (const Error& e) {
                    ended = e.message();
                }
            }(package->client(), state, ended));
    };
    daemon.stopAnswering();
    std::optional<QString> first, second;
    // Ids count from 0 with GetStatus, so this command has id 1.
    command(true, first); // id 1: GetStatus was 0
    ASSERT_TRUE(waitFor([&] { return daemon.requests().size() == 2; }));
    // Fires the 5 s timeout, failing the first command.
    EXPECT_EQ(clock.runPending(), (std::vector<int64_t>{5000}));
    ASSERT_TRUE(waitFor([&] { return first.has_value(); }));
    EXPECT_EQ(*first, "The GoXLR daemon did not answer SetFXEnabled within 5 s");

    LogCapture log;
    // Two answers for id 1, an Error for id 1 and id 77, which was never sent: four answers with
    // no waiter, so four log lines.
    for (const char* stray :
         {R"({"id": 1, "data": "Ok"})", R"({"id": 1, "data": "Ok"})",
          R"({"id": 1, "data": {"Error": "late"}})", R"({"id": 77, "data": "Ok"})"})
        daemon.sendRaw(stray);
    daemon.resumeAnswering();
    // Its answer comes after the strays on the same socket, so it can only succeed if none of them
    // was taken as its answer.
    command(false, second); // id 2, answered after the strays on the same socket
    ASSERT_TRUE(waitFor([&] { return second.has_value(); }));
    EXPECT_EQ(*second, "answered");
    EXPECT_EQ(log.matching("nothing waits for it").size(), 4u) << log.all().toStdString();
    EXPECT_EQ(phase(), Phase::Connected);
}

TEST_F(GoXlrCommands, ACommandWhileNotConnectedFailsTheRun) {
    Node* node = add("Set FX State");
    Node* after = recordOf(int64_t(1));
    QStringList log = captureLog([&] { outputAfter({node, after}); });
    EXPECT_TRUE(rec.seen.empty()) << "the chain ends at the failing node";
    EXPECT_TRUE(log.filter("GoXLR is not connected").size() == 1) << log.join('\n').toStdString();
}

TEST_F(GoXlrCommands, AClosedDaemonCountsAsDisconnectedAndIsTriedAgainWhileAnAddressIsSet) {
    FakeGoXlrDaemon daemon;
    connectTo(daemon);
    // The address is stored as a JSON string, quotes included.
    EXPECT_EQ(store.get("GoXLR_WS"), "\"" + QString::fromStdString(daemon.url()) + "\"");

    // Closing from the daemon's side moves to Reconnecting with an error, not to Disconnected.
    daemon.closeAll(1001, "daemon stopping");
    ASSERT_TRUE(waitForPhase(Phase::Reconnecting));
    EXPECT_FALSE(package->client().status().state().lastError.isEmpty());
    // While reconnecting, a command fails as not connected.
    QStringList log = captureLog([&] { outputAfter({add("Set FX State")}); });
    EXPECT_EQ(log.filter("GoXLR is not connected").size(), 1);

    // One retry is pending, after 1000 ms; running it reconnects at once.
    EXPECT_EQ(clock.runPending(), (std::vector<int64_t>{1000}));
    ASSERT_TRUE(waitForPhase(Phase::Connected));
    // Two accepted connections: the first and the retry.
    EXPECT_EQ(daemon.connectionsAccepted(), 2);
    ASSERT_TRUE(waitFor([&] { return daemon.requests().size() == 2; }));
    EXPECT_EQ(daemon.requests()[1], bj::value("GetStatus")) << "asked again on reconnecting";

    package->setUrl(std::nullopt);
    // Clearing the address moves to Disconnected at once, without waiting.
    EXPECT_EQ(phase(), Phase::Disconnected);
    EXPECT_EQ(store.get("GoXLR_WS"), std::nullopt) << "a cleared address is removed";
    daemon.closeAll(1001, "gone");
    // With no address set, a close schedules no retry.
    EXPECT_EQ(clock.pending(), 0u) << "no address, no retry";
}

TEST_F(GoXlrCommands, AnAddressWhereNoDaemonAnswersIsTriedAgainAndOneThatIsNoAddressIsNot) {
    QString refused;
    {
        FakeGoXlrDaemon gone;
        refused = QString::fromStdString(gone.url());
    }
    struct Case {
        QString address;
        Phase phase;
        // A refused address retries with delays of 1000 then 2000 ms; text that is not an address,
        // or one with an http scheme, fails with no timer.
        std::vector<int64_t> delaysMs; // of the attempts after running the first wait
    } cases[] = {
        {refused, Phase::Reconnecting, {1000, 2000}},
        {"not an address", Phase::Failed, {}},
        {"http://127.0.0.1:14564/api/websocket", Phase::Failed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // Cleared so delays() lists only this case's waits.
        clock.waits.clear();
        package->setUrl(c.address);
        ASSERT_TRUE(waitFor([&] {
            return phase() == c.phase && !package->client().status().state().lastError.isEmpty();
        }));
        if (c.delaysMs.empty()) {
            EXPECT_EQ(clock.pending(), 0u);
            continue;
        }
        // Running the first wait makes another attempt, which fails and schedules one more wait.
        clock.runPending();
        ASSERT_TRUE(waitFor([&] { return clock.pending() == 1; }));
        EXPECT_EQ(clock.delays(), c.delaysMs);
    }
    package->setUrl(std::nullopt);
    EXPECT_EQ(clock.pending(), 0u);
}

// A stored address connects when the package is created; "42" is JSON but not a string, so it is
// ignored and the package stays Disconnected.
TEST_F(GoXlrFixture, AStoredAddressConnectsAtOnceAndAMalformedOneIsIgnored) {
    FakeGoXlrDaemon daemon;
    struct Case {
        QString stored;
        Phase phase;
    } cases[] = {
        {"\"" + QString::fromStdString(daemon.url()) + "\"", Phase::Connected},
        {"42", Phase::Disconnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        store.set("GoXLR_WS", c.stored);
        PackageEnvironment environment;
        environment.store = &store;
        // Each case builds a fresh package that reads the store as it starts.
        auto owned = createGoXlrPackage(environment, clock.fn());
        // The static_cast relies on createGoXlrPackage returning a GoXlrPackage.
        auto* goxlr = static_cast<GoXlrPackage*>(owned.get());
        if (c.phase == Phase::Connected) {
            // Only the connected case waits, until the serial arrives from the status.
            EXPECT_TRUE(waitFor([&] { return goxlr->client().mixerId() == kSerial; }));
        }
        EXPECT_EQ(goxlr->client().status().state().phase, c.phase);
    }
}

// A level or dial amount no Int holds raises no event; a fraction is rounded; nothing a daemon
// sends ends the program.
TEST_F(GoXlrEvents, BadNumbersInAPatchRaiseNothingOrAWholeNumber) {
    connectTo(daemon);
    // The only bad numbers expected to fire, with their values: 0.5 gives 1, -1 gives -1 and -0.5
    // gives 0.
    const std::map<std::string, int64_t> rounded{{"0.5", 1}, {"-1", -1}, {"-0.5", 0}};
    for (const std::string& bad : badNumbers()) {
        // The volume and the dial share one patch and one bad number, so both events fire or
        // neither does.
        std::vector<Value> seen = eventsOf("[" + replace("levels/volumes/Mic", bad) + "," +
                                           replace("effects/current/Reverb/amount", bad) + "]");
        auto whole = rounded.find(bad);
        // Any other bad number must fire nothing, and the connection must go on handling patches.
        if (whole == rounded.end()) {
            EXPECT_TRUE(seen.empty()) << bad;
            continue;
        }
        EXPECT_EQ(seen, (std::vector<Value>{QString("Mic"), whole->second, QString("Reverb"),
                                            whole->second}))
            << bad;
    }
}
