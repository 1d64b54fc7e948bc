#pragma once

#include <QStringList>
#include <functional>

namespace lattiscope::testing {

// The log lines written while `run` runs, in order (a failed run says why there).
inline QStringList captureLog(const std::function<void()>& run) {
    static QStringList* captured = nullptr;
    QStringList lines;
    captured = &lines;
    auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { *captured << message; });
    run();
    qInstallMessageHandler(previous);
    captured = nullptr;
    return lines;
}

} // namespace lattiscope::testing
