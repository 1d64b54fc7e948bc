#include "apps/run/ServiceNotifier.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lattiscope {

namespace {

// The watchdog interval the manager set for this process, or 0. A WATCHDOG_PID naming
// another process means the interval was meant for that one.
int64_t watchdogIntervalUsec() {
    bool valid = false;
    int64_t usec = qEnvironmentVariable("WATCHDOG_USEC").toLongLong(&valid);
    if (!valid || usec <= 0) return 0;
    if (qEnvironmentVariableIsSet("WATCHDOG_PID") &&
        qEnvironmentVariable("WATCHDOG_PID").toLongLong() != ::getpid())
        return 0;
    return usec;
}

} // namespace

ServiceNotifier::ServiceNotifier()
    : socketAddress_(qgetenv("NOTIFY_SOCKET")), watchdogUsec_(watchdogIntervalUsec()) {
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
        qunsetenv(name);
}

void ServiceNotifier::send(const QByteArray& state) const {
    // A path, or an abstract name written with a leading '@' (a zero byte on the wire).
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool abstract = socketAddress_.startsWith('@');
    if ((!abstract && !socketAddress_.startsWith('/')) ||
        size_t(socketAddress_.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, socketAddress_.constData(), socketAddress_.size());
    if (abstract) address.sun_path[0] = '\0';
    // An abstract name ends where the given bytes end; a path at its terminating zero.
    socklen_t length =
        socklen_t(offsetof(sockaddr_un, sun_path) + socketAddress_.size() + (abstract ? 0 : 1));

    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // The manager may be gone or busy; the runner goes on either way.
    [[maybe_unused]] auto sent =
        ::sendto(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<sockaddr*>(&address), length);
    ::close(fd);
}

void ServiceNotifier::feedWatchdog() {
    if (watchdogUsec_ == 0 || socketAddress_.isEmpty()) return;
    QObject::connect(&watchdogTimer_, &QTimer::timeout, &watchdogTimer_,
                     [this] { send("WATCHDOG=1"); });
    watchdogTimer_.start(std::chrono::milliseconds(std::max<int64_t>(1, watchdogUsec_ / 2000)));
    send("WATCHDOG=1");
}

} // namespace lattiscope
