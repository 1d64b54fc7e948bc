#include "packages/Registration.h"

#include "packages/audio/audio.h"
#include "packages/customEvents/customEvents.h"
#include "packages/discord/discord.h"
#include "packages/fs/fs.h"
#include "packages/goxlr/goxlr.h"
#include "packages/http/http.h"
#include "packages/json/json.h"
#include "packages/kbMouse/kbMouse.h"
#include "packages/keyboard/keyboard.h"
#include "packages/lattiscope/lattiscope.h"
#include "packages/list/list.h"
#include "packages/localStorage/localStorage.h"
#include "packages/logic/logic.h"
#include "packages/map/map.h"
#include "packages/midi/midi.h"
#include "packages/obs/obs.h"
#include "packages/openai/openai.h"
#include "packages/speakerbot/speakerbot.h"
#include "packages/streamdeck/streamdeck.h"
#include "packages/streamlabs/streamlabs.h"
#include "packages/twitch/twitch.h"
#include "packages/utils/utils.h"
#include "packages/variables/variables.h"
#include "packages/vtubeStudio/vtubeStudio.h"
#include "packages/websocketClient/websocketClient.h"
#include "packages/websocketServer/websocketServer.h"

namespace lattiscope {

void registerPackages(Core& core, const PackageEnvironment& environment) {
    // Start-up order: Audio, Discord, FS, GoXLR, HTTP Requests, JSON, Keyboard Inputs, List,
    // Localstorage, Logic, Map, OBS Websocket, Stream Deck WebSocket, Streamlabs, Twitch Events,
    // Utils, OpenAi, Websocket, Variables, Custom Events, SpeakerBot, WebSocket Server,
    // Global Mouse & Keyboard, MIDI, VTube Studio, Lattiscope.
    core.registerPackage([](Core& c) { return createAudioPackage(c, localFileUrl); });
    core.registerPackage([&](Core& c) { return createDiscordPackage(c, environment); });
    core.registerPackage(
        [&](Core& c) { return createFsPackage(c, listThroughHost(environment.host)); });
    core.registerPackage([&](Core&) { return createGoXlrPackage(environment); });
    core.registerPackage(createHttpPackage);
    core.registerPackage(createJsonPackage);
    core.registerPackage([&](Core&) { return createKeyboardPackage(environment.windowKeys); });
    core.registerPackage(createListPackage);
    core.registerPackage([&](Core& c) { return createLocalStoragePackage(c, environment.store); });
    core.registerPackage(createLogicPackage);
    core.registerPackage(createMapPackage);
    core.registerPackage([&](Core& c) { return createObsPackage(c, environment); });
    core.registerPackage([&](Core&) { return createStreamDeckPackage(environment); });
    core.registerPackage([&](Core& c) { return createStreamlabsPackage(c, environment); });
    core.registerPackage([&](Core& c) { return createTwitchPackage(c, environment); });
    core.registerPackage(
        [&](Core& c) { return createUtilsPackage(c, {environment.startupDelayMs}); });
    core.registerPackage([&](Core&) { return createOpenAiPackage(environment); });
    core.registerPackage([&](Core&) { return createWebSocketClientPackage(environment); });
    core.registerPackage(createVariablesPackage);
    core.registerPackage(createCustomEventsPackage);
    core.registerPackage([&](Core&) { return createSpeakerBotPackage(environment); });
    core.registerPackage([&](Core&) { return createWebSocketServerPackage(environment); });
    core.registerPackage([&](Core&) { return createKbMousePackage(environment.host); });
    core.registerPackage([&](Core& c) { return createMidiPackage(c, environment.host); });
    core.registerPackage([&](Core& c) { return createVtubeStudioPackage(c, environment); });
    core.registerPackage(createLattiscopePackage);
}

} // namespace lattiscope
