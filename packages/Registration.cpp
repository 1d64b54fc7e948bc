/*
 * Builds the packages the core runs from one shared environment. The environment is first filled
 * in with the core's own services. Each maker in kPackages then goes to the core wrapped in a
 * factory that builds its package from that filled environment. The table's order is the order in
 * which the core is handed the makers, so adding a package means including its header and placing
 * its maker at the point it should start.
 */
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
#include "packages/kit/CoreEnvironment.h"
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

namespace {

// Start-up order.
const PackageMaker kPackages[] = {
    createAudioPackage,           createDiscordPackage,      createFsPackage,
    createGoXlrPackage,           createHttpPackage,         createJsonPackage,
    createKeyboardPackage,        createListPackage,         createLocalStoragePackage,
    createLogicPackage,           createMapPackage,          createObsPackage,
    createStreamDeckPackage,      createStreamlabsPackage,   createTwitchPackage,
    createUtilsPackage,           createOpenAiPackage,       createWebSocketClientPackage,
    createVariablesPackage,       createCustomEventsPackage, createSpeakerBotPackage,
    createWebSocketServerPackage, createKbMousePackage,      createMidiPackage,
    createVtubeStudioPackage,     createLattiscopePackage,
};

} // namespace

// The PackageEnvironment passed in is not changed; a completed copy is made from it and the core.
void registerPackages(Core& core, const PackageEnvironment& environment) {
    // withCore is called once, so every maker sees the same filled environment rather than each
    // completing its own.
    const PackageEnvironment filled = withCore(core, environment);
    // Each factory ignores the Core argument it is given and builds its package from `filled`
    // alone.
    for (PackageMaker make : kPackages)
        core.registerPackage([&](Core&) { return make(filled); });
}

} // namespace lattiscope
