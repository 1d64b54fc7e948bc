#include "packages/kit/AddressPanel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/kit/ConnectionState.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope {

using Phase = ConnectionState::Phase;

AddressPanel::AddressPanel(ConnectionStatus& status, SetAddress setAddress, QString placeholder,
                           QWidget* parent, Echo echo)
    : QWidget(parent), status_(status), setAddress_(std::move(setAddress)),
      placeholder_(std::move(placeholder)), echo_(echo) {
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
    changes_ = status_.changed().connect([this](const ConnectionState&) {
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
    });
    refresh();
}

void AddressPanel::refresh() {
    delete body_->layout();
    qDeleteAll(body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    const ConnectionState& state = status_.state();
    auto disconnect = [this] { setAddress_(std::nullopt); };
    switch (state.phase) {
    case Phase::Disconnected: {
        auto* url = new QLineEdit;
        url->setPlaceholderText(placeholder_);
        if (echo_ == Echo::Masked) url->setEchoMode(QLineEdit::Password);
        auto submit = [this, url = QPointer(url)] {
            QString address = url ? url->text().trimmed() : QString();
            if (!address.isEmpty()) setAddress_(address);
        };
        QObject::connect(url, &QLineEdit::returnPressed, body_, submit);
        layout->addLayout(editor::panelRow({url, editor::panelButton(body_, "Submit", submit)}));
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

} // namespace lattiscope
