/*
 * Builds the "Websocket" settings panel: an address field with "Add WebSocket", and
 * AddressListPanel given the package's changed() signal and a function that builds the listing
 * from websockets().
 */
#include "packages/websocketClient/websocketClient_panel.h"

#include "packages/kit/AddressListPanel.h"
#include "packages/kit/ConnectionStatusView.h"
#include "packages/websocketClient/websocketClient.h"

#include <QLineEdit>

namespace lattiscope {

namespace {

// Each address with "Remove", and under it its status view: the state with why it is down,
// and the button that connects or stops it.
AddressListPanel::Listing listing(WebSocketClientPackage& package) {
    AddressListPanel::Listing listed;
    for (const auto& connection : package.websockets()) {
        // The address is copied and the Connection itself is not captured, so the row's buttons
        // still name their address when they run later.
        const QString url = connection->url;
        ConnectionStatus& status = connection->socket->status();
        auto statusView = [&package, &status, url](QWidget*) -> QWidget* {
            // Connect goes through addWebsocket, which reconnects a known address; stop keeps the
            // address listed.
            return new ConnectionStatusView(status,
                                            {[&package, url] { package.addWebsocket(url); },
                                             [&package, url] { package.stopWebsocket(url); }});
        };
        listed.rows.push_back({{{url}},
                               removal(url, [&package, url] { package.removeWebsocket(url); }),
                               {{}, statusView}});
    }
    return listed;
}

} // namespace

void registerWebSocketClientPanel(editor::PanelRegistry& panels) {
    panels.add<WebSocketClientPackage>(
        [](WebSocketClientPackage& client, QWidget* parent) -> QWidget* {
            auto* url = new QLineEdit;
            url->setPlaceholderText("WebSocket URL");
            auto add = [&client, url] {
                // Only an empty field is ignored; the text is used as typed, without trimming, and
                // the field is cleared after adding.
                if (url->text().isEmpty()) return;
                client.addWebsocket(url->text());
                url->clear();
            };
            return new AddressListPanel(
                {"IP Address", ""}, {url, "Add WebSocket", add}, client.changed(),
                [&client] { return listing(client); }, parent);
        });
}

} // namespace lattiscope
