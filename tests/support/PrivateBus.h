#pragma once

#include "EventLoop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace lattiscope::testing {

// A D-Bus session bus of the test's own, so no desktop's services are touched: a dbus-daemon
// started for it, ended with it. Each connection made is a separate program on the bus.
class PrivateBus {
public:
    PrivateBus() {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return;
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!waitFor([&] { return daemon_.canReadLine(); }, 20000)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.waitForFinished(10000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus could not be started.
    const QString& address() const { return address_; }
    // A new connection to the bus, named for the test.
    QDBusConnection connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// A call to the bus itself, waited for: whatever the connection sent before has been routed,
// and the answers and signals it had before are handled.
inline bool roundTrip(const QDBusConnection& connection) {
    QDBusPendingCallWatcher watcher(connection.interface()->asyncCall("GetId"));
    bool answered = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
    return waitFor([&] { return answered; }, 20000);
}

} // namespace lattiscope::testing
