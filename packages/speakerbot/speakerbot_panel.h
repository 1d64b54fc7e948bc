#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "SpeakerBot" settings panel: Speaker.bot's address and its connection.
void registerSpeakerBotPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
