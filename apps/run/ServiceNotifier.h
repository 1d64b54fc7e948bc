#pragma once

#include <QByteArray>
#include <QTimer>

namespace lattiscope {

// Tells the service manager that started the runner how it is doing: "READY=1" once the
// project runs, "RELOADING=1" while it reads the file again, "STOPPING=1" on the way out, each
// as one datagram to $NOTIFY_SOCKET. While the manager watches the runner it is fed
// "WATCHDOG=1" from the event loop at half its interval, so a main thread that hangs stops
// feeding it and gets restarted. Without NOTIFY_SOCKET nothing is sent.
class ServiceNotifier {
public:
    // Reads the manager's variables and takes them out of the environment, so programs the
    // runner starts do not speak for it. Make it before any other thread starts.
    ServiceNotifier();

    void send(const QByteArray& state) const;
    // Starts feeding the watchdog when the manager asked for one for this process.
    void feedWatchdog();

private:
    QByteArray socketAddress_;
    int64_t watchdogUsec_ = 0;
    QTimer watchdogTimer_;
};

} // namespace lattiscope
