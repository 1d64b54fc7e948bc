#include "packages/websocketServer/websocketServer_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/websocketServer/websocketServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

class WebSocketServerPanel : public QWidget {
public:
    WebSocketServerPanel(WebSocketServerPackage& package, QWidget* parent)
        : QWidget(parent), package_(package),
          table_(editor::panelTable({"Port", "Clients", "Also allowed web pages", ""})) {
        auto* port = new QSpinBox;
        port->setAccessibleName("Port");
        port->setRange(0, 65535);
        port->setValue(1890);
        auto* start = editor::panelButton(this, "Start Server",
                                          [this, port] { package_.startServer(port->value()); });
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(table_);
        layout->addLayout(editor::panelRow({port, start}));
        layout->addStretch(1);
        changes_ = package_.changed().connect([this] { refresh(); });
        refresh();
    }

private:
    void refresh() {
        const auto& servers = package_.websockets();
        table_->setVisible(!servers.empty());
        table_->setRowCount(int(servers.size()));
        for (int row = 0; row < int(servers.size()); ++row) {
            const auto& server = servers[size_t(row)];
            table_->setItem(row, 0, new QTableWidgetItem(QString::number(server.port)));
            // A server whose port could not be opened says so instead of counting clients.
            QString clients = server.error.isEmpty()
                                  ? QString("%1 Connections").arg(server.connections.size())
                                  : server.error;
            table_->setItem(row, 1, new QTableWidgetItem(clients));
            table_->setCellWidget(row, 2, originsField(server));
            table_->setCellWidget(
                row, 3,
                editor::removeButton(this, QString("the server on port %1").arg(server.port),
                                     [this, port = server.port] { package_.stopServer(port); }));
        }
    }

    // Programs and this machine's pages always connect; pages from elsewhere only once listed
    // here, separated by spaces or commas.
    QLineEdit* originsField(const WebSocketServerPackage::Server& server) {
        auto* field = new QLineEdit(
            QStringList(server.alsoAllowed.begin(), server.alsoAllowed.end()).join(", "));
        field->setAccessibleName(QString("Also allowed web pages on port %1").arg(server.port));
        field->setPlaceholderText("https://overlay.example");
        connect(field, &QLineEdit::editingFinished, this, [this, field, port = server.port] {
            static const QRegularExpression kSeparators("[,\\s]+");
            QStringList origins = field->text().split(kSeparators, Qt::SkipEmptyParts);
            package_.allowOrigins(port, {origins.begin(), origins.end()});
        });
        return field;
    }

    WebSocketServerPackage& package_;
    QTableWidget* table_;
    Subscription changes_;
};

} // namespace

void registerWebSocketServerPanel(editor::PanelRegistry& panels) {
    panels.add("WebSocket Server", [](Package& package, QWidget* parent) -> QWidget* {
        return new WebSocketServerPanel(dynamic_cast<WebSocketServerPackage&>(package), parent);
    });
}

} // namespace lattiscope
