#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "Streamlabs" settings panel: the Socket API token and the OAuth login.
void registerStreamlabsPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
