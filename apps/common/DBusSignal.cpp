/*
 * Ties a slot of this object to one D-Bus signal for as long as the object lives, and passes each
 * message heard straight to the stored function.
 */
#include "apps/common/DBusSignal.h"

#include <QDBusMessage>

namespace lattiscope {

DBusSignal::DBusSignal(QDBusConnection bus, Match match,
                       std::function<void(const QDBusMessage&)> heard)
    : bus_(std::move(bus)), match_(std::move(match)), heard_(std::move(heard)) {
    // The connect is tried only on a connected bus, and its result decides whether the destructor
    // disconnects.
    listening_ =
        bus_.isConnected() && bus_.connect(match_.service, match_.path, match_.interface,
                                           match_.name, this, SLOT(received(QDBusMessage)));
}

DBusSignal::~DBusSignal() {
    if (listening_)
        bus_.disconnect(match_.service, match_.path, match_.interface, match_.name, this,
                        SLOT(received(QDBusMessage)));
}

void DBusSignal::received(const QDBusMessage& message) {
    heard_(message);
}

} // namespace lattiscope
