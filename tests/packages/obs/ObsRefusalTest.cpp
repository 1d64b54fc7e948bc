#include "packages/obs/ObsRefusal.h"

#include <gtest/gtest.h>

using namespace lattiscope;
namespace bj = boost::json;

TEST(ObsRefusalTest, AMissingNameIsSaidInPlainWordsAndEverythingElseAsOBSSaidIt) {
    struct Case {
        const char* requestType;
        int64_t code;
        const char* comment;
        bj::object request;
        const char* text;
    } cases[] = {
        {"SetCurrentProgramScene",
         600,
         "No source was found by the name of `Scne`.",
         {{"sceneName", "Scne"}},
         R"(OBS has no scene "Scne")"},
        {"DuplicateSceneItem",
         600,
         "No source was found by the name of `Elsewhere`.",
         {{"sceneName", "Live"}, {"sceneItemId", 3}, {"destinationSceneName", "Elsewhere"}},
         R"(OBS has no scene "Elsewhere")"},
        {"ToggleInputMute",
         600,
         "No source was found by the name of `Mic 2`.",
         {{"inputName", "Mic 2"}},
         R"(OBS has no input "Mic 2")"},
        {"GetSourceActive",
         600,
         "No source was found by the name of `Cam`",
         {{"sourceName", "Cam"}},
         R"(OBS has no source "Cam")"},
        {"GetSceneItemId",
         600,
         "No source was found by the name of `Live`.",
         {{"sceneName", "Live"}, {"sourceName", "Cam"}},
         R"(OBS has no scene "Live")"},
        {"GetSourceFilter",
         600,
         "No filter was found in the source `Cam` with the name `Blur`.",
         {{"sourceName", "Cam"}, {"filterName", "Blur"}},
         R"(OBS has no filter "Blur" on source "Cam")"},
        // Names with quotes and backticks are shown as they are.
        {"SetCurrentProgramScene",
         600,
         "No source was found by the name of `\"Big\" `Show``.",
         {{"sceneName", "\"Big\" `Show`"}},
         R"(OBS has no scene ""Big" `Show`")"},
        // A 600 about something other than a name keeps OBS's words.
        {"GetSceneItemTransform",
         600,
         "No scene items were found in the specified scene by that ID.",
         {{"sceneName", "Live"}, {"sceneItemId", 99}},
         "OBS refused GetSceneItemTransform (600 ResourceNotFound): No scene items were found in "
         "the specified scene by that ID."},
        {"TriggerHotkeyByName",
         600,
         "",
         {{"hotkeyName", "Nope"}},
         "OBS refused TriggerHotkeyByName (600 ResourceNotFound)"},
        {"SetCurrentProgramScene",
         602,
         "The specified source is not a scene.",
         {{"sceneName", "Mic"}},
         "OBS refused SetCurrentProgramScene (602 InvalidResourceType): The specified source is "
         "not a scene."},
        {"StopRecord", 501, "", {}, "OBS refused StopRecord (501 OutputNotRunning)"},
        {"Sleep", 999, "odd", {}, "OBS refused Sleep (999): odd"},
    };
    for (const auto& c : cases) {
        ObsResponse response{c.requestType, false, c.code, c.comment, {}};
        EXPECT_EQ(obsRefusalText(response, c.request).toStdString(), c.text);
    }
}
