// The OBS package against Debian's OBS Studio, run headless: request nodes whose effect is
// checked through OBS's own answers, the events they cause, the password handshake, and a
// frozen, killed and restarted OBS. One OBS serves every test; each test uses names of its own.

#include "RealObsFixture.h"
#include "packages/kit/ConnectionBounds.h"

#include <QElapsedTimer>
#include <boost/json/serialize.hpp>
#include <cmath>

using namespace lattiscope;
using namespace lattiscope::testing;
using namespace std::chrono_literals;
namespace bj = boost::json;

namespace {

// Kind given to every text input made here; the Input Created event case spells the same kind out
// and expects it echoed back.
const QString kTextKind = "text_ft2_source_v2";
// Used wherever a request acts on audio (volume, balance, mute and their events); it is always
// created with empty settings.
const QString kMediaKind = "ffmpeg_source"; // an input with audio that needs no device

// Every text input from sceneWithText stores this font, so the settings test can tell whether Set
// Input Settings kept "font" or replaced it.
const bj::object kFont{{"face", "DejaVu Sans"}, {"style", "Book"}, {"size", 96}, {"flags", 0}};

// Fixture adding helpers that set up and read OBS directly with ask, not through the nodes under
// test, so each node's effect is checked against OBS's own answer.
struct RealObsTest : RealObsFixture {
    // A scene with a text input in it; the input's scene item id.
    int64_t sceneWithText(const QString& scene, const QString& input) {
        // The scene must exist before CreateInput, which places the new input in it; the answer to
        // CreateScene is ignored.
        ask("CreateScene", {{"sceneName", scene.toStdString()}});
        bj::object made =
            ask("CreateInput", {{"sceneName", scene.toStdString()},
                                {"inputName", input.toStdString()},
                                {"inputKind", kTextKind.toStdString()},
                                {"inputSettings", {{"text", "Live"}, {"font", kFont}}}});
        // -1 marks an answer without sceneItemId, such as a failed CreateInput, where at() would
        // otherwise throw.
        return made.contains("sceneItemId") ? made.at("sceneItemId").to_number<int64_t>() : -1;
    }
    bj::object inputSettings(const QString& input) {
        bj::object answer = ask("GetInputSettings", {{"inputName", input.toStdString()}});
        // An answer without inputSettings gives an empty object, so callers can test for keys
        // without a throw.
        return answer.contains("inputSettings") ? answer.at("inputSettings").as_object()
                                                : bj::object{};
    }
};

} // namespace

