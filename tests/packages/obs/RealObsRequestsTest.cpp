// Every OBS request node either runs against Debian's OBS Studio, which must accept it, or is
// named here with why it cannot run on this machine.

#include "RealObsFixture.h"

#include <QHash>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace bj = boost::json;

namespace {

// The request nodes OBS cannot carry out here, and why.
const QHash<QString, QString> kNotRunHere{
    {"Get Virtual Cam Status", "the virtual camera needs the v4l2loopback kernel module"},
    {"Toggle Virtual Cam", "the virtual camera needs the v4l2loopback kernel module"},
    {"Start Virtual Cam", "the virtual camera needs the v4l2loopback kernel module"},
    {"Stop Virtual Cam", "the virtual camera needs the v4l2loopback kernel module"},
    {"Toggle Stream", "streaming needs a stream server"},
    {"Start Stream", "streaming needs a stream server"},
    {"Stop Stream", "streaming needs a stream server"},
    {"Send Stream Caption", "captions need an active stream"},
    {"Get Replay Buffer Status", "the replay buffer is off in a new profile"},
    {"Toggle Replay Buffer", "the replay buffer is off in a new profile"},
    {"Start Replay Buffer", "the replay buffer is off in a new profile"},
    {"Stop Replay Buffer", "the replay buffer is off in a new profile"},
    {"Save Replay Buffer", "the replay buffer is off in a new profile"},
    {"Get Last Replay Buffer Replay", "the replay buffer is off in a new profile"},
    {"Pause Record", "the recording OBS starts here has ended before it can be paused"},
    {"Resume Record", "the recording OBS starts here has ended before it can be paused"},
    {"Toggle Record Paused", "the recording OBS starts here has ended before it can be paused"},
    {"Stop Record", "the recording OBS starts here has ended before it can be stopped"},
    {"Toggle Record",
     "the recording OBS starts here ends at once, so a toggle finds it running or not by timing"},
    {"Create Chapter Marker", "chapter markers need OBS 30.2 (obs-websocket 5.5)"},
    {"Set Media Input Cursor", "needs a media file playing"},
    {"Offset Media Input Cursor", "needs a media file playing"},
    {"Set Current Scene Transition Settings", "OBS's stock transitions take no settings"},
    {"Press Input Properties Button", "no input kind of Debian's OBS has a button"},
    {"Open Input Interact Dialogue", "no input kind of Debian's OBS takes interaction"},
};

struct RealObsRequestsTest : RealObsFixture {};

using Inputs = std::vector<std::pair<QString, Value>>;

} // namespace

