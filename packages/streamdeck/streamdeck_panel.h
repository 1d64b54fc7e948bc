#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "Stream Deck WebSocket" settings panel: the server's port, state and plug-in.
void registerStreamDeckPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
