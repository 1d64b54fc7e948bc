#include "packages/goxlr/goxlr_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/goxlr/goxlr.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

using Phase = ConnectionState::Phase;

// "Socket API", then by the connection's state: the address form when there is none,
// Disconnect when connected, "Loading..." while connecting, and why it is down with
// Disconnect while it is being tried again.
class GoXlrPanel : public QWidget {
public:
    GoXlrPanel(GoXlrPackage& package, QWidget* parent) : QWidget(parent), package_(package) {
        auto* layout = new QVBoxLayout(this);
        auto* heading = new QLabel("Socket API");
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        layout->addWidget(heading);
        body_ = new QWidget;
        layout->addWidget(body_);
        layout->addStretch(1);
        // On the loop's next turn: the change may come from a widget being replaced.
        changes_ = package_.client().status().changed().connect([this](const ConnectionState&) {
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        refresh();
    }

private:
    void refresh() {
        delete body_->layout();
        qDeleteAll(body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        auto* layout = new QVBoxLayout(body_);
        layout->setContentsMargins(0, 0, 0, 0);
        const ConnectionState& state = package_.client().status().state();
        auto disconnect = [this] { package_.setUrl(std::nullopt); };
        switch (state.phase) {
        case Phase::Disconnected: {
            auto* url = new QLineEdit;
            url->setPlaceholderText("GoXLR WS Url");
            auto submit = [this, url = QPointer(url)] {
                QString address = url ? url->text().trimmed() : QString();
                if (!address.isEmpty()) package_.setUrl(address);
            };
            QObject::connect(url, &QLineEdit::returnPressed, body_, submit);
            layout->addLayout(
                editor::panelRow({url, editor::panelButton(body_, "Submit", submit)}));
            if (!state.lastError.isEmpty()) layout->addWidget(new QLabel(describe(state)));
            break;
        }
        case Phase::Connected:
            layout->addWidget(editor::panelButton(body_, "Disconnect", disconnect));
            break;
        case Phase::Connecting:
            layout->addWidget(new QLabel("Loading..."));
            break;
        case Phase::Reconnecting:
            layout->addWidget(new QLabel(describe(state)));
            layout->addWidget(editor::panelButton(body_, "Disconnect", disconnect));
            break;
        }
    }

    GoXlrPackage& package_;
    QWidget* body_;
    Subscription changes_;
};

} // namespace

void registerGoXlrPanel(editor::PanelRegistry& panels) {
    panels.add("GoXLR", [](Package& package, QWidget* parent) -> QWidget* {
        return new GoXlrPanel(dynamic_cast<GoXlrPackage&>(package), parent);
    });
}

} // namespace lattiscope
