#include "packages/websocketClient/websocketClient_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/websocketClient/websocketClient.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

using State = WebSocketClientPackage::State;

class WebSocketClientPanel : public QWidget {
public:
    WebSocketClientPanel(WebSocketClientPackage& package, QWidget* parent)
        : QWidget(parent), package_(package),
          table_(editor::panelTable({"IP Address", "State", ""})) {
        auto* url = new QLineEdit;
        url->setPlaceholderText("WebSocket URL");
        auto* add = editor::panelButton(this, "Add WebSocket", [this, url] {
            if (url->text().isEmpty()) return;
            package_.addWebsocket(url->text());
            url->clear();
        });
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(table_);
        layout->addLayout(editor::panelRow({url, add}));
        layout->addStretch(1);
        changes_ = package_.changed().connect([this] { refresh(); });
        refresh();
    }

private:
    static QString describe(State state) {
        switch (state) {
        case State::Connected:
            return "Connected";
        case State::Connecting:
            return "Connecting";
        case State::Disconnected:
            break;
        }
        return "Disconnected";
    }

    void refresh() {
        std::vector<editor::AddressRow> rows;
        for (const auto& connection : package_.websockets())
            rows.push_back({connection.url, describe(connection.state),
                            connection.state == State::Disconnected,
                            [this, url = connection.url] { package_.addWebsocket(url); },
                            [this, url = connection.url] { package_.removeWebsocket(url); }});
        editor::fillAddressTable(this, table_, rows);
    }

    WebSocketClientPackage& package_;
    QTableWidget* table_;
    Subscription changes_;
};

} // namespace

void registerWebSocketClientPanel(editor::PanelRegistry& panels) {
    panels.add("Websocket", [](Package& package, QWidget* parent) -> QWidget* {
        return new WebSocketClientPanel(dynamic_cast<WebSocketClientPackage&>(package), parent);
    });
}

} // namespace lattiscope
