#pragma once

#include "core/engine/Core.h"

namespace lattiscope {

// Appends every run that ends to a file, one JSON line each, for tools that follow it. A new
// file is private (0600): its lines hold chat text and graph values. Each line is written
// whole or not at all: a write cut short (a full disk, a file-size limit) is taken back, so a
// follower never reads half a run glued to the next; the log says what was left out.
class RunTrace {
public:
    RunTrace(Core& core, const QString& path);
    ~RunTrace();
    RunTrace(const RunTrace&) = delete;
    RunTrace& operator=(const RunTrace&) = delete;

    // The reason the file cannot be written, or empty.
    QString error() const { return error_; }

private:
    void write(const RunRecord& run);

    Core& core_;
    QString path_;
    int fd_ = -1;
    QString error_;
    int64_t leftOut_ = 0; // runs not written since the last line that was
    Subscription ending_;
};

} // namespace lattiscope
