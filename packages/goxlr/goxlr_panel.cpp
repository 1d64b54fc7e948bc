#include "packages/goxlr/goxlr_panel.h"

#include "packages/goxlr/goxlr.h"
#include "packages/kit/AddressPanel.h"

namespace lattiscope {

void registerGoXlrPanel(editor::PanelRegistry& panels) {
    panels.add("GoXLR", [](Package& package, QWidget* parent) -> QWidget* {
        auto& goxlr = dynamic_cast<GoXlrPackage&>(package);
        return new AddressPanel(
            goxlr.client().status(), [&goxlr](const auto& url) { goxlr.setUrl(url); },
            "GoXLR WS Url", parent);
    });
}

} // namespace lattiscope
