/*
 * Appends one JSON line for each ended run to a trace file, using plain POSIX calls so that a
 * short write can be undone. The constructor opens the file for appending and subscribes write to
 * the core's run ends. A file that cannot be opened leaves error_ set and nothing subscribed.
 */
#include "apps/run/RunTrace.h"

#include "core/runs/RunJson.h"
#include "core/values/JsonWriter.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lattiscope {

namespace {

QString systemError(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

void logLine(const QString& text) {
    qWarning("lattiscope-run: %s", qPrintable(text));
}

} // namespace

RunTrace::RunTrace(Core& core, const QString& path) : core_(core), path_(path) {
    // O_APPEND keeps each line at the end; O_CLOEXEC keeps the descriptor out of child processes;
    // the 0600 mode applies only when the file is created.
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                 0600);
    if (fd_ < 0) {
        error_ = "cannot write the trace to " + path + ": " + systemError(errno);
        return;
    }
    ending_ = core.runs().ended().connect([this](const RunRecord& run) { write(run); });
}

RunTrace::~RunTrace() {
    if (fd_ >= 0) ::close(fd_);
}

void RunTrace::write(const RunRecord& run) {
    if (fd_ < 0) return;
    std::string line = writeJson(runToJson(run, core_.project().graph(run.graph))) + "\n";
    // One write call per line; where it ends short, the file is cut back to the line's start.
    off_t start = ::lseek(fd_, 0, SEEK_END);
    ssize_t written = ::write(fd_, line.data(), line.size());
    if (written == ssize_t(line.size())) {
        if (leftOut_)
            logLine(QString("the trace goes on; %1 runs were left out of it").arg(leftOut_));
        leftOut_ = 0;
        return;
    }
    const QString why =
        written < 0 ? systemError(errno) : "cut short (a full disk or a file-size limit)";
    // A write that put nothing down leaves the file whole; a partial one is undone, and only when
    // that fails does the trace stop for good.
    if (written > 0 && (start < 0 || ::ftruncate(fd_, start) != 0)) {
        // Half a line stays: nothing more is written after it.
        logLine("the trace stops: a run was written only in part to " + path_ + ": " + why);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Only the first of a series of misses is logged; the count is reported when a line is next
    // written whole.
    if (leftOut_++ == 0) logLine("a run was left out of the trace " + path_ + ": " + why);
}

} // namespace lattiscope
