#include "packages/PanelRegistration.h"

namespace lattiscope {

void registerPanels(editor::PanelRegistry& panels) {
    // Each connected package adds its panel here, from its own <name>_panel library.
    (void)panels;
}

} // namespace lattiscope
