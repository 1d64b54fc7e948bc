// Every OBS request and event node against a stand-in OBS on 127.0.0.1.

#include "ObsFixture.h"
#include "core/values/JsonValueType.h"

#include <QSet>
#include <boost/json/parse.hpp>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace bj = boost::json;
using T = ObsPinType;

namespace {

// Every request type OBS WebSocket 5 knows.
const QSet<QString> kObsRequestTypes = [] {
    // Filled once by an immediately called lambda. The set is used only to check that each request
    // node's derived request type is one OBS knows.
    QSet<QString> types;
    for (const char* type : {"GetVersion",
                             "GetStats",
                             "BroadcastCustomEvent",
                             "CallVendorRequest",
                             "GetHotkeyList",
                             "TriggerHotkeyByName",
                             "TriggerHotkeyByKeySequence",
                             "Sleep",
                             "GetPersistentData",
                             "SetPersistentData",
                             "GetSceneCollectionList",
                             "SetCurrentSceneCollection",
                             "CreateSceneCollection",
                             "GetProfileList",
                             "SetCurrentProfile",
                             "CreateProfile",
                             "RemoveProfile",
                             "GetProfileParameter",
                             "SetProfileParameter",
                             "GetVideoSettings",
                             "SetVideoSettings",
                             "GetStreamServiceSettings",
                             "SetStreamServiceSettings",
                             "GetRecordDirectory",
                             "SetRecordDirectory",
                             "GetSourceActive",
                             "GetSourceScreenshot",
                             "SaveSourceScreenshot",
                             "GetSceneList",
                             "GetGroupList",
                             "GetCurrentProgramScene",
                             "SetCurrentProgramScene",
                             "GetCurrentPreviewScene",
                             "SetCurrentPreviewScene",
                             "CreateScene",
                             "RemoveScene",
                             "SetSceneName",
                             "GetSceneSceneTransitionOverride",
                             "SetSceneSceneTransitionOverride",
                             "GetInputList",
                             "GetInputKindList",
                             "GetSpecialInputs",
                             "CreateInput",
                             "RemoveInput",
                             "SetInputName",
                             "GetInputDefaultSettings",
                             "GetInputSettings",
                             "SetInputSettings",
                             "GetInputMute",
                             "SetInputMute",
                             "ToggleInputMute",
                             "GetInputVolume",
                             "SetInputVolume",
                             "GetInputAudioBalance",
                             "SetInputAudioBalance",
                             "GetInputAudioSyncOffset",
                             "SetInputAudioSyncOffset",
                             "GetInputAudioMonitorType",
                             "SetInputAudioMonitorType",
                             "GetInputAudioTracks",
                             "SetInputAudioTracks",
                             "GetInputPropertiesListPropertyItems",
                             "PressInputPropertiesButton",
                             "GetTransitionKindList",
                             "GetSceneTransitionList",
                             "GetCurrentSceneTransition",
                             "SetCurrentSceneTransition",
                             "SetCurrentSceneTransitionDuration",
                             "SetCurrentSceneTransitionSettings",
                             "GetCurrentSceneTransitionCursor",
                             "TriggerStudioModeTransition",
                             "SetTBarPosition",
                             "GetSourceFilterKindList",
                             "GetSourceFilterList",
                             "GetSourceFilterDefaultSettings",
                             "CreateSourceFilter",
                             "RemoveSourceFilter",
                             "SetSourceFilterName",
                             "GetSourceFilter",
                             "SetSourceFilterIndex",
                             "SetSourceFilterSettings",
                             "SetSourceFilterEnabled",
                             "GetSceneItemList",
                             "GetGroupSceneItemList",
                             "GetSceneItemId",
                             "GetSceneItemSource",
                             "CreateSceneItem",
                             "RemoveSceneItem",
                             "DuplicateSceneItem",
                             "GetSceneItemTransform",
                             "SetSceneItemTransform",
                             "GetSceneItemEnabled",
                             "SetSceneItemEnabled",
                             "GetSceneItemLocked",
                             "SetSceneItemLocked",
                             "GetSceneItemIndex",
                             "SetSceneItemIndex",
                             "GetSceneItemBlendMode",
                             "SetSceneItemBlendMode",
                             "GetVirtualCamStatus",
                             "ToggleVirtualCam",
                             "StartVirtualCam",
                             "StopVirtualCam",
                             "GetReplayBufferStatus",
                             "ToggleReplayBuffer",
                             "StartReplayBuffer",
                             "StopReplayBuffer",
                             "SaveReplayBuffer",
                             "GetLastReplayBufferReplay",
                             "GetOutputList",
                             "GetOutputStatus",
                             "ToggleOutput",
                             "StartOutput",
                             "StopOutput",
                             "GetOutputSettings",
                             "SetOutputSettings",
                             "GetStreamStatus",
                             "ToggleStream",
                             "StartStream",
                             "StopStream",
                             "SendStreamCaption",
                             "GetRecordStatus",
                             "ToggleRecord",
                             "StartRecord",
                             "StopRecord",
                             "ToggleRecordPause",
                             "PauseRecord",
                             "ResumeRecord",
                             "SplitRecordFile",
                             "CreateRecordChapter",
                             "GetMediaInputStatus",
                             "SetMediaInputCursor",
                             "OffsetMediaInputCursor",
                             "TriggerMediaInputAction",
                             "GetStudioModeEnabled",
                             "SetStudioModeEnabled",
                             "OpenInputPropertiesDialog",
                             "OpenInputFiltersDialog",
                             "OpenInputInteractDialog",
                             "GetMonitorList",
                             "OpenVideoMixProjector",
                             "OpenSourceProjector",
                             "GetCanvasList"})
        types.insert(type);
    return types;
}();

// The nodes whose request type is not their name without blanks; project files name the nodes,
// OBS knows the types.
const QHash<QString, QString> kRenamedRequests{
    {"Get OBS Version", "GetVersion"},
    {"Get OBS Stats", "GetStats"},
    {"Get Hotkey list", "GetHotkeyList"},
    {"Get Profile list", "GetProfileList"},
    {"Get input Properties List Property Items", "GetInputPropertiesListPropertyItems"},
    {"Get Scene Transition Override", "GetSceneSceneTransitionOverride"},
    {"Set Scene Transition Override", "SetSceneSceneTransitionOverride"},
    {"Set Input Volume (dB)", "SetInputVolume"},
    {"Set Input Volume (mul)", "SetInputVolume"},
    {"Set Source Filter Name", "SetSourceFilterIndex"},
    {"Toggle Output", "GetStreamStatus"},
    {"Create Chapter Marker", "CreateRecordChapter"},
    {"Toggle Record Paused", "ToggleRecordPause"},
    {"Open Input Properties Dialogue", "OpenInputPropertiesDialog"},
    {"Open Input Filters Dialogue", "OpenInputFiltersDialog"},
    {"Open Input Interact Dialogue", "OpenInputInteractDialog"},
};

// What an input of each shape is given, and what OBS must receive for it.
std::pair<Value, bj::value> inputSample(ObsPinType type, const QString& id) {
    // The default case covers string-like pins, and its text depends on the pin id. For example,
    // id sceneName gives "text-sceneName" both as the value set and as the string expected, so two
    // inputs of one node never carry the same text. The other cases check conversions: a JsonMap
    // goes out as an object, the enum variant "Monitor Only" as its OBS constant, and
    // Some("Intro") as the plain string.
    switch (type) {
    case T::Int:
        return {int64_t(7), 7};
    case T::Float:
        return {0.5, 0.5};
    case T::Bool:
        return {true, true};
    case T::JsonMap: {
        MapRef map = MapValue::create();
        map->set("shift", json::boolean(true));
        return {map, bj::object{{"shift", true}}};
    }
    case T::MonitorType:
        return {EnumValue{"Monitor Only", std::nullopt}, "OBS_MONITORING_TYPE_MONITOR_ONLY"};
    case T::OptionalString:
        return {Value(Some(Value(QString("Intro")))), "Intro"};
    default:
        return {QString("text-" + id), bj::string(("text-" + id).toStdString())};
    }
}

// A missing field gives a reference to a static empty Value after the failed EXPECT, so the
// caller's checks can go on without dereferencing null.
const Value& field(const Value& record, const char* id) {
    const Value* value = record.toRecord().find(id);
    static const Value absent;
    EXPECT_TRUE(value) << id;
    return value ? *value : absent;
}

// Expects a one-element list. An empty list gives the static empty Value instead of an
// out-of-range access.
const Value& first(const Value& list) {
    static const Value absent;
    EXPECT_EQ(list.toList()->size(), 1u);
    return list.toList()->size() ? list.toList()->at(0) : absent;
}

// A scene item transform as OBS sends it. expectTransform checks how the nodes read its numeric
// alignments, its bounds type string and its numbers.
const char* kTransform = R"({"alignment":5,"boundsAlignment":10,"boundsHeight":0.0,
    "boundsType":"OBS_BOUNDS_STRETCH","boundsWidth":1.0,"cropBottom":0,"cropLeft":2,
    "cropRight":0,"cropTop":0,"cropToBounds":false,"height":540.0,"positionX":12.5,
    "positionY":40.0,"rotation":0.0,"scaleX":0.5,"scaleY":0.5,"sourceHeight":1080.0,
    "sourceWidth":1920.0,"width":960.0})";

