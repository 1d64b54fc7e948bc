#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "OpenAi" settings panel: the API key form, or Disconnect once a key is set.
void registerOpenAiPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