// Each case makes a text input with text and font, sets only "text" to "Soon", and reads the
// settings back: overlay left at the node's default keeps the font (merged); overlay false drops
// it (replaced).
TEST_F(RealObsTest, SetInputSettingsKeepsWhatItIsNotGivenUnlessOverlayIsUnticked) {
    struct Case {
        const char* input;
        std::optional<bool> overlay; // none: as a new node has it
        // Whether "font" from kFont is expected in the settings read back after the set.
        bool fontKept;
    } cases[] = {
        {"Kept Font", std::nullopt, true},
        {"Reset Font", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Scene and input are named after the case, since the one OBS is shared with every other
        // test.
        sceneWithText(QString("Settings ") + c.input, c.input);
        std::vector<std::pair<QString, Value>> inputs{
            {"inputName", QString(c.input)}, {"inputSettings", jsonMap({{"text", "Soon"}})}};
        // The overlay input is added only when the case gives one, so the first case exercises the
        // node's own default rather than an explicit true.
        if (c.overlay) inputs.push_back({"overlay", *c.overlay});
        NodeRun set = call("Set Input Settings", inputs);
        ASSERT_TRUE(set.ran) << set.log.toStdString();
        NodeRun got =
            call("Get Input Settings", {{"inputName", QString(c.input)}}, {"inputSettings"});
        ASSERT_TRUE(got.ran) << got.log.toStdString();
        // The settings come back as a JSON value; at() throws on a missing "text", which gtest
        // reports as a failure.
        bj::value settings = plain(got.outputs[0]);
        EXPECT_EQ(settings.at("text"), "Soon");
        EXPECT_EQ(settings.as_object().contains("font"), c.fontKept) << bj::serialize(settings);
    }
}

// Makes inputs and scene items through nodes with sceneItemEnabled left out or false, then asks
// OBS directly whether each new item is enabled.
TEST_F(RealObsTest, NewInputsAndSceneItemsAreVisibleUnlessUnticked) {
    // "Visible" receives the new inputs and "Visible Too" receives further items of those same
    // inputs.
    ask("CreateScene", {{"sceneName", "Visible"}});
    ask("CreateScene", {{"sceneName", "Visible Too"}});
    struct Case {
        const char* node;
        std::vector<std::pair<QString, Value>> inputs;
        bool enabled;
    } cases[] = {
        {"Create Input",
         {{"sceneName", QString("Visible")},
          {"inputName", QString("Shown Text")},
          {"inputKind", kTextKind}},
         true},
        {"Create Input",
         {{"sceneName", QString("Visible")},
          {"inputName", QString("Hidden Text")},
          {"inputKind", kTextKind},
          {"sceneItemEnabled", false}},
         false},
        {"Create Scene Item",
         {{"sceneName", QString("Visible Too")}, {"sourceName", QString("Shown Text")}},
         true},
        {"Create Scene Item",
         {{"sceneName", QString("Visible Too")},
          {"sourceName", QString("Hidden Text")},
          {"sceneItemEnabled", false}},
         false},
    };
    // Cases run in order: both Create Scene Item cases place inputs ("Shown Text", "Hidden Text")
    // that the two Create Input cases made just before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        NodeRun made = call(c.node, c.inputs, {"sceneItemId"});
        ASSERT_TRUE(made.ran) << made.log.toStdString();
        // Every case puts sceneName first in its inputs, so the scene is read from inputs[0]; OBS
        // needs both the scene and the item id to answer.
        bj::object answer = ask("GetSceneItemEnabled",
                                {{"sceneName", c.inputs[0].second.toStringValue().toStdString()},
                                 {"sceneItemId", made.outputs[0].toInt()}});
        // operator[] yields null for a missing field, so an answer without sceneItemEnabled fails
        // the comparison rather than throwing.
        EXPECT_EQ(answer["sceneItemEnabled"], c.enabled);
    }
}

// The filter is created with opacity 0.5 and then given only gamma 0.25; finding both in the
// read-back settings shows the set node merged rather than replaced.
TEST_F(RealObsTest, FilterSettingsAreMergedIntoWhatTheFilterHas) {
    sceneWithText("Filtered", "Filtered Text");
    NodeRun made = call("Create Source Filter", {{"sourceName", QString("Filtered Text")},
                                                 {"filterName", QString("Tint")},
                                                 {"filterKind", QString("color_filter_v2")},
                                                 {"filterSettings", jsonMap({{"opacity", 0.5}})}});
    ASSERT_TRUE(made.ran) << made.log.toStdString();
    NodeRun set =
        call("Set Source Filter Settings", {{"sourceName", QString("Filtered Text")},
                                            {"filterName", QString("Tint")},
                                            {"filterSettings", jsonMap({{"gamma", 0.25}})}});
    ASSERT_TRUE(set.ran) << set.log.toStdString();
    NodeRun got = call("Get Source Filter",
                       {{"sourceName", QString("Filtered Text")}, {"filterName", QString("Tint")}},
                       {"filter"});
    ASSERT_TRUE(got.ran) << got.log.toStdString();
    const Option<Value> filter = got.outputs[0].toOption(); // held: the record lives in it
    ASSERT_TRUE(filter.isSome());
    // The filter record may lack filterSettings, so the pointer is asserted before the two reads
    // below.
    const Value* settings = filter.unwrap().toRecord().find("filterSettings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(plain(*settings).at("opacity"), 0.5);
    EXPECT_EQ(plain(*settings).at("gamma"), 0.25);
}

// Sets the override to "Fade", then to an empty name, both with duration 0, and reads the name
// back after each; the empty name clears the override, read back as "".
TEST_F(RealObsTest, ATransitionOverrideIsSetByNameAndClearedByNothing) {
    ask("CreateScene", {{"sceneName", "Overridden"}});
    struct Case {
        QString name;
        int64_t duration;
        QString nameAfter;
    } cases[] = {
        {"Fade", 0, "Fade"},
        {"", 0, ""},
    };
    // Order matters: the second case clears what the first set, so it checks clearing only because
    // "Fade" was set before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        NodeRun set = call("Set Scene Transition Override", {{"sceneName", QString("Overridden")},
                                                             {"transitionName", c.name},
                                                             {"transitionDuration", c.duration}});
        ASSERT_TRUE(set.ran) << set.log.toStdString();
        NodeRun got = call("Get Scene Transition Override", {{"sceneName", QString("Overridden")}},
                           {"transitionName"});
        ASSERT_TRUE(got.ran) << got.log.toStdString();
        EXPECT_EQ(got.outputs[0].toStringValue(), c.nameAfter);
    }
}

