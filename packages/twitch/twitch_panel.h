#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "Twitch Events" settings panel: the Twitch accounts linked at the account service,
// each enabled or disabled here, with the state of its connections.
void registerTwitchPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