// The numeric alignments must read as named variants, 5 as Top Left and 10 as Bottom Right.
// boundsType keeps OBS's own string as its variant, and integer fields such as cropLeft 2 read as
// floats.
void expectTransform(const Value& transform) {
    EXPECT_EQ(field(transform, "alignment").toEnum().variant, "Top Left");
    EXPECT_EQ(field(transform, "boundsAlignment").toEnum().variant, "Bottom Right");
    EXPECT_EQ(field(transform, "boundsType").toEnum().variant, "OBS_BOUNDS_STRETCH");
    EXPECT_EQ(field(transform, "positionX").toFloat(), 12.5);
    EXPECT_EQ(field(transform, "cropLeft").toFloat(), 2);
}

// What OBS answers for an output of each shape, and what the output must then hold.
struct OutputSample {
    // The value put into OBS's answer or event for the pin.
    bj::value obs;
    // Runs on the value the pin holds afterwards.
    std::function<void(const Value&)> check;
};

// Each case pairs a sample with a conversion check. Int 41.6 must read as 42, and OptionalInt 300
// as Some(300). MonitorType's OBS constant must read as the variant "Monitor and Output", and
// PropertyItemList's numeric itemValue 3 as the string "3". The default gives "out" for
// string-like pins.
OutputSample outputSample(ObsPinType type) {
    auto parse = [](const char* text) { return bj::parse(text); };
    switch (type) {
    case T::Int: // OBS's fractional numbers round to the nearest whole number
        return {41.6, [](const Value& v) { EXPECT_EQ(v, Value(int64_t(42))); }};
    case T::Float:
        return {0.25, [](const Value& v) { EXPECT_EQ(v, Value(0.25)); }};
    case T::Bool:
        return {true, [](const Value& v) { EXPECT_EQ(v, Value(true)); }};
    case T::Json:
        return {parse(R"({"k":[1,"x"]})"), [parse](const Value& v) {
                    EXPECT_EQ(json::jsonToJsonData(v), parse(R"({"k":[1,"x"]})"));
                }};
    case T::StringList:
        return {parse(R"(["a","b"])"), [](const Value& v) {
                    ASSERT_EQ(v.toList()->size(), 2u);
                    EXPECT_EQ(v.toList()->at(1).toStringValue(), "b");
                }};
    case T::JsonList:
        return {parse(R"([{"outputName":"x"}])"), [parse](const Value& v) {
                    EXPECT_EQ(json::jsonToJsonData(first(v)), parse(R"({"outputName":"x"})"));
                }};
    case T::OptionalInt:
        return {300, [](const Value& v) { EXPECT_EQ(v, Value(Some(Value(int64_t(300))))); }};
    case T::OptionalJson:
        return {parse(R"({"a":1})"), [parse](const Value& v) {
                    ASSERT_TRUE(v.toOption().isSome());
                    EXPECT_EQ(json::jsonToJsonData(v.toOption().unwrap()), parse(R"({"a":1})"));
                }};
    case T::Transform:
        return {parse(kTransform), expectTransform};
    case T::MonitorType:
        return {"OBS_MONITORING_TYPE_MONITOR_AND_OUTPUT",
                [](const Value& v) { EXPECT_EQ(v.toEnum().variant, "Monitor and Output"); }};
    case T::AudioTracks:
        return {parse(R"({"1":true,"2":false,"3":false,"4":true,"5":false,"6":false})"),
                [](const Value& v) {
                    EXPECT_EQ(field(v, "1"), Value(true));
                    EXPECT_EQ(field(v, "2"), Value(false));
                    EXPECT_EQ(field(v, "4"), Value(true));
                }};
    case T::EventScenesList:
    case T::RequestScenesList:
        return {parse(R"([{"sceneIndex":2,"sceneName":"Live","sceneUuid":"u"}])"),
                [](const Value& v) {
                    EXPECT_EQ(field(first(v), "sceneName").toStringValue(), "Live");
                    EXPECT_EQ(field(first(v), "sceneIndex"), Value(int64_t(2)));
                }};
    case T::InputVolumeMeterList:
        return {parse(R"([{"inputName":"Mic","inputLevelsMul":[[0.5,0.25,0.125]]}])"),
                [](const Value& v) {
                    const Value& levels = field(first(v), "inputLevelsMul");
                    EXPECT_EQ(first(levels).toList()->at(1), Value(0.25));
                }};
    case T::InputInfoList:
        return {parse(R"([{"inputKind":"wasapi_input_capture","inputName":"Mic",
                           "inputUuid":"u","unversionedInputKind":"wasapi"}])"),
                [](const Value& v) {
                    EXPECT_EQ(field(first(v), "inputName").toStringValue(), "Mic");
                    EXPECT_EQ(field(first(v), "unversionedInputKind").toStringValue(), "wasapi");
                }};
    case T::TransitionList:
        return {parse(R"([{"transitionConfigurable":true,"transitionFixed":false,
                           "transitionKind":"fade_transition","transitionName":"Fade"}])"),
                [](const Value& v) {
                    EXPECT_EQ(field(first(v), "transitionName").toStringValue(), "Fade");
                    EXPECT_EQ(field(first(v), "transitionConfigurable"), Value(true));
                }};
    case T::PropertyItemList:
        return {parse(R"([{"itemEnabled":true,"itemName":"Display 1","itemValue":3}])"),
                [](const Value& v) {
                    EXPECT_EQ(field(first(v), "itemName").toStringValue(), "Display 1");
                    EXPECT_EQ(field(first(v), "itemValue").toStringValue(), "3");
                }};
    case T::FilterList:
        return {parse(R"([{"filterEnabled":true,"filterIndex":1,"filterKind":"color_filter",
                           "filterName":"Tint","filterSettings":{"opacity":0.5}}])"),
                [parse](const Value& v) {
                    EXPECT_EQ(field(first(v), "filterName").toStringValue(), "Tint");
                    EXPECT_EQ(json::jsonToJsonData(field(first(v), "filterSettings")),
                              parse(R"({"opacity":0.5})"));
                }};
    // The sample has no filterName. The check expects the name taken from the request's filterName
    // input, which inputSample fills with text-filterName.
    case T::OptionalFilter: // the whole answer, named by the request's filter name
        return {parse(R"({"filterEnabled":false,"filterIndex":4,"filterKind":"color_filter",
                          "filterSettings":{}})"),
                [](const Value& v) {
                    ASSERT_TRUE(v.toOption().isSome());
                    Value filter = v.toOption().unwrap();
                    EXPECT_EQ(field(filter, "filterName").toStringValue(), "text-filterName");
                    EXPECT_EQ(field(filter, "filterIndex"), Value(int64_t(4)));
                }};
    // A null inputKind must read as None, and the nested transform must read as expectTransform
    // requires.
    case T::SceneItemList:
        return {parse((std::string(R"([{"inputKind":null,"isGroup":null,"sceneItemBlendMode":
                          "OBS_BLEND_NORMAL","sceneItemEnabled":true,"sceneItemId":3,
                          "sceneItemIndex":0,"sceneItemLocked":false,"sourceName":"Cam",
                          "sourceType":"OBS_SOURCE_TYPE_INPUT","sceneItemTransform":)") +
                       kTransform + "}]")
                          .c_str()),
                [](const Value& v) {
                    // isGroup is also null in the sample, but only inputKind is checked here.
                    EXPECT_EQ(field(first(v), "inputKind"), Value(Option<Value>(None)));
                    EXPECT_EQ(field(first(v), "sceneItemId"), Value(int64_t(3)));
                    expectTransform(field(first(v), "sceneItemTransform"));
                }};
    default:
        return {"out", [](const Value& v) { EXPECT_EQ(v.toStringValue(), "out"); }};
    }
}