// With no destination scene given, the copy lands in "Doubled" itself under a new item id, leaving
// two items of the one source.
TEST_F(RealObsTest, DuplicatingAnItemWithoutADestinationCopiesItIntoItsOwnScene) {
    int64_t original = sceneWithText("Doubled", "Doubled Text");
    NodeRun copy =
        call("Duplicate Scene Item", {{"sceneName", QString("Doubled")}, {"sceneItemId", original}},
             {"sceneItemId"});
    ASSERT_TRUE(copy.ran) << copy.log.toStdString();
    EXPECT_NE(copy.outputs[0].toInt(), original);
    bj::object items = ask("GetSceneItemList", {{"sceneName", "Doubled"}});
    // Exactly two: the item sceneWithText made plus the copy, because the scene is new to this
    // test.
    ASSERT_EQ(items["sceneItems"].as_array().size(), 2u);
    for (const bj::value& item : items["sceneItems"].as_array())
        EXPECT_EQ(item.at("sourceName"), "Doubled Text");
}

// Sets frame rate and then output size, and after each compares OBS's whole video settings with
// the snapshot taken before, updated by only the keys changed so far.
TEST_F(RealObsTest, SetVideoSettingsChangesOnlyWhatItIsGiven) {
    bj::object before = ask("GetVideoSettings");
    struct Case {
        std::vector<std::pair<QString, Value>> inputs;
        bj::object changed;
    } cases[] = {
        {{{"fpsNumerator", int64_t(30)}, {"fpsDenominator", int64_t(1)}},
         {{"fpsNumerator", 30}, {"fpsDenominator", 1}}},
        {{{"outputWidth", int64_t(640)}, {"outputHeight", int64_t(360)}},
         {{"outputWidth", 640}, {"outputHeight", 360}}},
    };
    // expected accumulates over the cases: after the second it holds fps 30/1 as well as 640x360,
    // so both changes must persist and every other key must still match the snapshot.
    bj::object expected = before;
    for (const auto& c : cases) {
        // These settings belong to the shared OBS and are not restored, so tests that run later in
        // this process see 30/1 fps and a 640x360 output.
        NodeRun set = call("Set Video Settings", c.inputs);
        ASSERT_TRUE(set.ran) << set.log.toStdString();
        for (const auto& [key, value] : c.changed)
            expected[key] = value;
        EXPECT_EQ(ask("GetVideoSettings"), expected);
    }
}

