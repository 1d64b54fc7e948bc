#pragma once

#include "apps/common/DBusSignal.h"

#include <QDBusConnection>

namespace lattiscope {

// Hears the system announce sleep and wake (logind's PrepareForSleep, from logind only) and,
// on waking, has the program look again at what waits on its own clock, which stood still
// meanwhile (afterSleep). Without the bus (a container, a test) it hears nothing.
class SleepWatch {
public:
    static constexpr char kService[] = "org.freedesktop.login1";
    static constexpr char kPath[] = "/org/freedesktop/login1";
    static constexpr char kInterface[] = "org.freedesktop.login1.Manager";

    explicit SleepWatch(QDBusConnection bus = QDBusConnection::systemBus());
    bool listening() const { return prepareForSleep_.listening(); }

private:
    DBusSignal prepareForSleep_;
};

} // namespace lattiscope
