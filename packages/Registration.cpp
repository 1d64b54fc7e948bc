#include "packages/Registration.h"

#include "packages/logic/logic.h"
#include "packages/utils/utils.h"

namespace lattiscope {

void registerPackages(Core& core, const PackageEnvironment& environment) {
    // Start-up order: Audio, Discord, FS, GoXLR, HTTP Requests, JSON, Keyboard Inputs, List,
    // Localstorage, Logic, Map, OBS Websocket, Stream Deck WebSocket, Streamlabs, Twitch Events,
    // Utils, OpenAi, Websocket, Variables, Custom Events, SpeakerBot, WebSocket Server,
    // Global Mouse & Keyboard, MIDI, VTube Studio. Packages not built yet are left out.
    core.registerPackage(createLogicPackage);
    core.registerPackage(
        [&](Core& c) { return createUtilsPackage(c, {environment.startupDelayMs}); });
}

} // namespace lattiscope
