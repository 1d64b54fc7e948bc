#include "RealObs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace lattiscope::testing {

namespace {

// A port nothing on this machine listens on now.
uint16_t freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

} // namespace

RealObs::RealObs() {
    if (QStandardPaths::findExecutable("obs").isEmpty()) {
        failure_ = "OBS Studio is not installed (scripts/install-deps installs it)";
        return;
    }
    if (!x_.failure().isEmpty()) {
        failure_ = x_.failure();
        return;
    }
    port_ = freePort();
    if (!port_ || !home_.isValid() || !writeSettings()) {
        failure_ = "cannot prepare a home for OBS";
        return;
    }
    start();
}

RealObs::~RealObs() {
    kill();
}

QString RealObs::url() const {
    return QString("ws://127.0.0.1:%1").arg(port_);
}

// A user's settings after the first run (FirstRun=true: else OBS opens its set-up wizard, which
// holds the window thread while it waits for Twitch's ingest list, unreachable here), the
// WebSocket server on behind a password, and a stream server on the loopback.
bool RealObs::writeSettings() {
    QDir config(home_.path() + "/.config/obs-studio");
    const QString profile = "basic/profiles/Untitled";
    if (!config.mkpath(profile)) return false;
    auto write = [&](const QString& path, const QString& text) {
        QFile file(config.filePath(path));
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    };
    return write("global.ini",
                 QString("[General]\nFirstRun=true\n\n"
                         "[Basic]\nProfile=Untitled\nProfileDir=Untitled\n"
                         "SceneCollection=Untitled\nSceneCollectionFile=Untitled\n\n"
                         "[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\nServerPort=%1\n"
                         "AlertsEnabled=false\nAuthRequired=true\nServerPassword=%2\n")
                     .arg(port_)
                     .arg(password_)) &&
           write(profile + "/basic.ini", "[General]\nName=Untitled\n") &&
           write(
               profile + "/service.json",
               R"({"type":"rtmp_custom","settings":{"server":"rtmp://127.0.0.1/live","key":""}})");
}

bool RealObs::start() {
    if (process_.state() != QProcess::NotRunning) return true;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home_.path());
    environment.insert("DISPLAY", x_.displayName());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    // OBS fetches service lists at start; they go to a closed local port instead of out.
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        environment.insert(proxy, "http://127.0.0.1:9");
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(home_.path());
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Killed on purpose, it would otherwise offer a safe mode at the next start.
    process_.start("obs", {"--disable-shutdown-check"});
    if (!process_.waitForStarted(10000)) {
        failure_ = "OBS did not start: " + process_.errorString();
        return false;
    }
    return waitForServer();
}

bool RealObs::waitForServer() {
    // Software rendering on a busy machine makes the first start slow.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (process_.state() == QProcess::NotRunning) {
            failure_ = QString("OBS exited with code %1 while starting").arg(process_.exitCode());
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(250)) return true;
        process_.waitForFinished(250);
    }
    failure_ = QString("OBS did not open its WebSocket server on port %1").arg(port_);
    return false;
}

// The stop reaches each thread a little later: until then OBS may still answer.
void RealObs::freeze() {
    if (process_.state() == QProcess::NotRunning) return;
    const qint64 pid = process_.processId();
    ::kill(pid_t(pid), SIGSTOP);
    auto allStopped = [pid] {
        QDir tasks(QString("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + "/stat"));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            const qsizetype state = text.lastIndexOf(')') + 2;
            if (state < text.size() && text[state] != 'T' && text[state] != 't') return false;
        }
        return true;
    };
    QDeadlineTimer deadline(5000);
    while (!allStopped() && !deadline.hasExpired())
        QThread::msleep(5);
}

void RealObs::thaw() {
    if (process_.state() != QProcess::NotRunning) ::kill(pid_t(process_.processId()), SIGCONT);
}

void RealObs::kill() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(process_.processId()), SIGKILL);
    process_.waitForFinished(10000);
}

} // namespace lattiscope::testing
