#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

class QDBusMessage;

namespace lattiscope {

// Hears one D-Bus signal for as long as it lives, handing each message to a function. When
// `service` is given, only that service's current owner is heard: another program on the bus
// cannot speak in its name.
class DBusSignal : public QObject {
    Q_OBJECT
public:
    struct Match {
        QString service, path, interface, name;
    };
    DBusSignal(QDBusConnection bus, Match match, std::function<void(const QDBusMessage&)> heard);
    ~DBusSignal() override;
    DBusSignal(const DBusSignal&) = delete;
    DBusSignal& operator=(const DBusSignal&) = delete;

    // False when the bus is not there (no session or system bus on this machine).
    bool listening() const { return listening_; }

private slots:
    void received(const QDBusMessage& message);

private:
    QDBusConnection bus_;
    Match match_;
    std::function<void(const QDBusMessage&)> heard_;
    bool listening_ = false;
};

} // namespace lattiscope
