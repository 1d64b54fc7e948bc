#pragma once

#include "core/engine/Subscription.h"
#include "editor/settings/PanelWidgets.h"

#include <functional>
#include <optional>

namespace lattiscope {

class ConnectionStatus;

// The settings panel section of a package whose connection follows one text the user types
// (a local program's address, a service's token): "Socket API", then by the connection's
// state the form when there is none, Disconnect when connected, "Loading..." with Disconnect
// while connecting, and why it is down with Disconnect while it is being tried again.
class AddressPanel : public editor::PanelSection {
public:
    using SetAddress = std::function<void(const std::optional<QString>& text)>;
    AddressPanel(ConnectionStatus& status, SetAddress setAddress, QString placeholder,
                 QWidget* parent, editor::FieldEcho echo = editor::FieldEcho::Shown);

private:
    void build(QVBoxLayout* layout) override;

    ConnectionStatus& status_;
    SetAddress setAddress_;
    QString placeholder_;
    editor::FieldEcho echo_;
    Subscription changes_;
};

} // namespace lattiscope
