/*
 * Gathers the settings panel of each package that has one into the editor's panel registry. It
 * does this by calling each package's own register function in turn, all with the same registry.
 */
#include "packages/PanelRegistration.h"

#include "packages/discord/discord_panel.h"
#include "packages/goxlr/goxlr_panel.h"
#include "packages/midi/midi_panel.h"
#include "packages/obs/obs_panel.h"
#include "packages/openai/openai_panel.h"
#include "packages/speakerbot/speakerbot_panel.h"
#include "packages/streamdeck/streamdeck_panel.h"
#include "packages/streamlabs/streamlabs_panel.h"
#include "packages/twitch/twitch_panel.h"
#include "packages/vtubeStudio/vtubeStudio_panel.h"
#include "packages/websocketClient/websocketClient_panel.h"
#include "packages/websocketServer/websocketServer_panel.h"

namespace lattiscope {

// Packages without a settings panel, such as audio or logic, have no call here. Giving one a panel
// means including its _panel header and adding its call below.
void registerPanels(editor::PanelRegistry& panels) {
    // Each package with a settings panel adds it here, from its own <name>_panel library.
    registerDiscordPanel(panels);
    registerGoXlrPanel(panels);
    registerMidiPanel(panels);
    registerObsPanel(panels);
    registerOpenAiPanel(panels);
    registerSpeakerBotPanel(panels);
    registerStreamDeckPanel(panels);
    registerStreamlabsPanel(panels);
    registerTwitchPanel(panels);
    registerVtubeStudioPanel(panels);
    registerWebSocketClientPanel(panels);
    registerWebSocketServerPanel(panels);
}

} // namespace lattiscope
