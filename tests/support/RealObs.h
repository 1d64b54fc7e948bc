#pragma once

#include "XServer.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>

namespace lattiscope::testing {

// Debian's OBS Studio for tests, run headless on a private X server with software OpenGL and
// a home of its own, its WebSocket server on a free port behind a password. It dies with the
// test program even when that crashes. Tests skip, saying why, where it cannot run.
class RealObs {
public:
    RealObs();
    ~RealObs();
    RealObs(const RealObs&) = delete;
    RealObs& operator=(const RealObs&) = delete;

    // Empty while OBS runs (or was stopped on purpose); otherwise why it could not start.
    const QString& failure() const { return failure_; }
    // ws://127.0.0.1:PORT: OBS listens on every interface, tests use the loopback only.
    QString url() const;
    const QString& password() const { return password_; }

    // Starts OBS (again, with the settings it saved) and waits until its server accepts
    // connections; false, with the failure, when it does not.
    bool start();
    // SIGSTOP and SIGCONT: a frozen OBS keeps its connections open and answers nothing.
    void freeze();
    void thaw();
    // SIGKILL, then waits for the process to end.
    void kill();

private:
    bool writeSettings();
    bool waitForServer();

    XServer x_;
    QTemporaryDir home_;
    QProcess process_;
    uint16_t port_ = 0;
    QString password_ = "lattiscope-test";
    QString failure_;
};

} // namespace lattiscope::testing
