#pragma once

#include "core/Subscription.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace lattiscope {

class ConnectionStatus;

// The settings panel section of a package whose connection follows one text the user types
// (a local program's address, a service's token): "Socket API", then by the connection's
// state the form when there is none, Disconnect when connected, "Loading..." while
// connecting, and why it is down with Disconnect while it is being tried again.
class AddressPanel : public QWidget {
public:
    using SetAddress = std::function<void(const std::optional<QString>& text)>;
    enum class Echo { Shown, Masked }; // tokens are masked
    AddressPanel(ConnectionStatus& status, SetAddress setAddress, QString placeholder,
                 QWidget* parent, Echo echo = Echo::Shown);

private:
    void refresh();

    ConnectionStatus& status_;
    SetAddress setAddress_;
    QString placeholder_;
    Echo echo_;
    QWidget* body_;
    Subscription changes_;
};

} // namespace lattiscope
