#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "OBS Websocket" settings panel: the instances with their states, and the form that
// adds one.
void registerObsPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
