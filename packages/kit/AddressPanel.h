#pragma once

#include "core/Subscription.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace lattiscope {

class ConnectionStatus;

// The settings panel of a package that talks to a local program at an address the user
// types: "Socket API", then by the connection's state the address form when there is none,
// Disconnect when connected, "Loading..." while connecting, and why it is down with
// Disconnect while it is being tried again.
class AddressPanel : public QWidget {
public:
    using SetAddress = std::function<void(const std::optional<QString>& url)>;
    AddressPanel(ConnectionStatus& status, SetAddress setAddress, QString placeholder,
                 QWidget* parent);

private:
    void refresh();

    ConnectionStatus& status_;
    SetAddress setAddress_;
    QString placeholder_;
    QWidget* body_;
    Subscription changes_;
};

} // namespace lattiscope
