#include "apps/run/RunTrace.h"

#include "core/JsonWriter.h"
#include "core/RunJson.h"

namespace lattiscope {

RunTrace::RunTrace(Core& core, const QString& path) : core_(core), file_(path) {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error_ = "cannot write the trace to " + path + ": " + file_.errorString();
        return;
    }
    ending_ = core.runs().ended().connect([this](const RunRecord& run) { write(run); });
}

void RunTrace::write(const RunRecord& run) {
    std::string line = writeJson(runToJson(run, core_.project().graph(run.graph))) + "\n";
    // Whole lines, at once: a follower never reads half a run.
    if (file_.write(line.data(), qint64(line.size())) != qint64(line.size()) || !file_.flush())
        qWarning("lattiscope-run: the trace could not be written: %s",
                 qPrintable(file_.errorString()));
}

} // namespace lattiscope