TEST_F(RealObsRequestsTest, EveryRequestNodeRunsAgainstOBSOrIsNamedWithWhyNot) {
    ask("CreateScene", {{"sceneName", "Every"}});
    bj::object text = ask("CreateInput", {{"sceneName", "Every"},
                                          {"inputName", "Every Text"},
                                          {"inputKind", "text_ft2_source_v2"},
                                          {"inputSettings", {{"text", "Every"}}}});
    ask("CreateInput", {{"sceneName", "Every"},
                        {"inputName", "Every Media"},
                        {"inputKind", "ffmpeg_source"},
                        {"inputSettings", bj::object{}}});
    ask("CreateSourceFilter", {{"sourceName", "Every Text"},
                               {"filterName", "Every Tint"},
                               {"filterKind", "color_filter_v2"}});
    const Value item = text["sceneItemId"].to_number<int64_t>();
    const Value scene = QString("Every"), textInput = QString("Every Text"),
                media = QString("Every Media");
    auto onItem = [&](Inputs more) {
        Inputs inputs{{"sceneName", scene}, {"sceneItemId", item}};
        inputs.insert(inputs.end(), more.begin(), more.end());
        return inputs;
    };
    auto onFilter = [&](Inputs more) {
        Inputs inputs{{"sourceName", textInput}, {"filterName", QString("Every Tint")}};
        inputs.insert(inputs.end(), more.begin(), more.end());
        return inputs;
    };
    // In an order whose steps leave OBS as the next ones need it.
    const std::vector<std::pair<QString, Inputs>> runs{
        {"Get OBS Version", {}},
        {"Get OBS Stats", {}},
        {"Get Hotkey list", {}},
        {"Trigger Hotkey By Name", {{"hotkeyName", QString("OBSBasic.ResetStats")}}},
        {"Trigger Hotkey By Key Sequence",
         {{"keyId", QString("OBS_KEY_F13")}, {"keyModifiers", jsonMap({})}}},
        {"Get Scene Collection List", {}},
        {"Set Current Scene Collection", {{"sceneCollectionName", QString("Untitled")}}},
        {"Get Profile list", {}},
        {"Create Profile", {{"profileName", QString("Spare")}}},
        {"Set Current Profile", {{"profileName", QString("Untitled")}}},
        {"Remove Profile", {{"profileName", QString("Spare")}}},
        {"Get Profile Parameter",
         {{"parameterCategory", QString("Output")}, {"parameterName", QString("Mode")}}},
        {"Set Profile Parameter",
         {{"parameterCategory", QString("Output")},
          {"parameterName", QString("Mode")},
          {"parameterValue", QString("Simple")}}},
        {"Get Video Settings", {}},
        {"Set Video Settings", {{"fpsNumerator", int64_t(30)}, {"fpsDenominator", int64_t(1)}}},
        {"Get Stream Service Settings", {}},
        {"Set Stream Service Settings",
         {{"streamServiceType", QString("rtmp_custom")},
          {"streamServiceSettings", jsonMap({{"server", "rtmp://127.0.0.1/live"}})}}},
        {"Get Record Directory", {}},
        {"Get Source Active", {{"sourceName", textInput}}},
        {"Get Group List", {}},
        {"Create Scene", {{"sceneName", QString("Every Spare")}}},
        {"Set Scene Name",
         {{"sceneName", QString("Every Spare")}, {"newSceneName", QString("Every Other")}}},
        {"Set Current Program Scene", {{"sceneName", scene}}},
        {"Get Current Program Scene", {}},
        {"Set Scene Transition Override",
         {{"sceneName", scene}, {"transitionName", QString("Cut")}}},
        {"Get Scene Transition Override", {{"sceneName", scene}}},
        {"Get Input Kind List", {}},
        {"Get Special Inputs", {}},
        {"Create Input",
         {{"sceneName", QString("Every Other")},
          {"inputName", QString("Every Spare Text")},
          {"inputKind", QString("text_ft2_source_v2")}}},
        {"Set Input Name",
         {{"inputName", QString("Every Spare Text")}, {"newInputName", QString("Every Gone")}}},
        {"Remove Input", {{"inputName", QString("Every Gone")}}},
        {"Remove Scene", {{"sceneName", QString("Every Other")}}},
        {"Get Input List", {}},
        {"Get Scene List", {}},
        {"Get Input Default Settings", {{"inputKind", QString("text_ft2_source_v2")}}},
        {"Get Input Settings", {{"inputName", textInput}}},
        {"Set Input Settings",
         {{"inputName", textInput}, {"inputSettings", jsonMap({{"text", "More"}})}}},
        {"Get Input Mute", {{"inputName", media}}},
        {"Set Input Mute", {{"inputName", media}, {"inputMuted", true}}},
        {"Toggle Input Mute", {{"inputName", media}}},
        {"Get Input Volume", {{"inputName", media}}},
        {"Set Input Volume (dB)", {{"inputName", media}, {"inputVolumeDb", -3.0}}},
        {"Set Input Volume (mul)", {{"inputName", media}, {"inputVolumeMul", 0.5}}},
        {"Get Input Audio Balance", {{"inputName", media}}},
        {"Set Input Audio Balance", {{"inputName", media}, {"inputAudioBalance", 0.25}}},
        {"Get Input Audio Sync Offset", {{"inputName", media}}},
        {"Set Input Audio Sync Offset",
         {{"inputName", media}, {"inputAudioSyncOffset", int64_t(40)}}},
        {"Get Input Audio Monitor Type", {{"inputName", media}}},
        {"Set Input Audio Monitor Type",
         {{"inputName", media}, {"monitorType", EnumValue{"None", std::nullopt}}}},
        {"Get Input Audio Tracks", {{"inputName", media}}},
        {"Set Input Audio Tracks",
         {{"inputName", media}, {"inputAudioTracks", jsonMap({{"2", true}})}}},
        {"Get input Properties List Property Items",
         {{"inputName", media}, {"propertyName", QString("color_range")}}},
        {"Get Transition Kind List", {}},
        {"Get Scene Transition List", {}},
        {"Set Current Scene Transition", {{"transitionName", QString("Fade")}}},
        {"Set Current Scene Transition Duration", {{"transitionDuration", int64_t(300)}}},
        {"Get Current Scene Transition", {}},
        {"Get Current Scene Transition Cursor", {}},
        {"Set Studio Mode Enabled", {{"studioModeEnabled", true}}},
        {"Get Studio Mode Enabled", {}},
        {"Set Current Preview Scene", {{"sceneName", scene}}},
        {"Get Current Preview Scene", {}},
        {"Set T Bar Position", {{"position", 0.5}, {"release", true}}},
        {"Trigger Studio Mode Transition", {}},
        {"Get Source Filter List", {{"sourceName", textInput}}},
        {"Get Source Filter Default Settings", {{"filterKind", QString("color_filter_v2")}}},
        {"Create Source Filter",
         {{"sourceName", textInput},
          {"filterName", QString("Every Spare Tint")},
          {"filterKind", QString("color_filter_v2")}}},
        {"Set Source Filter Name", onFilter({{"filterIndex", int64_t(1)}})},
        {"Get Source Filter", onFilter({})},
        {"Set Source Filter Settings", onFilter({{"filterSettings", jsonMap({{"opacity", 0.5}})}})},
        {"Set Source Filter Enabled", onFilter({{"filterEnabled", false}})},
        {"Remove Source Filter",
         {{"sourceName", textInput}, {"filterName", QString("Every Spare Tint")}}},
        {"Get Scene Item List", {{"sceneName", scene}}},
        {"Get Scene Item Id",
         {{"sceneName", scene}, {"sourceName", textInput}, {"searchOffset", int64_t(0)}}},
        {"Create Scene Item", {{"sceneName", scene}, {"sourceName", media}}},
        {"Get Scene Item Transform", onItem({})},
        {"Set Scene Item Transform",
         onItem({{"sceneItemTransform", jsonMap({{"positionX", 10.0}})}})},
        {"Get Scene Item Enabled", onItem({})},
        {"Set Scene Item Enabled", onItem({{"sceneItemEnabled", true}})},
        {"Get Scene Item Locked", onItem({})},
        {"Set Scene Item Locked", onItem({{"sceneItemLocked", true}})},
        {"Get Scene Item Index", onItem({})},
        {"Set Scene Item Index", onItem({{"sceneItemIndex", int64_t(0)}})},
        {"Get Scene Item Blend Mode", onItem({})},
        {"Set Scene Item Blend Mode",
         onItem({{"sceneItemBlendMode", QString("OBS_BLEND_ADDITIVE")}})},
        {"Duplicate Scene Item", onItem({})},
        {"Remove Scene Item", onItem({})},
        {"Get Output List", {}},
        {"Toggle Output", {}},
        {"Get Record Status", {}},
        {"Start Record", {}},
        {"Get Media Input Status", {{"inputName", media}}},
        {"Trigger Media Input Action",
         {{"inputName", media}, {"mediaAction", QString("OBS_WEBSOCKET_MEDIA_INPUT_ACTION_STOP")}}},
        {"Open Input Properties Dialogue", {{"inputName", textInput}}},
        {"Open Input Filters Dialogue", {{"inputName", textInput}}},
        // Last: OBS switches to the new collection, away from the scenes above.
        {"Create Scene Collection", {{"sceneCollectionName", QString("Every Spare")}}},
    };
    QSet<QString> ran;
    for (const auto& [node, inputs] : runs) {
        SCOPED_TRACE(node.toStdString());
        std::vector<QString> outputs;
        for (const ObsRequestRow& row : obsRequestRows())
            if (node == row.node)
                for (const ObsPin& pin : row.outputs)
                    outputs.push_back(pin.id);
        NodeRun result = call(node, inputs, outputs);
        EXPECT_TRUE(result.ran) << result.log.toStdString();
        ran.insert(node);
    }
    for (const ObsRequestRow& row : obsRequestRows()) {
        EXPECT_TRUE(ran.contains(row.node) != kNotRunHere.contains(row.node))
            << row.node << ": run here, or named as not run here, and not both";
        if (kNotRunHere.contains(row.node))
            std::cout << "[ not run  ] " << row.node << ": "
                      << kNotRunHere.value(row.node).toStdString() << "\n";
    }
}
