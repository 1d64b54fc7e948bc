/*
 * Reads scenario files of JSON lines into events sorted by time, and plays them on a core using a
 * virtual clock. It also writes lists of JSON objects as lines and compares actions against such a
 * file. start installs the player's clock in the lanes, the wait clock and the rehearsal, and the
 * destructor puts the system clocks back. step then runs once per event-loop turn. Each turn
 * either advances the clock to the next pending wait or fires the next event, until no events
 * remain and no execution context is live.
 */
#include "apps/common/Scenario.h"

#include "core/engine/Core.h"
#include "core/engine/ExecutionContext.h"
#include "core/engine/VirtualClock.h"
#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/values/JsonWriter.h"
#include "core/values/ValueJson.h"

#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace lattiscope {

namespace {

// Lines longer than this are refused: a scenario holds events, not recordings of video.
constexpr qsizetype kMostLineBytes = 1024 * 1024;

// A string or integer member becomes text; any other type, or a missing member, gives empty text,
// which readScenario refuses.
QString text(const boost::json::value* value) {
    if (!value) return {};
    if (value->is_string()) return QString::fromStdString(std::string(value->as_string()));
    if (value->is_int64()) return QString::number(value->as_int64());
    return {};
}

// "7" matches both an item with id 7 and an item named "7".
bool matches(int64_t id, const QString& name, const QString& reference) {
    return QString::number(id) == reference || name == reference;
}

// Graphs are searched in the map's order, and the first matching event node found is returned.
Node* eventNode(Project& project, const ScenarioEvent& event) {
    for (const auto& [graphId, graph] : project.graphs()) {
        if (!matches(graphId, graph->name(), event.graph)) continue;
        for (const auto& [nodeId, node] : graph->nodes())
            if (node->schema().isEventNode() && matches(nodeId, node->state().name, event.event))
                return node.get();
    }
    return nullptr;
}

std::vector<QString> readLines(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString();
        return {};
    }
    std::vector<QString> lines;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(kMostLineBytes + 1);
        if (line.size() > kMostLineBytes) {
            error = QString("%1:%2: the line is too long").arg(path).arg(lines.size() + 1);
            return {};
        }
        // Trimmed, so a line holding only whitespace becomes empty; callers skip it, but it still
        // counts toward line numbers.
        lines.push_back(QString::fromUtf8(line).trimmed());
    }
    return lines;
}

} // namespace

std::variant<std::vector<ScenarioEvent>, QString> readScenario(const QString& path) {
    QString error;
    const std::vector<QString> lines = readLines(path, error);
    if (!error.isEmpty()) return error;
    std::vector<ScenarioEvent> events;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        // i + 1 is the file's line number, because blank lines are still in `lines`.
        const QString where = QString("%1:%2: ").arg(path).arg(i + 1);
        boost::system::error_code parseError;
        boost::json::value json = boost::json::parse(lines[i].toStdString(), parseError);
        if (parseError || !json.is_object()) return where + "not a JSON object";
        const boost::json::object& object = json.as_object();
        ScenarioEvent event;
        event.line = int(i + 1);
        const boost::json::value* at = object.if_contains("atMs");
        if (!at || !at->is_number()) return where + "\"atMs\" must be a number";
        const double atMs = at->to_number<double>();
        // The upper bound keeps the conversion to int64 in range; the conversion drops fractions,
        // so 2.7 becomes 2.
        if (!(atMs >= 0 && atMs <= 1e12)) return where + "\"atMs\" must be 0 or more";
        event.atMs = int64_t(atMs);
        event.graph = text(object.if_contains("graph"));
        event.event = text(object.if_contains("event"));
        if (event.graph.isEmpty() || event.event.isEmpty())
            return where + "\"graph\" and \"event\" name an event node (by name or id)";
        if (const boost::json::value* data = object.if_contains("data")) {
            if (!data->is_object()) return where + "\"data\" must be an object";
            event.data = data->as_object();
        }
        events.push_back(std::move(event));
    }
    // Events at the same time keep the file's order.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.atMs < b.atMs; });
    return events;
}

ScenarioPlayer::ScenarioPlayer(Core& core, std::vector<ScenarioEvent> events)
    : core_(core), events_(std::move(events)), clock_(std::make_shared<VirtualClock>()) {}

ScenarioPlayer::~ScenarioPlayer() {
    setWaitClock(nullptr);
    core_.lanes().setClock(systemLaneClock());
    core_.rehearsal()->setClock({});
}

