#include "packages/goxlr/goxlr_panel.h"

#include "packages/goxlr/goxlr.h"
#include "packages/kit/AddressPanel.h"

namespace lattiscope {

void registerGoXlrPanel(editor::PanelRegistry& panels) {
    panels.add<GoXlrPackage>([](GoXlrPackage& goxlr, QWidget* parent) -> QWidget* {
        return new AddressPanel(
            goxlr.client().status(), [&goxlr](const auto& url) { goxlr.setUrl(url); },
            "GoXLR WS Url", parent);
    });
}

} // namespace lattiscope