// Sets volume as a multiplier, then in dB, then the balance, and reads each back through the Get
// node within 1e-4, including the form that was not set.
TEST_F(RealObsTest, VolumeAndBalanceAreReadBackWithTheirFractions) {
    ask("CreateScene", {{"sceneName", "Audio"}});
    ask("CreateInput", {{"sceneName", "Audio"},
                        {"inputName", "Audio Media"},
                        {"inputKind", kMediaKind.toStdString()},
                        {"inputSettings", bj::object{}}});
    // One Value holding the input name is passed to every set and get call below.
    const Value input = QString("Audio Media");
    struct Case {
        const char* set;
        const char* setInput;
        double value;
        const char* get;
        std::vector<QString> outputs;
        std::vector<double> readBack;
    } cases[] = {
        {"Set Input Volume (mul)",
         "inputVolumeMul",
         0.25,
         "Get Input Volume",
         {"inputVolumeMul", "inputVolumeDb"},
         {0.25, 20 * std::log10(0.25)}},
        {"Set Input Volume (dB)",
         "inputVolumeDb",
         -6.5,
         "Get Input Volume",
         {"inputVolumeMul", "inputVolumeDb"},
         {std::pow(10, -6.5 / 20), -6.5}},
        {"Set Input Audio Balance",
         "inputAudioBalance",
         0.3,
         "Get Input Audio Balance",
         {"inputAudioBalance"},
         {0.3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        NodeRun set = call(c.set, {{"inputName", input}, {c.setInput, c.value}});
        ASSERT_TRUE(set.ran) << set.log.toStdString();
        NodeRun got = call(c.get, {{"inputName", input}}, c.outputs);
        ASSERT_TRUE(got.ran) << got.log.toStdString();
        // readBack[i] pairs with outputs[i]: multiplier 0.25 reads back as 20·log10(0.25) ≈ -12.04
        // dB, and -6.5 dB reads back as a multiplier of 10^(-6.5/20) ≈ 0.4732.
        for (size_t i = 0; i < c.readBack.size(); ++i)
            EXPECT_NEAR(got.outputs[i].toFloat(), c.readBack[i], 1e-4)
                << c.outputs[i].toStdString();
    }
}

// For each case an event node is added, its named outputs are recorded, the request goes straight
// to OBS, and the first recorded values must equal the expected ones.
TEST_F(RealObsTest, EventNodesFireForWhatRequestsChange) {
    // The text input, the media input and the filter on the text input are what the volume, mute
    // and filter cases act on.
    sceneWithText("Events", "Events Text");
    ask("CreateInput", {{"sceneName", "Events"},
                        {"inputName", "Events Media"},
                        {"inputKind", kMediaKind.toStdString()},
                        {"inputSettings", bj::object{}}});
    ask("CreateSourceFilter", {{"sourceName", "Events Text"},
                               {"filterName", "Events Tint"},
                               {"filterKind", "color_filter_v2"}});
    struct Case {
        const char* request;
        bj::object data;
        const char* node;
        std::vector<QString> outputs;
        std::vector<Value> seen;
    } cases[] = {
        {"CreateScene",
         {{"sceneName", "Events New"}},
         "Scene Created",
         {"sceneName", "isGroup"},
         {QString("Events New"), false}},
        {"SetCurrentProgramScene",
         {{"sceneName", "Events New"}},
         "Current Program Scene Changed",
         {"sceneName"},
         {QString("Events New")}},
        {"CreateInput",
         {{"sceneName", "Events New"},
          {"inputName", "Events Made"},
          {"inputKind", "text_ft2_source_v2"}},
         "Input Created",
         {"inputName", "inputKind"},
         {QString("Events Made"), QString("text_ft2_source_v2")}},
        {"SetInputName",
         {{"inputName", "Events Made"}, {"newInputName", "Events Renamed"}},
         "Input Name Changed",
         {"oldInputName", "inputName"},
         {QString("Events Made"), QString("Events Renamed")}},
        {"SetInputVolume",
         {{"inputName", "Events Media"}, {"inputVolumeMul", 0.5}},
         "Input Volume Changed",
         {"inputName", "inputVolumeMul"},
         {QString("Events Media"), 0.5}},
        {"SetInputMute",
         {{"inputName", "Events Media"}, {"inputMuted", true}},
         "Input Mute State Changed",
         {"inputMuted"},
         {true}},
        {"SetSourceFilterEnabled",
         {{"sourceName", "Events Text"}, {"filterName", "Events Tint"}, {"filterEnabled", false}},
         "Source Filter Enable State Changed",
         {"filterName", "filterEnabled"},
         {QString("Events Tint"), false}},
        {"SetStudioModeEnabled",
         {{"studioModeEnabled", true}},
         "Studio Mode State Changed",
         {"studioModeEnabled"},
         {true}},
        {"SetStudioModeEnabled",
         {{"studioModeEnabled", false}},
         "Studio Mode State Changed",
         {"studioModeEnabled"},
         {false}},
        {"RemoveScene",
         {{"sceneName", "Events New"}},
         "Scene Removed",
         {"sceneName"},
         {QString("Events New")}},
    };
    // Cases build on each other: the program scene, new input and rename use the scene and input
    // made by earlier cases; studio mode is switched on then off; the new scene is removed last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        Node* event = add(c.node);
        std::vector<Node*> made{event};
        // made starts with the event node and is handed to recordAfter; every node in it is
        // deleted at the end of the case.
        recordAfter(event, c.outputs, &made);
        // Cleared just before the request, so values from earlier cases and earlier events do not
        // count.
        rec.seen.clear();
        ask(c.request, c.data);
        // Waits only until enough values arrived, e.g. two for Scene Created (sceneName, isGroup);
        // any later firing is ignored because only the first c.seen.size() values are compared.
        ASSERT_TRUE(waitFor([&] { return rec.seen.size() >= c.seen.size(); }));
        EXPECT_EQ(std::vector<Value>(rec.seen.begin(), rec.seen.begin() + long(c.seen.size())),
                  c.seen);
        // Deleting this case's nodes leaves the next case a graph with only its own event and
        // record nodes.
        for (Node* n : made)
            graph.deleteNode(n->id());
    }
}

// Name fields offer what this OBS has, a scene made after a list was shown is offered next
// time, and a name OBS does not have fails in plain words.
TEST_F(RealObsTest, NameFieldsOfferWhatOBSHasAndAnUnknownNameIsSaidPlainly) {
    // The scene, text input and filter named below must be among the names offered.
    sceneWithText("Choices Scene", "Choices Text");
    ask("CreateSourceFilter", {{"sourceName", "Choices Text"},
                               {"filterName", "Choices Tint"},
                               {"filterKind", "color_filter_v2"}});
    // Adds a node of the schema, fills the inputs the list depends on, requests suggestions for
    // one input, waits for the answer, deletes the node and returns the names, or an empty list if
    // none came.
    auto offered = [&](const QString& schema, const QString& input,
                       const std::vector<std::pair<QString, Value>>& others = {}) {
        Node* node = add(schema);
        for (const auto& [other, value] : others)
            set(node, other, value);
        // Shared with the callback by copy, so a late answer that arrives after a timed-out wait
        // still writes to live storage.
        auto names = std::make_shared<std::optional<QStringList>>();
        pinAs<DataInput>(node->input(input))->fetchSuggestions()([names](QStringList given) {
            *names = std::move(given);
        });
        // EXPECT rather than ASSERT, so a missing answer records a failure and still lets the node
        // be deleted.
        EXPECT_TRUE(waitFor([&] { return names->has_value(); }));
        graph.deleteNode(node->id());
        return names->value_or(QStringList());
    };
    struct Case {
        const char* node;
        const char* input;
        std::vector<std::pair<QString, Value>> others;
        // Names that must appear; the list may hold more, because the shared OBS also has what
        // other tests made.
        QStringList among;
    } cases[] = {
        {"Set Current Program Scene", "sceneName", {}, {"Choices Scene"}},
        {"Toggle Input Mute", "inputName", {}, {"Choices Text"}},
        {"Create Scene Item", "sourceName", {}, {"Choices Scene", "Choices Text"}},
        {"Set Source Filter Enabled",
         "filterName",
         {{"sourceName", QString("Choices Text")}},
         {"Choices Tint"}},
        {"Get Scene Item Id",
         "sourceName",
         {{"sceneName", QString("Choices Scene")}},
         {"Choices Text"}},
        {"Set Current Scene Transition", "transitionName", {}, {"Fade", "Cut"}},
    };
    // others fill the inputs a list is narrowed by: filter names come from the given source and
    // item source names from the given scene, while Create Scene Item offers scenes and inputs
    // alike.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.node) + "." + c.input);
        QStringList names = offered(c.node, c.input, c.others);
        for (const QString& name : c.among)
            EXPECT_TRUE(names.contains(name)) << names.join(", ").toStdString();
    }

    // The scene is made after lists were fetched; waitFor retries offered, adding and deleting a
    // node each time, until the new name is listed.
    ask("CreateScene", {{"sceneName", "Choices Later"}});
    EXPECT_TRUE(waitFor([&] {
        return offered("Set Current Program Scene", "sceneName").contains("Choices Later");
    })) << "OBS's SceneCreated did not refresh the kept list";

    // Names OBS does not have; each run must fail and log the exact wording, with the name quoted
    // and, for a filter, its source too.
    struct Refused {
        const char* node;
        std::vector<std::pair<QString, Value>> inputs;
        const char* error;
    } refused[] = {
        {"Set Current Program Scene",
         {{"sceneName", QString("Scne")}},
         R"(OBS has no scene "Scne")"},
        {"Toggle Input Mute",
         {{"inputName", QString("No Such Mic")}},
         R"(OBS has no input "No Such Mic")"},
        {"Get Source Active",
         {{"sourceName", QString("No Such Source")}},
         R"(OBS has no source "No Such Source")"},
        {"Set Source Filter Enabled",
         {{"sourceName", QString("Choices Text")},
          {"filterName", QString("No Such Filter")},
          {"filterEnabled", true}},
         R"(OBS has no filter "No Such Filter" on source "Choices Text")"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.node);
        NodeRun run = call(r.node, r.inputs);
        EXPECT_FALSE(run.ran);
        EXPECT_TRUE(run.log.contains(r.error)) << run.log.toStdString();
    }
}

