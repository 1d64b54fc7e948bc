#pragma once

class QCoreApplication;

namespace lattiscope {

// SIGINT and SIGTERM end the event loop with the exit code, so the program ends the way it
// does when asked from inside: everything still waiting to be saved is written.
void quitOnSignals(QCoreApplication& app, int exitCode = 0);

} // namespace lattiscope
