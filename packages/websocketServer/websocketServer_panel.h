#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "WebSocket Server" settings panel: the servers with their clients, and a port to
// start one on.
void registerWebSocketServerPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
