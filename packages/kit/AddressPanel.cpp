/*
 * Shows one form or button set chosen by the connection's phase, and rebuilds it whenever the
 * status changes. The form and the Disconnect button both report through the same setter: typed
 * text sets an address, and none clears it.
 */
#include "packages/kit/AddressPanel.h"

#include "packages/kit/ConnectionState.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope {

using Phase = ConnectionState::Phase;

AddressPanel::AddressPanel(ConnectionStatus& status, SetAddress setAddress, QString placeholder,
                           QWidget* parent, editor::FieldEcho echo)
    : PanelSection("Socket API", parent), status_(status), setAddress_(std::move(setAddress)),
      placeholder_(std::move(placeholder)), echo_(echo) {
    // Every status change asks for a rebuild; the direct rebuild fills the section once at
    // creation.
    changes_ = status_.changed().connect([this](const ConnectionState&) { rebuildLater(); });
    rebuild();
}

void AddressPanel::build(QVBoxLayout* layout) {
    const ConnectionState& state = status_.state();
    // Passing no text is how the owner hears a disconnect, since the form passes its typed text to
    // the same setter.
    auto disconnect = [this] { setAddress_(std::nullopt); };
    switch (state.phase) {
    case Phase::Disconnected:
    case Phase::Failed:
    case Phase::Stopped:
        // Disconnected, Failed and Stopped offer the form. The reason shows under it only when one
        // was recorded, for example "Failed: token refused".
        layout->addLayout(editor::submitRow(body(), placeholder_, echo_,
                                            [this](const QString& text) { setAddress_(text); }));
        if (!state.lastError.isEmpty()) layout->addWidget(new QLabel(describe(state)));
        break;
    case Phase::Connected:
        layout->addWidget(editor::panelButton(body(), "Disconnect", disconnect));
        break;
    case Phase::Connecting:
        // Disconnect stays offered: a connection that never answers must not lock the form.
        layout->addWidget(new QLabel("Loading..."));
        layout->addWidget(editor::panelButton(body(), "Disconnect", disconnect));
        break;
    case Phase::Reconnecting:
        // describe gives the attempt and the reason, for example "Reconnecting (attempt 2):
        // connection refused".
        layout->addWidget(new QLabel(describe(state)));
        layout->addWidget(editor::panelButton(body(), "Disconnect", disconnect));
        break;
    }
}

} // namespace lattiscope
