#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

namespace lattiscope::testing {

// Collects every line of the diagnostic log while it lives, from any thread; one at a time.
class LogCapture {
public:
    LogCapture() {
        QMutexLocker lock(&mutex());
        store().clear();
        previous_ = qInstallMessageHandler(&collect);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        QMutexLocker lock(&mutex());
        return store();
    }
    // The lines holding the text.
    QStringList matching(const QString& text) const { return lines().filter(text); }
    QString all() const { return lines().join('\n'); }

private:
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QStringList& store() {
        static QStringList l;
        return l;
    }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        QMutexLocker lock(&mutex());
        store() << message;
    }

    QtMessageHandler previous_;
};

// The log lines written while `run` runs, in order (a failed run says why there).
inline QStringList captureLog(const std::function<void()>& run) {
    LogCapture capture;
    run();
    return capture.lines();
}

} // namespace lattiscope::testing
