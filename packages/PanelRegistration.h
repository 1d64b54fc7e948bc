#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the settings panel of every package that has one; the desktop program's counterpart
// of the package registration list.
void registerPanels(editor::PanelRegistry& panels);

} // namespace lattiscope
