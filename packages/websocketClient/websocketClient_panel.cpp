#include "packages/websocketClient/websocketClient_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/kit/ConnectionStatusView.h"
#include "packages/websocketClient/websocketClient.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

// The addresses as blocks (the address, its state with why it is down and the button that
// connects or stops it, "Remove"), and the form adding one.
class WebSocketClientPanel : public QWidget {
public:
    WebSocketClientPanel(WebSocketClientPackage& package, QWidget* parent)
        : QWidget(parent), package_(package), rows_(new QVBoxLayout) {
        auto* url = new QLineEdit;
        url->setPlaceholderText("WebSocket URL");
        auto* add = editor::panelButton(this, "Add WebSocket", [this, url] {
            if (url->text().isEmpty()) return;
            package_.addWebsocket(url->text());
            url->clear();
        });
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(rows_);
        layout->addLayout(editor::panelRow({url, add}));
        layout->addStretch(1);
        changes_ = package_.changed().connect([this] { refresh(); });
        refresh();
    }

private:
    // Only additions and removals rebuild; each block's status view follows its state.
    void refresh() {
        QStringList urls;
        for (const auto& connection : package_.websockets())
            urls << connection->url;
        if (urls == shown_) return;
        shown_ = urls;
        while (QLayoutItem* item = rows_->takeAt(0)) {
            if (QWidget* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        for (const auto& connection : package_.websockets())
            rows_->addWidget(block(*connection));
    }

    QWidget* block(WebSocketClientPackage::Connection& connection) {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(frame);
        auto* address = new QLabel(connection.url, frame);
        address->setWordWrap(true);
        const QString url = connection.url;
        auto* top = new QHBoxLayout;
        top->addWidget(address, 1);
        top->addWidget(
            editor::removeButton(this, url, [this, url] { package_.removeWebsocket(url); }));
        layout->addLayout(top);
        layout->addWidget(new ConnectionStatusView(connection.socket->status(),
                                                   {[this, url] { package_.addWebsocket(url); },
                                                    [this, url] { package_.stopWebsocket(url); }},
                                                   frame));
        return frame;
    }

    WebSocketClientPackage& package_;
    QVBoxLayout* rows_;
    QStringList shown_;
    Subscription changes_;
};

} // namespace

void registerWebSocketClientPanel(editor::PanelRegistry& panels) {
    panels.add("Websocket", [](Package& package, QWidget* parent) -> QWidget* {
        return new WebSocketClientPanel(dynamic_cast<WebSocketClientPackage&>(package), parent);
    });
}

} // namespace lattiscope