struct ObsNodesTest : ObsFixture {
    // Every test starts connected to the test server, with one resource naming it. Because that
    // first resource is the default, nodes added without an instance property reach this server.
    ObsNodesTest() {
        registerObs();
        connect(obs.url());
        resourceFor(obs.url());
    }
    // What the input's field offers, once the instance answered.
    QStringList suggestionsOf(Node* node, const QString& input) {
        // fetchSuggestions gives a function that takes a callback. The names are written through a
        // shared_ptr, so the callback writes to live memory whenever it runs. Returns an empty
        // list if the callback never comes.
        auto names = std::make_shared<std::optional<QStringList>>();
        pinAs<DataInput>(node->input(input))->fetchSuggestions()([names](QStringList given) {
            *names = std::move(given);
        });
        EXPECT_TRUE(waitFor([&] { return names->has_value(); }));
        return names->value_or(QStringList());
    }
};

// The node name with its spaces removed, unless kRenamedRequests names another type. For example,
// "Set Current Program Scene" gives SetCurrentProgramScene, and "Get OBS Version" gives GetVersion
// from the table.
QString requestTypeOf(const ObsRequestRow& row) {
    return kRenamedRequests.value(row.node, QString(row.node).remove(' '));
}

} // namespace

// For each request row, the test builds OBS's answer from the output samples and gives every input
// its sample. It then runs the node and checks the request type, the exact request data, and each
// output's converted value.
TEST_F(ObsNodesTest, EveryRequestNodeSendsItsRequestAndSetsItsOutputsFromTheAnswer) {
    for (const ObsRequestRow& row : obsRequestRows()) {
        SCOPED_TRACE(row.node);
        QString type = requestTypeOf(row);
        EXPECT_TRUE(kObsRequestTypes.contains(type)) << type.toStdString() << " is unknown to OBS";
        bj::object answer;
        std::vector<std::function<void(const Value&)>> checks;
        std::vector<QString> outputs;
        for (const ObsPin& pin : row.outputs) {
            OutputSample sample = outputSample(pin.type);
            // A pin whose field is kWholeAnswer takes the sample as the entire answer object,
            // replacing fields set by earlier pins. Any other pin goes under its field name, or
            // under its id when field is null.
            if (pin.field && std::string(pin.field) == kWholeAnswer)
                answer = sample.obs.as_object();
            else
                answer[pin.field ? pin.field : pin.id] = sample.obs;
            checks.push_back(sample.check);
            outputs.push_back(pin.id);
        }
        // The answer is set before the node runs, so the node's request gets it.
        obs.answer(type.toStdString(), answer);

        Node* node = add(row.node);
        bj::object expected;
        for (const ObsPin& pin : row.inputs) {
            auto [value, sent] = inputSample(pin.type, pin.id);
            set(node, pin.id, value);
            // Each input is expected in the request under its pin id, holding its converted form.
            expected[pin.id] = sent;
        }
        // run gives the named outputs' values followed by one final entry. A run that finishes
        // therefore yields outputs.size() + 1 values, and anything shorter means it stopped.
        auto seen = run(node, outputs);
        graph.deleteNode(node->id());
        ASSERT_EQ(seen.size(), outputs.size() + 1) << "the run failed";
        ASSERT_FALSE(obs.requests().empty());
        EXPECT_EQ(obs.requests().back().type, type.toStdString());
        EXPECT_EQ(obs.requests().back().data, expected);
        // The checks line up with the values by index, since both follow the order of row.outputs.
        for (size_t i = 0; i < checks.size(); ++i) {
            SCOPED_TRACE(outputs[i].toStdString());
            checks[i](seen[i]);
        }
    }
}

