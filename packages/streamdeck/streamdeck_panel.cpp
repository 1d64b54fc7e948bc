#include "packages/streamdeck/streamdeck_panel.h"

#include "packages/kit/AddressListPanel.h"
#include "packages/streamdeck/streamdeck.h"

#include <QSpinBox>

namespace lattiscope {

namespace {

using Phase = StreamDeckPackage::Phase;
using FormState = AddressListPanel::FormState;

// The one server while it runs, with whether the plug-in is attached; the form starting it
// while it does not, with why the last start failed.
AddressListPanel::Listing listing(StreamDeckPackage& package) {
    const auto& state = package.state();
    AddressListPanel::Listing listed;
    if (state.phase == Phase::Running) {
        listed.form = FormState::Hidden;
        listed.rows.push_back(
            {{{QString::number(state.port)},
              {"WebSocket server running"},
              {package.connected() ? "Stream Deck connected" : "No Stream Deck connected"}},
             {"Stop Server", {}, [&package] { package.stop(); }}});
    } else {
        listed.form = state.phase == Phase::Starting ? FormState::Busy : FormState::Open;
        listed.note = state.error;
    }
    return listed;
}

} // namespace

void registerStreamDeckPanel(editor::PanelRegistry& panels) {
    panels.add<StreamDeckPackage>([](StreamDeckPackage& deck, QWidget* parent) -> QWidget* {
        QSpinBox* port = portField(1880);
        return new AddressListPanel(
            {"Port", "Server", "Stream Deck", ""},
            {port, "Start Server", [&deck, port] { deck.startServer(port->value()); },
             "Starting Server..."},
            deck.changed(), [&deck] { return listing(deck); }, parent);
    });
}

} // namespace lattiscope
