#include "packages/vtubeStudio/vtubeStudio_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/kit/AddressListPanel.h"
#include "packages/vtubeStudio/vtubeStudio.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lattiscope {

namespace {

using Cell = AddressListPanel::Cell;

const QString kLocalApi = "ws://localhost:8001";

// The instance's state in words, with "Connect" after it while it is disconnected: the token
// kept for the instance is used again, no new approval is asked for.
Cell stateCell(VtubeStudioPackage& package, const VtubeStudioPackage::Instance& instance) {
    QString state = describe(*instance.client);
    if (!instance.tokenNotSaved.isEmpty()) state += "; token " + instance.tokenNotSaved;
    const bool offerConnect = instance.client->state() == VtsClient::State::Disconnected;
    return {state, [&package, state, offerConnect, url = instance.url](QWidget* panel) {
                auto* cell = new QWidget;
                auto* line = new QHBoxLayout(cell);
                line->setContentsMargins(4, 0, 4, 0);
                auto* label = new QLabel(state);
                label->setWordWrap(true);
                line->addWidget(label, 1);
                if (offerConnect)
                    line->addWidget(editor::panelButton(
                        panel, "Connect", [&package, url] { package.addInstance(url); }));
                return cell;
            }};
}

AddressListPanel::Listing listing(VtubeStudioPackage& package) {
    AddressListPanel::Listing listed;
    for (const auto& instance : package.instances())
        listed.rows.push_back({{{instance.url}, stateCell(package, instance)},
                               removal(instance.url, [&package, url = instance.url] {
                                   package.removeInstance(url);
                               })});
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
            {"IP Address", "State", ""}, {url, "Connect", add}, vts.changed(),
            [&vts] { return listing(vts); }, parent);
    });
}

} // namespace lattiscope