// Inputs holding nothing are left out of the request: None, an empty string, and for
// transitionDuration a zero. Get Input List with an empty inputKind sends {}, and with
// ffmpeg_source sends just that. The last override case is different: with neither a name nor a
// duration, both keys are sent as null.
TEST_F(ObsNodesTest, OptionalAndEmptyInputsAreLeftOutOfTheRequest) {
    obs.answer("GetInputList", {{"inputs", bj::array{}}});
    for (const char* type : {"CreateRecordChapter", "DuplicateSceneItem", "SetVideoSettings",
                             "SetSceneSceneTransitionOverride"})
        obs.answer(type);
    // The empty values the cases use: None for optional inputs, an empty string, and 0 for
    // durations.
    const Value none = Value(Option<Value>(None));
    const Value noText = QString();
    const Value zero = int64_t(0);
    struct Case {
        const char* node;
        std::vector<std::pair<QString, Value>> inputs;
        bj::object sent;
    } cases[] = {
        {"Get Input List", {{"inputKind", noText}}, {}},
        {"Get Input List",
         {{"inputKind", QString("ffmpeg_source")}},
         {{"inputKind", "ffmpeg_source"}}},
        {"Create Chapter Marker", {{"chapterName", none}}, {}},
        // Absent means the same scene; an empty name is refused.
        {"Duplicate Scene Item",
         {{"sceneName", QString("Live")},
          {"sceneItemId", int64_t(3)},
          {"destinationSceneName", noText}},
         {{"sceneName", "Live"}, {"sceneItemId", 3}}},
        {"Duplicate Scene Item",
         {{"sceneName", QString("Live")},
          {"sceneItemId", int64_t(3)},
          {"destinationSceneName", QString("BRB")}},
         {{"sceneName", "Live"}, {"sceneItemId", 3}, {"destinationSceneName", "BRB"}}},
        // A size of 0 is refused; only what is given changes.
        {"Set Video Settings",
         {{"fpsNumerator", int64_t(60)}, {"fpsDenominator", int64_t(1)}},
         {{"fpsNumerator", 60}, {"fpsDenominator", 1}}},
        {"Set Video Settings",
         {{"outputWidth", int64_t(1280)}, {"outputHeight", int64_t(720)}},
         {{"outputWidth", 1280}, {"outputHeight", 720}}},
        // The override: a name alone, a duration alone, or nothing, which removes it.
        {"Set Scene Transition Override",
         {{"sceneName", QString("Live")},
          {"transitionName", QString("Fade")},
          {"transitionDuration", zero}},
         {{"sceneName", "Live"}, {"transitionName", "Fade"}}},
        {"Set Scene Transition Override",
         {{"sceneName", QString("Live")},
          {"transitionName", noText},
          {"transitionDuration", int64_t(300)}},
         {{"sceneName", "Live"}, {"transitionDuration", 300}}},
        {"Set Scene Transition Override",
         {{"sceneName", QString("Live")}, {"transitionName", noText}, {"transitionDuration", zero}},
         {{"sceneName", "Live"}, {"transitionName", nullptr}, {"transitionDuration", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        Node* node = add(c.node);
        for (const auto& [input, value] : c.inputs)
            set(node, input, value);
        // With no outputs named, run gives only its final entry, so a size of 1 means the run
        // finished.
        ASSERT_EQ(run(node, {}).size(), 1u);
        EXPECT_EQ(obs.requests().back().data, c.sent);
        graph.deleteNode(node->id());
    }
}

// For each flag input, the test checks the label, and that a new node sends the flag as true. It
// then checks that false, once set by the user, is still sent after the node is marked dirty.
TEST_F(ObsNodesTest, NewNodesKeepSettingsAndShowNewSourcesUnlessUnticked) {
    for (const char* type : {"SetInputSettings", "SetSourceFilterSettings",
                             "SetCurrentSceneTransitionSettings", "CreateInput", "CreateSceneItem"})
        obs.answer(type);
    struct Case {
        const char* node;
        const char* input;
        const char* label;
    } cases[] = {
        // Without overlay OBS resets the source to its defaults first.
        {"Set Input Settings", "overlay", "Overlay"},
        {"Set Source Filter Settings", "overlay", "Overlay"},
        {"Set Current Scene Transition Settings", "overlay", "Overlay"},
        {"Create Input", "sceneItemEnabled", "Scene Item Enabled"},
        {"Create Scene Item", "sceneItemEnabled", "Enabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        Node* node = add(c.node);
        EXPECT_EQ(node->input(c.input)->name(), c.label);
        ASSERT_EQ(run(node, {}).size(), 1u);
        EXPECT_EQ(obs.requests().back().data.at(c.input), true);
        set(node, c.input, false);
        {
            // The change scope stays open around markDirty and closes at the brace, before the
            // node runs again.
            auto change = core.project().change();
            core.project().markDirty(*node); // a rebuild keeps what the user chose
        }
        ASSERT_EQ(run(node, {}).size(), 1u);
        EXPECT_EQ(obs.requests().back().data.at(c.input), false);
        graph.deleteNode(node->id());
    }
}

// Fractional values must come through without rounding. The answers give 0.3 and -10.46, the set
// node sends 0.25, and the two events give the same fractions back.
TEST_F(ObsNodesTest, VolumesBalancesAndTransitionPositionsKeepTheirFractions) {
    obs.answer("GetInputVolume", {{"inputVolumeMul", 0.3}, {"inputVolumeDb", -10.46}});
    obs.answer("GetInputAudioBalance", {{"inputAudioBalance", 0.5}});
    EXPECT_EQ(run(add("Get Input Volume"), {"inputVolumeMul", "inputVolumeDb"}),
              (std::vector<Value>{0.3, -10.46, true}));
    EXPECT_EQ(run(add("Get Input Audio Balance"), {"inputAudioBalance"}),
              (std::vector<Value>{0.5, true}));

    obs.answer("SetTBarPosition");
    Node* tBar = add("Set T Bar Position");
    set(tBar, "position", 0.25);
    ASSERT_EQ(run(tBar, {}).size(), 1u);
    EXPECT_EQ(obs.requests().back().data.at("position"), 0.25);

    struct Case {
        const char* node;
        const char* event;
        bj::object data;
        std::vector<QString> outputs;
        std::vector<Value> seen;
    } events[] = {
        {"Input Volume Changed",
         "InputVolumeChanged",
         {{"inputName", "Mic"}, {"inputVolumeMul", 0.3}, {"inputVolumeDb", -10.46}},
         {"inputVolumeMul", "inputVolumeDb"},
         {0.3, -10.46}},
        {"Input Audio Balance Changed",
         "InputAudioBalanceChanged",
         {{"inputName", "Mic"}, {"inputAudioBalance", 0.5}},
         {"inputAudioBalance"},
         {0.5}},
    };
    for (const auto& c : events) {
        SCOPED_TRACE(c.node);
        recordEvents(c.node, c.outputs);
        // Cleared after the node is set up, so only values from this event are counted.
        rec.seen.clear();
        obs.emitEvent(c.event, obsEvents::Inputs, c.data);
        // Waits until one value per named output has been recorded.
        ASSERT_TRUE(waitFor([&] { return rec.seen.size() == c.seen.size(); }));
        EXPECT_EQ(rec.seen, c.seen);
    }
}

// Files saved when these outputs were Ints may join them to Int inputs.
TEST_F(ObsNodesTest, AnIntInputJoinedToAFractionalOutputByAStoredFileReadsItRounded) {
    // Each fractional output feeds the Int input of Add One, which reads it rounded. Balance 0.5
    // reads as 1, volume -10.46 dB as -10 and 0.3 as 0, so out is 2, -9 and 1.
    obs.answer("GetInputAudioBalance", {{"inputAudioBalance", 0.5}});
    obs.answer("GetInputVolume", {{"inputVolumeMul", 0.3}, {"inputVolumeDb", -10.46}});
    struct Case {
        const char* node;
        const char* output;
        int64_t plusOne;
    } cases[] = {
        {"Get Input Audio Balance", "inputAudioBalance", 2},
        {"Get Input Volume", "inputVolumeDb", -9},
        {"Get Input Volume", "inputVolumeMul", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        Node* get = add(c.node);
        Node* addOne = add("Add One");
        graph.appendConnection(get->output(c.output)->ref(), addOne->input("in")->ref());
        EXPECT_EQ(outputAfter({get}, addOne, "out"), Value(c.plusOne));
        graph.deleteNode(get->id());
        graph.deleteNode(addOne->id());
    }
}

// One node for every event row. Dropping the connection must log exactly one disconnect line for
// the instance, and no "No listener" line, however many event nodes there are.
TEST_F(ObsNodesTest, ADisconnectIsLoggedOnceForTheInstanceNotOncePerEventNode) {
    for (const ObsEventRow& row : obsEventRows())
        add(row.node);
    LogCapture log;
    obs.dropAll();
    ASSERT_TRUE(waitForState(obs.url(), Phase::Reconnecting));
    EXPECT_EQ(log.matching("disconnected").size(), 1) << log.all().toStdString();
    EXPECT_TRUE(log.matching("No listener").isEmpty()) << log.all().toStdString();
}

TEST_F(ObsNodesTest, ARefusedRequestFailsWithOBSsStatusAndGetSourceFilterGivesNone) {
    // The same 600 status is worded by the request it refused.
    obs.refuse("SetCurrentProgramScene", 600, "No source was found by the name of `Scene 9`");
    obs.refuse("StopRecord", 501);
    obs.refuse("GetSourceFilter", 600, "No filter was found in the source `Cam` with the name `X`");
    struct Case {
        const char* node;
        std::vector<std::pair<QString, Value>> inputs;
        const char* message;
    } cases[] = {
        {"Set Current Program Scene",
         {{"sceneName", QString("Scene 9")}},
         "OBS has no scene \"Scene 9\""},
        {"Stop Record", {}, "OBS refused StopRecord (501 OutputNotRunning)"},
    };
    for (const auto& c : cases) {
        Node* node = add(c.node);
        for (const auto& [input, value] : c.inputs)
            set(node, input, value);
        std::vector<Value> seen;
        // captureLog returns the warnings logged during the run. An empty seen means the run
        // stopped at the refusal instead of going on.
        QStringList warnings = captureLog([&] { seen = run(node, {}); });
        EXPECT_TRUE(seen.empty()) << c.node << " must not go on";
        EXPECT_TRUE(warnings.contains(c.message)) << warnings.join("\n").toStdString();
        graph.deleteNode(node->id());
    }
    // Get Source Filter is the exception: a 600 refusal gives None in its filter output and the
    // run goes on, so seen holds that output and the final entry.
    Node* filter = add("Get Source Filter");
    auto seen = run(filter, {"filter"});
    ASSERT_EQ(seen.size(), 2u) << "exec still fires";
    EXPECT_EQ(seen[0], Value(Option<Value>(None)));
}

// A known but disconnected instance and a removed instance give different warnings, and the run
// stops in both cases.
TEST_F(ObsNodesTest, ANodeWithoutAConnectedInstanceFailsSayingWhy) {
    obs.answer("GetVersion");
    Node* node = add("Get OBS Version");
    package->instances().disconnect(QString::fromStdString(obs.url()));
    QStringList warnings = captureLog([&] { EXPECT_TRUE(run(node, {}).empty()); });
    EXPECT_TRUE(warnings.contains("OBS instance not connected!"))
        << warnings.join("\n").toStdString();
    package->instances().remove(QString::fromStdString(obs.url()));
    warnings = captureLog([&] { EXPECT_TRUE(run(node, {}).empty()); });
    EXPECT_TRUE(warnings.contains("No OBS instance available!"))
        << warnings.join("\n").toStdString();
}

namespace {

// The subscription bit OBS sends each event under.
uint32_t intentOf(const QString& event) {
    // The high-volume events each have their own bit and are looked up by exact name before any
    // prefix match.
    static const QHash<QString, uint32_t> highVolume{
        {"InputVolumeMeters", obsEvents::InputVolumeMeters},
        {"InputActiveStateChanged", obsEvents::InputActiveStateChanged},
        {"InputShowStateChanged", obsEvents::InputShowStateChanged},
        {"SceneItemTransformChanged", obsEvents::SceneItemTransformChanged},
    };
    if (highVolume.contains(event)) return highVolume.value(event);
    struct Group {
        uint32_t bit;
        std::initializer_list<const char*> starts;
    };
    // Groups are tried in the order listed, and the first matching prefix wins, so the order is
    // load-bearing. SceneCollection and SceneTransition events must match Config and Transitions,
    // and SceneItem events must match SceneItems, before the shorter "Scene" prefix is tried. So
    // SceneItemCreated gets SceneItems and SceneCreated gets Scenes.
    for (const Group& g : std::initializer_list<Group>{
             {obsEvents::General, {"ExitStarted"}},
             {obsEvents::Vendors, {"VendorEvent"}},
             {obsEvents::Ui, {"StudioMode"}},
             {obsEvents::Config,
              {"CurrentSceneCollection", "SceneCollection", "CurrentProfile", "ProfileList"}},
             {obsEvents::Transitions, {"CurrentSceneTransition", "SceneTransition"}},
             {obsEvents::SceneItems, {"SceneItem"}},
             {obsEvents::Scenes, {"Scene", "CurrentProgramScene", "CurrentPreviewScene"}},
             {obsEvents::Inputs, {"Input"}},
             {obsEvents::Filters, {"SourceFilter"}},
             {obsEvents::MediaInputs, {"MediaInput"}},
             {obsEvents::Outputs, {"Stream", "Record", "ReplayBuffer", "Virtualcam"}},
         })
        for (const char* start : g.starts)
            if (event.startsWith(start)) return g.bit;
    // A name that matches nothing fails the test and gets 0.
    ADD_FAILURE() << "no intent for " << event.toStdString();
    return 0;
}

} // namespace

// For each event row except InputVolumeMeters, the test builds the event data from the output
// samples and chains a record of the outputs to a done marker. It then emits the event under its
// bit and runs each check on the recorded values.
TEST_F(ObsNodesTest, EveryEventNodeFiresWithItsOutputsFromTheEventData) {
    for (const ObsEventRow& row : obsEventRows()) {
        if (QString(row.event) == "InputVolumeMeters") continue; // not subscribed to
        SCOPED_TRACE(row.node);
        Node* event = add(row.node);
        std::vector<Node*> made{event};
        bj::object data;
        std::vector<std::function<void(const Value&)>> checks;
        std::vector<QString> outputs;
        for (const ObsPin& pin : row.outputs) {
            OutputSample sample = outputSample(pin.type);
            data[pin.id] = sample.obs;
            checks.push_back(sample.check);
            outputs.push_back(pin.id);
        }
        // The done marker is recorded after the outputs, so rec.seen has one more entry than there
        // are outputs only once the whole chain has run.
        Node* done = recordOf(true);
        // made collects the nodes recordAfter adds, so all of them are deleted after the row.
        link(recordAfter(event, outputs, &made), "exec", done, "exec");
        made.push_back(done);
        rec.seen.clear();
        // An event without outputs is sent with no data at all.
        obs.emitEvent(row.event, intentOf(row.event),
                      row.outputs.empty() ? std::nullopt : std::optional(data));
        ASSERT_TRUE(waitFor([&] { return rec.seen.size() == row.outputs.size() + 1; }));
        for (size_t i = 0; i < checks.size(); ++i) {
            SCOPED_TRACE(row.outputs[i].id);
            checks[i](rec.seen[i]);
        }
        for (Node* n : made)
            graph.deleteNode(n->id());
    }
}

// The volume meters event is sent first, but it must never reach its node because the Identify
// leaves it out of the subscription. After a drop and one retry, the Connection Opened node fires
// for the new session.
TEST_F(ObsNodesTest, VolumeMetersAreNotSubscribedToAndConnectionOpenedFiresForEachSession) {
    Node* meters = add("Input Volume Meters");
    Node* scene = add("Current Program Scene Changed");
    Node* opened = add("Connection Opened");
    Node* heardMeters = recordOf(QString("meters"));
    Node* heardScene = recordOf(QString("scene"));
    Node* heardOpened = recordOf(QString("opened"));
    link(meters, "exec", heardMeters, "exec");
    link(scene, "exec", heardScene, "exec");
    link(opened, "exec", heardOpened, "exec");

    obs.emitEvent("InputVolumeMeters", obsEvents::InputVolumeMeters,
                  bj::object{{"inputs", bj::array{}}});
    obs.emitEvent("CurrentProgramSceneChanged", obsEvents::Scenes, bj::object{{"sceneName", "A"}});
    // Every group and the high-volume events graphs react to; not the volume meters.
    EXPECT_EQ(obs.identifies().back().at("eventSubscriptions"), 919551);
    // Events arrive in order, so the meters would have come first.
    ASSERT_TRUE(waitFor([&] { return !rec.seen.empty(); }));
    // Only the scene node's record arrives, so the meters event reached no node.
    EXPECT_EQ(rec.seen, (std::vector<Value>{QString("scene")}));

    rec.seen.clear();
    obs.dropAll();
    ASSERT_TRUE(waitForState(obs.url(), Phase::Reconnecting));
    // A single retry of 1000 ms is scheduled after the drop.
    EXPECT_EQ(clock.runPending(), (std::vector<int64_t>{1000}));
    ASSERT_TRUE(waitForState(obs.url(), Phase::Connected));
    ASSERT_TRUE(waitFor([&] { return !rec.seen.empty(); }));
    // The record holds only opened, and it comes from the new session.
    EXPECT_EQ(rec.seen, (std::vector<Value>{QString("opened")}));
}

// OBS's scene list BRB, Live must be offered as Live, BRB. The source fields list scenes and then
// inputs. Each case opens one input's suggestions and checks the request that fetched them, along
// with its data.
TEST_F(ObsNodesTest, NameInputsSuggestWhatTheInstanceHas) {
    // OBS lists scenes bottom first; fields offer them as OBS's window shows them.
    obs.answer("GetSceneList",
               {{"scenes", bj::parse(R"([{"sceneName":"BRB"},{"sceneName":"Live"}])")}});
    obs.answer("GetSceneCollectionList", {{"sceneCollections", bj::array{"Main"}}});
    obs.answer("GetProfileList", {{"profiles", bj::array{"Streaming"}}});
    obs.answer("GetInputList", {{"inputs", bj::parse(R"([{"inputName":"Mic"}])")}});
    obs.answer("GetInputKindList", {{"inputKinds", bj::array{"ffmpeg_source"}}});
    obs.answer("GetSourceFilterList", {{"filters", bj::parse(R"([{"filterName":"Tint"}])")}});
    obs.answer("GetSceneItemList", {{"sceneItems", bj::parse(R"([{"sourceName":"Cam"}])")}});
    obs.answer("GetHotkeyList", {{"hotkeys", bj::array{"OBSBasic.StartStreaming"}}});
    obs.answer(
        "GetSceneTransitionList",
        {{"transitions", bj::parse(R"([{"transitionName":"Fade"},{"transitionName":"Cut"}])")}});
    struct Case {
        const char* node;
        const char* input;
        QStringList names;
        const char* request; // with the neighbouring input's typed value, when it has one
        bj::object sent;
    } cases[] = {
        {"Set Current Program Scene", "sceneName", {"Live", "BRB"}, "GetSceneList", {}},
        {"Get Scene Transition Override", "sceneName", {"Live", "BRB"}, "GetSceneList", {}},
        {"Duplicate Scene Item", "destinationSceneName", {"Live", "BRB"}, "GetSceneList", {}},
        {"Set Current Scene Collection",
         "sceneCollectionName",
         {"Main"},
         "GetSceneCollectionList",
         {}},
        {"Set Current Profile", "profileName", {"Streaming"}, "GetProfileList", {}},
        {"Toggle Input Mute", "inputName", {"Mic"}, "GetInputList", {}},
        {"Set Input Audio Balance", "inputName", {"Mic"}, "GetInputList", {}},
        {"Create Input", "inputKind", {"ffmpeg_source"}, "GetInputKindList", {}},
        {"Create Scene Item", "sourceName", {"Live", "BRB", "Mic"}, "GetInputList", {}},
        {"Get Source Filter List", "sourceName", {"Live", "BRB", "Mic"}, "GetInputList", {}},
        {"Get Source Filter",
         "filterName",
         {"Tint"},
         "GetSourceFilterList",
         {{"sourceName", "Cam"}}},
        {"Get Scene Item Id", "sourceName", {"Cam"}, "GetSceneItemList", {{"sceneName", "Live"}}},
        {"Set Current Scene Transition",
         "transitionName",
         {"Fade", "Cut"},
         "GetSceneTransitionList",
         {}},
        {"Trigger Hotkey By Name", "hotkeyName", {"OBSBasic.StartStreaming"}, "GetHotkeyList", {}},
        {"Set Scene Transition Override",
         "transitionName",
         {"Fade", "Cut"},
         "GetSceneTransitionList",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.node) + "." + c.input);
        Node* node = add(c.node);
        // Nodes that also have a sourceName or sceneName input get Cam or Live there first, so
        // requests that depend on them carry those names.
        if (node->input("sourceName") && QString(c.input) != "sourceName")
            set(node, "sourceName", QString("Cam"));
        if (node->input("sceneName") && QString(c.input) != "sceneName")
            set(node, "sceneName", QString("Live"));
        auto* input = pinAs<DataInput>(node->input(c.input));
        ASSERT_TRUE(input->fetchSuggestions());
        size_t before = obs.requests().size();
        EXPECT_EQ(suggestionsOf(node, c.input), c.names);
        // A list already fetched this session is reused without sending a request, so the request
        // is checked only when one was sent.
        if (obs.requests().size() > before) { // not kept from an earlier case
            EXPECT_EQ(obs.requests().back().type, c.request);
            EXPECT_EQ(obs.requests().back().data, c.sent);
        }
        graph.deleteNode(node->id());
    }

    // Inputs that take a new name offer none.
    for (auto [node, input] : {std::pair{"Create Scene", "sceneName"},
                               {"Create Input", "inputName"},
                               {"Create Source Filter", "filterName"},
                               {"Set Scene Name", "newSceneName"}}) {
        Node* made = add(node);
        // Inputs that take a new name have no suggestion fetcher at all.
        EXPECT_FALSE(pinAs<DataInput>(made->input(input))->fetchSuggestions()) << node;
    }
    // Nothing to list the filters of yet, and nothing while the instance is not connected.
    Node* filter = add("Get Source Filter");
    // This node's sourceName is empty, so no request may be sent and the list is empty.
    size_t before = obs.requests().size();
    EXPECT_TRUE(suggestionsOf(filter, "filterName").isEmpty());
    EXPECT_EQ(obs.requests().size(), before) << "OBS was asked about a source without a name";
    Node* scene = add("Set Current Program Scene");
    package->instances().disconnect(QString::fromStdString(obs.url()));
    // After disconnecting, suggestions are empty rather than taken from the kept lists.
    EXPECT_TRUE(suggestionsOf(scene, "sceneName").isEmpty());
}

// Lists are kept for the session and asked for again when OBS tells of a change to them, or
// when a new session begins.
TEST_F(ObsNodesTest, SuggestedNamesAreKeptUntilOBSTellsOfAChange) {
    obs.answer("GetSceneList", {{"scenes", bj::parse(R"([{"sceneName":"Live"}])")}});
    obs.answer("GetInputList", {{"inputs", bj::parse(R"([{"inputName":"Mic"}])")}});
    obs.answer("GetSourceFilterList", {{"filters", bj::parse(R"([{"filterName":"Tint"}])")}});
    Node* scene = add("Set Current Program Scene");
    Node* input = add("Toggle Input Mute");
    Node* filter = add("Get Source Filter");
    set(filter, "sourceName", QString("Mic"));
    // Counts every request of a type the server has received in this test.
    auto asked = [&](const std::string& type) {
        int count = 0;
        for (const auto& request : obs.requests())
            count += request.type == type;
        return count;
    };
    auto openAll = [&] {
        EXPECT_EQ(suggestionsOf(scene, "sceneName"), QStringList{"Live"});
        EXPECT_EQ(suggestionsOf(input, "inputName"), QStringList{"Mic"});
        EXPECT_EQ(suggestionsOf(filter, "filterName"), QStringList{"Tint"});
    };
    openAll();
    // The second opening uses the kept lists, so each list is fetched once.
    openAll();
    EXPECT_EQ(asked("GetSceneList"), 1);
    EXPECT_EQ(asked("GetInputList"), 1);
    EXPECT_EQ(asked("GetSourceFilterList"), 1);

    struct Case {
        const char* event;
        uint32_t intent;
        std::vector<std::pair<std::string, int>> askedThen; // requests of each type so far
    } cases[] = {
        {"SceneCreated",
         obsEvents::Scenes,
         {{"GetSceneList", 2}, {"GetInputList", 1}, {"GetSourceFilterList", 1}}},
        {"InputNameChanged",
         obsEvents::Inputs,
         {{"GetSceneList", 2}, {"GetInputList", 2}, {"GetSourceFilterList", 2}}},
        {"SourceFilterCreated",
         obsEvents::Filters,
         {{"GetSceneList", 2}, {"GetInputList", 2}, {"GetSourceFilterList", 3}}},
        {"CurrentProgramSceneChanged",
         obsEvents::Scenes,
         {{"GetSceneList", 2}, {"GetInputList", 2}, {"GetSourceFilterList", 3}}},
        {"CurrentSceneCollectionChanged",
         obsEvents::Config,
         {{"GetSceneList", 3}, {"GetInputList", 3}, {"GetSourceFilterList", 4}}},
    };
    // The counts are cumulative. SceneCreated refreshes only scenes, and InputNameChanged
    // refreshes inputs and filters. SourceFilterCreated refreshes only filters,
    // CurrentProgramSceneChanged refreshes nothing, and CurrentSceneCollectionChanged refreshes
    // all three.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        bool heard = false;
        // A listener on the instance's own client shows the event has arrived before the lists are
        // opened again.
        Subscription listening =
            package->instances()
                .find(QString::fromStdString(obs.url()))
                ->client->onEvent(c.event, [&](const bj::object&) { heard = true; });
        obs.emitEvent(c.event, c.intent, bj::object{});
        ASSERT_TRUE(waitFor([&] { return heard; }));
        openAll();
        for (const auto& [type, count] : c.askedThen)
            EXPECT_EQ(asked(type), count) << type;
    }

    obs.dropAll();
    ASSERT_TRUE(waitForState(obs.url(), Phase::Reconnecting));
    clock.runPending();
    ASSERT_TRUE(waitForState(obs.url(), Phase::Connected));
    openAll();
    // The new session fetched the scene list a fourth time instead of reusing the kept one.
    EXPECT_EQ(asked("GetSceneList"), 4) << "a new session lists again";
}

// Every output pin of every request and event row gets a value of the wrong shape in OBS's answer
// or data. Each run must still finish.
TEST_F(ObsNodesTest, AnswersAndEventsOfTheWrongShapeGiveEmptyOutputs) {
    const bj::value wrong[] = {nullptr, "x", 5.5, bj::array{1}, bj::object{{"a", 1}}, true};
    size_t next = 0;
    // next runs on across rows, so consecutive pins cycle through null, a string, a float, an
    // array, an object and a bool.
    auto garbage = [&] { return wrong[next++ % std::size(wrong)]; };
    for (const ObsRequestRow& row : obsRequestRows()) {
        SCOPED_TRACE(row.node);
        bj::object answer;
        std::vector<QString> outputs;
        for (const ObsPin& pin : row.outputs) {
            // Whole-answer pins fall back to their id here, so the answer stays an object with a
            // wrong value under that key.
            answer[pin.field && std::string(pin.field) != kWholeAnswer ? pin.field : pin.id] =
                garbage();
            outputs.push_back(pin.id);
        }
        obs.answer(requestTypeOf(row).toStdString(), answer);
        Node* node = add(row.node);
        EXPECT_EQ(run(node, outputs).size(), outputs.size() + 1) << "the run went on";
        graph.deleteNode(node->id());
    }
    for (const ObsEventRow& row : obsEventRows()) {
        if (row.outputs.empty() || QString(row.event) == "InputVolumeMeters") continue;
        SCOPED_TRACE(row.node);
        Node* event = add(row.node);
        Node* done = recordOf(true);
        link(event, "exec", done, "exec");
        bj::object data;
        for (const ObsPin& pin : row.outputs)
            data[pin.id] = garbage();
        rec.seen.clear();
        obs.emitEvent(row.event, intentOf(row.event), data);
        // Only the done marker is recorded, so one entry means the event node fired and its chain
        // finished.
        ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
        graph.deleteNode(event->id());
        graph.deleteNode(done->id());
    }
    // One reading of each empty shape.
    obs.answer("GetInputVolume", {{"inputVolumeMul", "loud"}, {"inputVolumeDb", nullptr}});
    Node* volume = add("Get Input Volume");
    // A string and a null both read as 0.0 for the float outputs, and the final true shows the run
    // finished.
    EXPECT_EQ(run(volume, {"inputVolumeMul", "inputVolumeDb"}),
              (std::vector<Value>{0.0, 0.0, true}));
}
