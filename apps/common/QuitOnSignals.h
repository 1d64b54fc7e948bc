#pragma once

#include <functional>

class QCoreApplication;

namespace lattiscope {

// SIGINT and SIGTERM end the event loop with the exit code, so the program ends the way it
// does when asked from inside: everything still waiting to be saved is written.
void quitOnSignals(QCoreApplication& app, int exitCode = 0);

// SIGHUP calls `reload` on the event loop, as services are told to read their files again.
void reloadOnHangUp(QCoreApplication& app, std::function<void()> reload);

} // namespace lattiscope
