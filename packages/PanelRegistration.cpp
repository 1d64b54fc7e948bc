#include "packages/PanelRegistration.h"

#include "packages/midi/midi_panel.h"

namespace lattiscope {

void registerPanels(editor::PanelRegistry& panels) {
    // Each connected package adds its panel here, from its own <name>_panel library.
    panels.add("MIDI", createMidiPanel);
}

} // namespace lattiscope
