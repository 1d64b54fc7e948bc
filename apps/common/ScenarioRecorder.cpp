/*
 * Subscribes to the core's ended-run notification and writes each run as one JSON line, timed from
 * when the recorder was created. stop writes the runs still going and drops the subscription. A
 * write error or reaching the event limit also drops it, closes the file and calls `stopped`.
 */
#include "apps/common/ScenarioRecorder.h"

#include "core/engine/Core.h"
#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/runs/RunHistory.h"
#include "core/runs/RunRecord.h"
#include "core/values/JsonWriter.h"
#include "core/values/ValueJson.h"

#include <boost/json/object.hpp>

namespace lattiscope {

namespace {

// By name, or by id where another item the name would also find is `alike`.
template <typename Items, typename Alike>
boost::json::value reference(const Items& items, int64_t id, const QString& name, Alike alike) {
    // If any other item that `alike` accepts exists, the name is ambiguous and the id is written
    // instead: two graphs named Main give the id, while a single one gives "Main".
    for (const auto& [otherId, other] : items)
        if (otherId != id && alike(other)) return id;
    return boost::json::string(name.toStdString());
}

} // namespace

ScenarioRecorder::ScenarioRecorder(Core& core, const QString& path) : core_(core), file_(path) {
    // When the file cannot be opened, the error is kept and no subscription is made, so nothing is
    // recorded.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = path + ": " + file_.errorString();
        return;
    }
    ended_ = core_.runs().ended().connect([this](const RunRecord& run) { heard(run); });
}

void ScenarioRecorder::stop() {
    // An empty subscription marks a recorder that has already stopped, so the destructor's call
    // after an explicit stop does nothing.
    if (!ended_) return;
    for (const auto& run : core_.runs().runs())
        if (run->status == RunStatus::Running) heard(*run);
    ended_ = {};
    file_.close();
}

void ScenarioRecorder::heard(const RunRecord& run) {
    // Runs started before the recording began are left out, and so is every run once an error is
    // set.
    if (!error_.isEmpty() || run.startedAt < began_) return;
    const Graph* graph = core_.project().graph(run.graph);
    const Node* event = graph ? graph->node(run.event) : nullptr;
    // A run whose graph or event node no longer exists cannot be named, so it is skipped.
    if (!event) return;
    const QString& eventName = event->state().name;
    boost::json::object data;
    for (const PinPtr& pin : event->io()->outputs())
        if (const auto* output = pinAs<DataOutput>(pin.get()))
            if (auto value = run.eventData.find(pin->id()); value != run.eventData.end())
                data[pin->id().toStdString()] = valueToJson(*value, output->type());
    const auto atMs = std::chrono::duration_cast<std::chrono::milliseconds>(run.startedAt - began_);
    const boost::json::object line{
        {"atMs", atMs.count()},
        {"graph", reference(core_.project().graphs(), graph->id(), graph->name(),
                            [&](const auto& other) { return other->name() == graph->name(); })},
        {"event", reference(graph->nodes(), event->id(), eventName,
                            [&](const auto& other) {
                                return other->schema().isEventNode() &&
                                       other->state().name == eventName;
                            })},
        {"data", std::move(data)}};
    if (file_.write(QByteArray::fromStdString(writeJson(line) + "\n")) < 0 || !file_.flush()) {
        error_ = file_.fileName() + ": " + file_.errorString();
    } else if (++recorded_ == kMostEvents) {
        error_ = QString("the recording stopped at %1 events").arg(kMostEvents);
    } else {
        return;
    }
    ended_ = {};
    file_.close();
    if (stopped) stopped();
}

} // namespace lattiscope