// Three instances reach the same OBS port under different paths: the right password connects, a
// wrong one is refused, and none at all is reported as asked for.
TEST_F(RealObsTest, OnlyTheRightPasswordIsLetIn) {
    struct Case {
        const char* address; // another spelling of the same OBS, so each is its own instance
        std::optional<QString> password;
        std::optional<QString> refusal; // none: let in
    } cases[] = {
        {"127.0.0.1:%1/", obs().password(), std::nullopt},
        {"127.0.0.1:%1/wrong", QString("not the password"), QString("refused the password")},
        {"127.0.0.1:%1/none", std::nullopt, QString("asks for a password")},
    };
    for (const auto& c : cases) {
        QString address = "ws://" + QString(c.address).arg(QUrl(obs().url()).port());
        SCOPED_TRACE(address.toStdString());
        package->instances().add(address, c.password);
        if (!c.refusal) {
            EXPECT_TRUE(waitForState(address.toStdString(), Phase::Connected));
            continue;
        }
        // Waits on the reason text rather than a phase, then checks the instance did not end up
        // connected anyway.
        ASSERT_TRUE(waitFor([&] { return reasonOf(address.toStdString()).contains(*c.refusal); }))
            << reasonOf(address.toStdString()).toStdString();
        EXPECT_NE(stateOf(address.toStdString()), Phase::Connected);
    }
}

