/*
 * Gives SpeakerBot an address panel showing its socket's status; each entered address goes through
 * setUrl, which stores it and reconnects.
 */
#include "packages/speakerbot/speakerbot_panel.h"

#include "packages/kit/AddressPanel.h"
#include "packages/speakerbot/speakerbot.h"

namespace lattiscope {

void registerSpeakerBotPanel(editor::PanelRegistry& panels) {
    panels.add<SpeakerBotPackage>([](SpeakerBotPackage& speakerBot, QWidget* parent) -> QWidget* {
        return new AddressPanel(
            speakerBot.socket().status(),
            [&speakerBot](const auto& url) { speakerBot.setUrl(url); }, "Speakerbot WS URL",
            parent);
    });
}

} // namespace lattiscope
