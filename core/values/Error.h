#pragma once

#include <QString>
#include <stdexcept>

namespace lattiscope {

// A failure carrying one of the system's fixed message texts. Nodes raise it to end their
// branch; the message is what the diagnostic log (or a panel) shows.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const char* message) : std::runtime_error(message) {}

    QString message() const { return QString::fromUtf8(what()); }
};

// Raised at a wait of a run that was cancelled meanwhile: it ends the run's branches without
// counting as a failure.
class RunCancelled : public Error {
public:
    RunCancelled() : Error("The run was cancelled") {}
};

} // namespace lattiscope
