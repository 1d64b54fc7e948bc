#include "RealBrowser.h"

#include "EventLoop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace lattiscope::testing {

namespace {

// Far more than the browser takes when all is well; only a wedged browser waits it out.
constexpr int kAnswerMs = 30000;

std::string jsonText(const QJsonValue& value) {
    // A document holds arrays and objects only: the value goes out inside an array.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2).toStdString();
}

// Whether a process of the group still runs. Dead ones wait as zombies until the system's init
// collects them, which can take a while, and they write nothing any more.
bool anyRunsIn(pid_t group) {
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything but its last ")".
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z") return true;
    }
    return false;
}

std::string failed(const QString& why) {
    return "<" + why.toStdString() + ">";
}

} // namespace

RealBrowser::RealBrowser() {
    if (QStandardPaths::findExecutable("chromium").isEmpty()) {
        failure_ = "Chromium is not installed (scripts/install-deps installs it)";
        return;
    }
    if (!home_.isValid()) {
        failure_ = "cannot make a home folder for Chromium";
        return;
    }
    QObject::connect(&devTools_, &QWebSocket::textMessageReceived, [this](const QString& text) {
        QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.contains("id")) answers_.insert(message["id"].toInt(), message);
    });
    // Its crash handler writes into the home folder whatever the profile: a home of its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home_.path());
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        environment.remove(variable);
    process_.setProcessEnvironment(environment);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    // A process group of its own, so its helper processes can be ended with it.
    process_.setChildProcessModifier([] {
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process_.start("chromium",
                   {"--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--user-data-dir=" + home_.filePath("profile"), "--remote-debugging-port=0",
                    "--no-first-run", "--no-default-browser-check",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--disable-extensions",
                    // Nothing it looks up leaves this machine.
                    "--host-resolver-rules=MAP *.test 127.0.0.1, MAP * ~NOTFOUND, "
                    "EXCLUDE localhost, EXCLUDE 127.0.0.1",
                    "about:blank"});
    if (!process_.waitForStarted(10000)) {
        failure_ = "Chromium did not start: " + process_.errorString();
        return;
    }
    if (!connectToDevTools()) stop();
}

RealBrowser::~RealBrowser() {
    stop();
}

// The browser writes its DevTools port and path into its profile once it listens.
bool RealBrowser::connectToDevTools() {
    QFile active(home_.filePath("profile/DevToolsActivePort"));
    QDeadlineTimer deadline(kAnswerMs);
    QStringList lines;
    while (lines.size() < 2) {
        if (process_.state() == QProcess::NotRunning) {
            failure_ =
                QString("Chromium exited with code %1 while starting").arg(process_.exitCode());
            return false;
        }
        if (deadline.hasExpired()) {
            failure_ = "Chromium did not open its DevTools port";
            return false;
        }
        process_.waitForFinished(50);
        if (active.open(QIODevice::ReadOnly)) {
            lines = QString::fromUtf8(active.readAll()).split('\n', Qt::SkipEmptyParts);
            active.close();
        }
    }
    devTools_.open(QUrl(QString("ws://127.0.0.1:%1%2").arg(lines[0], lines[1])));
    waitFor([&] { return devTools_.state() != QAbstractSocket::ConnectingState; }, kAnswerMs);
    if (devTools_.state() == QAbstractSocket::ConnectedState) return true;
    failure_ = "cannot reach Chromium's DevTools: " + devTools_.errorString();
    return false;
}

// The whole group at once: the home is thrown away, and helpers left behind would still write
// into it while it is removed.
void RealBrowser::stop() {
    devTools_.abort();
    if (process_.state() == QProcess::NotRunning) return;
    const pid_t group = pid_t(process_.processId());
    ::kill(-group, SIGKILL);
    process_.waitForFinished(10000);
    QDeadlineTimer deadline(10000);
    while (anyRunsIn(group) && !deadline.hasExpired())
        QThread::msleep(10);
}

std::optional<QJsonObject> RealBrowser::call(const QString& method, const QJsonObject& params,
                                             const QString& session, QString* why) {
    auto fail = [&](const QString& text) {
        if (why) *why = method + ": " + text;
        return std::nullopt;
    };
    if (devTools_.state() != QAbstractSocket::ConnectedState)
        return fail("the browser is not running");
    const int id = ++lastId_;
    QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    if (!session.isEmpty()) command["sessionId"] = session;
    devTools_.sendTextMessage(QJsonDocument(command).toJson(QJsonDocument::Compact));
    waitFor(
        [&] {
            return answers_.contains(id) || devTools_.state() != QAbstractSocket::ConnectedState;
        },
        kAnswerMs);
    if (!answers_.contains(id))
        return fail(devTools_.state() == QAbstractSocket::ConnectedState ? "no answer"
                                                                         : "the browser went away");
    QJsonObject answer = answers_.take(id);
    if (answer.contains("error")) return fail(answer["error"].toObject()["message"].toString());
    return answer["result"].toObject();
}

std::unique_ptr<RealBrowser::Page> RealBrowser::open(const QUrl& url, QString* why) {
    auto target = call("Target.createTarget", {{"url", "about:blank"}}, {}, why);
    if (!target) return nullptr;
    QString targetId = (*target)["targetId"].toString();
    auto attached =
        call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, {}, why);
    if (!attached) {
        call("Target.closeTarget", {{"targetId", targetId}});
        return nullptr;
    }
    std::unique_ptr<Page> page(new Page(*this, targetId, (*attached)["sessionId"].toString()));
    auto navigated = call("Page.navigate", {{"url", url.toString()}}, page->session_, why);
    if (!navigated) return nullptr;
    if (QString error = (*navigated)["errorText"].toString(); !error.isEmpty()) {
        if (why) *why = url.toString() + ": " + error;
        return nullptr;
    }
    // The navigation answers once the new document is there; its scripts run until "load".
    const QString loaded = "new Promise(done => document.readyState === 'complete' ? "
                           "done(location.href) : addEventListener('load', () => "
                           "done(location.href)))";
    QDeadlineTimer deadline(kAnswerMs);
    for (;;) {
        std::string href = page->evaluate(loaded);
        if (href.starts_with('<')) {
            if (why) *why = QString::fromStdString(href);
            return nullptr;
        }
        if (href != R"("about:blank")") return page;
        if (deadline.hasExpired()) {
            if (why) *why = url.toString() + " did not load";
            return nullptr;
        }
    }
}

RealBrowser::Page::~Page() {
    browser_.call("Target.closeTarget", {{"targetId", target_}});
}

std::string RealBrowser::Page::evaluate(const QString& expression) {
    QString why;
    auto result =
        browser_.call("Runtime.evaluate",
                      {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                      session_, &why);
    if (!result) return failed(why);
    if (result->contains("exceptionDetails")) {
        QJsonObject details = (*result)["exceptionDetails"].toObject();
        QString description = details["exception"].toObject()["description"].toString();
        return failed("the page threw: " +
                      (description.isEmpty() ? details["text"].toString() : description));
    }
    QJsonObject value = (*result)["result"].toObject();
    return value.contains("value") ? jsonText(value["value"]) : "undefined";
}

} // namespace lattiscope::testing
