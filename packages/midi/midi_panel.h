#pragma once

#include "editor/settings/PanelRegistry.h"

namespace lattiscope {

// Adds the "MIDI" settings panel: whether MIDI could be reached, and the current ports.
void registerMidiPanel(editor::PanelRegistry& panels);

} // namespace lattiscope