// Short bounds, so a frozen OBS is found out in seconds; loose enough for a loaded machine.
const ConnectionBounds kBounds{3000ms, 300ms, 2000ms, 2000ms, {200ms, 2, 1000ms, std::nullopt}};

// Its own ObsInstances with the short kBounds connects to the fixture's OBS; for a frozen and then
// a killed OBS it measures the time until Reconnecting and until connected again, printing both.
TEST_F(RealObsTest, AFrozenKilledOrRestartedObsIsLostInBoundedTimeAndRejoinedByItself) {
    ObsInstances instances{{&store, nullptr, timerSchedule(), kBounds}};
    instances.add(obs().url(), obs().password());
    auto state = [&] { return instances.find(obs().url())->status.state(); };
    auto getVersion = [&]() -> std::variant<ObsResponse, QString> {
        std::shared_ptr<ObsClient> session = instances.find(obs().url())->client;
        // No client, or one not yet identified, counts as a failure and is returned as text, the
        // same alternative a failed request gives.
        if (!session || !session->isIdentified()) return QString("no session");
        return finish(session->request("GetVersion"));
    };
    // Needs both the Connected phase within 30 s and an answered GetVersion, so a phase reported
    // before requests work does not pass.
    auto connected = [&] {
        return waitFor([&] { return state().phase == Phase::Connected; }, 30000) &&
               std::holds_alternative<ObsResponse>(getVersion());
    };
    ASSERT_TRUE(connected());

    struct Case {
        const char* fault;
        std::function<void()> cause, mend;
        const char* reason; // what the state says once the loss is found
    } cases[] = {
        {"frozen", [&] { obs().freeze(); }, [&] { obs().thaw(); }, "stopped answering"},
        {"killed", [&] { obs().kill(); }, [&] { ASSERT_TRUE(obs().start()); }, ""},
    };
    // The killed case starts only after the frozen case was thawed and connected() succeeded
    // again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        QElapsedTimer clock;
        clock.start();
        c.cause();
        // A request under way fails rather than waits for an OBS that will not answer.
        EXPECT_TRUE(std::holds_alternative<QString>(getVersion()));
        // Up to 15 s for the loss to be found and reconnecting to begin.
        ASSERT_TRUE(waitFor([&] { return state().phase == Phase::Reconnecting; }, 15000));
        std::cout << "[ info     ] " << c.fault << " OBS found lost after " << clock.elapsed()
                  << " ms: " << state().lastError.toStdString() << "\n";
        // The killed case's reason is "", which every text contains, so only the frozen case
        // checks the wording.
        EXPECT_TRUE(state().lastError.contains(c.reason)) << state().lastError.toStdString();
        // mend thaws or restarts OBS, and the clock restarts so the second print measures only the
        // rejoin.
        c.mend();
        clock.restart();
        EXPECT_TRUE(connected()) << state().lastError.toStdString();
        std::cout << "[ info     ] " << c.fault << " OBS rejoined after " << clock.elapsed()
                  << " ms\n";
    }
}
