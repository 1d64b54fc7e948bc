#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "GoXLR" settings panel: the daemon's address, or the connection and Disconnect.
void registerGoXlrPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
