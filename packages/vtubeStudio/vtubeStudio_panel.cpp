#include "packages/vtubeStudio/vtubeStudio_panel.h"

#include "packages/kit/AddressListPanel.h"
#include "packages/kit/ConnectionStatusView.h"
#include "packages/vtubeStudio/vtubeStudio.h"

#include <QLineEdit>

namespace lattiscope {

namespace {

const QString kLocalApi = "ws://localhost:8001";

// Each address (with a warning when its plugin token will not outlive this run) and
// "Remove", and under it its status view. Connecting again uses the token kept for the
// instance: no new approval is asked for unless VTube Studio refuses it.
AddressListPanel::Listing listing(VtubeStudioPackage& package) {
    AddressListPanel::Listing listed;
    for (const auto& instance : package.instances()) {
        const QString url = instance.url;
        QString shown = url;
        if (!instance.tokenNotSaved.isEmpty()) shown += " (token " + instance.tokenNotSaved + ")";
        ConnectionStatus& status = instance.client->status();
        auto statusView = [&package, &status, url](QWidget*) -> QWidget* {
            return new ConnectionStatusView(status,
                                            {[&package, url] { package.addInstance(url); },
                                             [&package, url] { package.disconnectInstance(url); }});
        };
        listed.rows.push_back({{{shown}},
                               removal(url, [&package, url] { package.removeInstance(url); }),
                               {{}, statusView}});
    }
    return listed;
}

} // namespace

void registerVtubeStudioPanel(editor::PanelRegistry& panels) {
    panels.add<VtubeStudioPackage>([](VtubeStudioPackage& vts, QWidget* parent) -> QWidget* {
        auto* url = new QLineEdit(kLocalApi);
        url->setPlaceholderText("URL");
        auto add = [&vts, url] {
            if (url->text().trimmed().isEmpty()) return;
            vts.addInstance(url->text().trimmed());
            url->setText(kLocalApi);
        };
        return new AddressListPanel(
            {"IP Address", ""}, {url, "Connect", add}, vts.changed(),
            [&vts] { return listing(vts); }, parent);
    });
}

} // namespace lattiscope
