#include "apps/common/QuitOnSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace lattiscope {

namespace {

// The handler only writes the signal's number to a socket; the event loop reads it and calls
// what was asked for that signal.
int signalSockets[2] = {-1, -1};
std::map<int, std::function<void()>> handlers; // touched on the event loop's thread only

void onSignal(int number) {
    char byte = char(number);
    [[maybe_unused]] auto written = ::write(signalSockets[0], &byte, 1);
}

void onSignalCall(QCoreApplication& app, int number, std::function<void()> handle) {
    if (signalSockets[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) return;
        auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char numbers[16];
            ssize_t count = ::read(signalSockets[1], numbers, sizeof numbers);
            for (ssize_t i = 0; i < count; ++i)
                if (auto handler = handlers.find(numbers[i]); handler != handlers.end())
                    handler->second();
        });
    }
    handlers[number] = std::move(handle);
    std::signal(number, onSignal);
}

} // namespace

void quitOnSignals(QCoreApplication& app, int exitCode) {
    for (int number : {SIGINT, SIGTERM})
        onSignalCall(app, number, [&app, exitCode] { app.exit(exitCode); });
}

void reloadOnHangUp(QCoreApplication& app, std::function<void()> reload) {
    onSignalCall(app, SIGHUP, std::move(reload));
}

} // namespace lattiscope
