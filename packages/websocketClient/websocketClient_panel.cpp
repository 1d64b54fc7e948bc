#include "packages/websocketClient/websocketClient_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/websocketClient/websocketClient.h"

#include <QHBoxLayout>
#include <QLabel>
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
    QWidget* stateCell(const WebSocketClientPackage::Connection& connection) {
        if (connection.state != State::Disconnected)
            return new QLabel(connection.state == State::Connected ? "Connected" : "Connecting");
        auto* cell = new QWidget;
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(4, 0, 4, 0);
        row->addWidget(new QLabel("Disconnected"), 1);
        row->addWidget(editor::panelButton(
            this, "Connect", [this, url = connection.url] { package_.addWebsocket(url); }));
        return cell;
    }

    void refresh() {
        const auto& connections = package_.websockets();
        table_->setVisible(!connections.empty());
        table_->setRowCount(int(connections.size()));
        for (int row = 0; row < int(connections.size()); ++row) {
            const auto& connection = connections[size_t(row)];
            table_->setItem(row, 0, new QTableWidgetItem(connection.url));
            table_->setCellWidget(row, 1, stateCell(connection));
            table_->setCellWidget(row, 2,
                                  editor::panelButton(this, "Remove", [this, url = connection.url] {
                                      package_.removeWebsocket(url);
                                  }));
        }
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
