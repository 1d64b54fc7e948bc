#pragma once

#include <QObject>
#include <QString>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace lattiscope {

class Core;
class VirtualClock;

// One event of a scenario: when it comes, which event node hears it (graph and node by name
// or id), and the event's outputs by pin id.
struct ScenarioEvent {
    int64_t atMs = 0;
    QString graph, event;
    boost::json::object data;
    int line = 0;
};

// A scenario file: one JSON object per line ({"atMs", "graph", "event", "data"}), blank lines
// skipped; or why it cannot be read, with the line.
std::variant<std::vector<ScenarioEvent>, QString> readScenario(const QString& path);

// Plays a scenario's events in order on a clock of its own, on which every wait of the runs
// they start passes at once: an hour of stream plays in moments. Once every event fired and
// no run is going, `finished` is called (with why it could not play one, if so).
class ScenarioPlayer : public QObject {
public:
    ScenarioPlayer(Core& core, std::vector<ScenarioEvent> events);
    // Gives the waits, the lanes and the rehearsal their real clocks back.
    ~ScenarioPlayer() override;
    void start(std::function<void(const QString& error)> finished);

private:
    void step();

    Core& core_;
    std::vector<ScenarioEvent> events_;
    size_t next_ = 0;
    std::shared_ptr<VirtualClock> clock_;
    std::function<void(const QString&)> finished_;
};

// Writes the objects as JSON lines (a scenario, a list of expected actions), replacing the
// file whole; why it could not, or empty.
QString writeJsonLines(const QString& path, const std::vector<boost::json::object>& lines);

// The actions as JSON lines against the expected file's: empty when they agree, else a
// difference a person can read (the first lines that differ, and the counts).
QString compareActions(const std::vector<boost::json::object>& actions,
                       const QString& expectedPath);

} // namespace lattiscope
