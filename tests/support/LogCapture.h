#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace lattiscope::testing {

// Collects every line of the diagnostic log while it lives, from any thread; one at a time.
class LogCapture {
public:
    LogCapture() {
        QMutexLocker lock(&mutex());
        lines().clear();
        previous_ = qInstallMessageHandler(&collect);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines holding the text.
    QStringList matching(const QString& text) const {
        QMutexLocker lock(&mutex());
        return lines().filter(text);
    }
    QString all() const {
        QMutexLocker lock(&mutex());
        return lines().join('\n');
    }

private:
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        QMutexLocker lock(&mutex());
        lines() << message;
    }

    QtMessageHandler previous_;
};

} // namespace lattiscope::testing
