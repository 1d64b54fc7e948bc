#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "VTube Studio" settings panel: the instances with their states, and one to add.
void registerVtubeStudioPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
