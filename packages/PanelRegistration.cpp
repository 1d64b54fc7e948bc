#include "packages/PanelRegistration.h"

#include "packages/obs/obs_panel.h"

namespace lattiscope {

void registerPanels(editor::PanelRegistry& panels) {
    // Each connected package adds its panel here, from its own <name>_panel library.
    registerObsPanel(panels);
}

} // namespace lattiscope
