#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "Websocket" settings panel: the addresses with their states, and one to add.
void registerWebSocketClientPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
