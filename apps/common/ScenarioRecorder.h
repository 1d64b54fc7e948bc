#pragma once

#include "core/engine/Subscription.h"

#include <QFile>
#include <QString>
#include <chrono>
#include <functional>

namespace lattiscope {

class Core;
struct RunRecord;

// Writes the runs of event nodes started while it records into a scenario file: each one's
// time since the recording began, its graph and its event node (by name, or by id where the
// name is not enough to find it) and the event's outputs by pin id. A run is written as it
// ends (its event's data is whole then), those still going when the recording stops as it
// stops; each line is written out at once, so a recording cut short keeps what it heard. It
// stops by itself after `kMostEvents`, and says so.
class ScenarioRecorder {
public:
    static constexpr int kMostEvents = 10000;

    ScenarioRecorder(Core& core, const QString& path);
    ~ScenarioRecorder() { stop(); }
    void stop();
    // Why the file could not be written to, or empty while it records.
    const QString& error() const { return error_; }
    int recorded() const { return recorded_; }
    // The recording ended by itself: the bound reached, or the file could not be written.
    std::function<void()> stopped;

private:
    void heard(const RunRecord& run);

    Core& core_;
    QFile file_;
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    int recorded_ = 0;
    QString error_;
    Subscription ended_;
};

} // namespace lattiscope
