#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "Discord" settings panel: the bots with their Gateways, and the Discord accounts
// linked at the account service, each enabled or disabled here.
void registerDiscordPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
