#pragma once

#include "core/Core.h"

#include <QFile>

namespace lattiscope {

// Appends every run that ends to a file, one JSON line each, for tools that follow it.
class RunTrace {
public:
    RunTrace(Core& core, const QString& path);
    // The reason the file cannot be written, or empty.
    QString error() const { return error_; }

private:
    void write(const RunRecord& run);

    Core& core_;
    QFile file_;
    QString error_;
    Subscription ending_;
};

} // namespace lattiscope