// The first step is queued rather than called, so start returns before any event fires.
void ScenarioPlayer::start(std::function<void(const QString& error)> finished) {
    finished_ = std::move(finished);
    core_.lanes().setClock(sharing(clock_));
    setWaitClock(clock_);
    core_.rehearsal()->setClock([clock = clock_] { return clock->nowMs(); });
    QTimer::singleShot(0, this, [this] { step(); });
}

void ScenarioPlayer::step() {
    // One thing per turn of the loop, so what runs started (and real reads they wait for) goes
    // on between: the earliest of the next wait's end and the next event.
    const std::optional<int64_t> due = clock_->nextDue();
    const bool eventsLeft = next_ < events_.size();
    // A pending wait due no later than the next event goes first. With a wait due at 500 and an
    // event at 800, the clock moves to 500 and the event waits for a later turn; at equal times
    // the wait wins.
    if (due && (!eventsLeft || *due <= events_[next_].atMs)) {
        clock_->advanceTo(*due);
    } else if (eventsLeft) {
        const ScenarioEvent& event = events_[next_++];
        clock_->advanceTo(event.atMs);
        Node* node = eventNode(core_.project(), event);
        // An unknown node ends playback with that line's number, and the events after it are not
        // played.
        if (!node) {
            finished_(QString("line %1: no event node %2 in graph %3")
                          .arg(event.line)
                          .arg(event.event, event.graph));
            return;
        }
        // Starts from the node's last outputs, so pins the line leaves out keep their earlier
        // values; a given value that does not fit the pin's type ends playback.
        QHash<QString, Value> outputs = node->lastEventOutputs();
        for (const PinPtr& pin : node->io()->outputs())
            if (const auto* output = pinAs<DataOutput>(pin.get()))
                if (const boost::json::value* given =
                        event.data.if_contains(pin->id().toStdString()))
                    try {
                        outputs.insert(pin->id(), valueFromJson(*given, output->type(),
                                                                Misfit::Fail, pin->id()));
                    } catch (const std::exception& e) {
                        finished_(QString("line %1: %2").arg(event.line).arg(e.what()));
                        return;
                    }
        core_.runEventNode(*node, std::move(outputs));
    } else if (ExecutionContext::liveContexts() == 0) {
        finished_({});
        return;
    }
    // A run waiting for something real (a read) lets time pass instead of spinning.
    const bool waitingOnTheWorld = !clock_->nextDue() && next_ >= events_.size();
    QTimer::singleShot(waitingOnTheWorld ? 10 : 0, this, [this] { step(); });
}

QString writeJsonLines(const QString& path, const std::vector<boost::json::object>& lines) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return path + ": " + file.errorString();
    for (const boost::json::object& line : lines)
        file.write(QByteArray::fromStdString(writeJson(line) + "\n"));
    return file.commit() ? QString() : path + ": " + file.errorString();
}

QString compareActions(const std::vector<boost::json::object>& actions,
                       const QString& expectedPath) {
    QString error;
    const std::vector<QString> lines = readLines(expectedPath, error);
    if (!error.isEmpty()) return error;
    // Compared as JSON values: spacing and the order of members do not matter.
    std::vector<boost::json::value> expected;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        boost::system::error_code parseError;
        expected.push_back(boost::json::parse(lines[i].toStdString(), parseError));
        if (parseError) return QString("%1:%2: not JSON").arg(expectedPath).arg(i + 1);
    }
    const std::vector<boost::json::value> got(actions.begin(), actions.end());
    if (got == expected) return {};
    // The message begins with both counts, e.g. "3 actions, 4 expected", then shows up to five
    // differing positions. Each shows the expected and the actual line, or "(nothing)" past the
    // end of a list.
    QStringList difference{QString("%1 actions, %2 expected").arg(got.size()).arg(expected.size())};
    auto shown = [](const std::vector<boost::json::value>& list, size_t i) {
        return i < list.size() ? QString::fromStdString(boost::json::serialize(list[i]))
                               : QString("(nothing)");
    };
    int differing = 0;
    for (size_t i = 0; i < std::max(got.size(), expected.size()) && differing < 5; ++i) {
        if (i < got.size() && i < expected.size() && got[i] == expected[i]) continue;
        ++differing;
        difference << QString("action %1:").arg(i + 1) << "  expected " + shown(expected, i)
                   << "  got      " + shown(got, i);
    }
    return difference.join("\n");
}

} // namespace lattiscope
