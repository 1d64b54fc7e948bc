/*
 * Builds the JSON a run is shown and exported in. shownValue converts a value and cut then walks
 * it: texts over 1000 characters keep their first 1000 and a note of the length, arrays over 100
 * items keep the first 100 plus a note item, and objects over 100 members keep the first 100 in
 * their order plus a "…" member; nested values are cut the same way. runToJson writes the run's
 * fields, its steps with outputs, and its would-be actions when rehearsed.
 */
#include "core/runs/RunJson.h"

#include "core/values/JsonText.h"
#include "core/values/ValueJson.h"

#include <QDateTime>
#include <boost/json/array.hpp>

namespace lattiscope {

namespace {

constexpr size_t kMaxTextChars = 1000;
constexpr size_t kMaxItems = 100;

void cut(boost::json::value& json) {
    if (json.is_string()) {
        QString text = fromJsonText(json.get_string());
        // Length is in QString units, e.g. a 1500-unit text becomes its first 1000 followed by "…
        // (1500 characters)".
        if (size_t(text.size()) > kMaxTextChars)
            json = toJsonText(text.left(qsizetype(kMaxTextChars)) +
                              QString("… (%1 characters)").arg(text.size()));
    } else if (json.is_array()) {
        auto& items = json.get_array();
        size_t all = items.size();
        if (all > kMaxItems) {
            // A 250-item array keeps items 0 to 99, then a 101st text item "… (250 items)"; the
            // loop below cuts that note too, short enough to stay.
            items.resize(kMaxItems);
            items.emplace_back(toJsonText(QString("… (%1 items)").arg(all)));
        }
        for (auto& item : items)
            cut(item);
    } else if (json.is_object()) {
        auto& members = json.get_object();
        size_t all = members.size();
        if (all > kMaxItems) {
            boost::json::object kept;
            // Needs no end check: the object has more than 100 members here, so 100 are reached
            // first.
            for (auto it = members.begin(); kept.size() < kMaxItems; ++it)
                kept.insert(*it);
            kept["…"] = toJsonText(QString("(%1 members)").arg(all));
            members = std::move(kept);
        }
        for (auto& member : members)
            cut(member.value());
    }
}

} // namespace

boost::json::value shownValue(const Value& value) {
    boost::json::value json = valueToJson(value, nullptr);
    cut(json);
    return json;
}

namespace {

int64_t startMsOf(const RunRecord& run) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(run.start.time_since_epoch())
        .count();
}

} // namespace

QString runStartText(const RunRecord& run) {
    // Local time, to the second, since no zone is given.
    return QDateTime::fromMSecsSinceEpoch(startMsOf(run)).toString("HH:mm:ss");
}

boost::json::object runToJson(const RunRecord& run, const Graph* graph) {
    boost::json::object out;
    out["graph"] = run.graph;
    out["graphName"] = toJsonText(run.graphName);
    out["event"] = run.event;
    out["eventName"] = toJsonText(run.eventName);
    auto startMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(run.start.time_since_epoch()).count();
    out["start"] =
        toJsonText(QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC).toString(Qt::ISODateWithMs));
    out["ms"] = run.ms;
    out["status"] = toJsonText(runStatusName(run.status));
    // error and failedNode are written only when a failed node was recorded.
    if (run.failedNode) {
        out["error"] = toJsonText(run.error);
        out["failedNode"] = *run.failedNode;
    }
    boost::json::array steps;
    for (const auto& step : run.steps) {
        boost::json::object outputs;
        for (const auto& output : run.outputsOf(step)) {
            // Without a graph, or when the step's node and pins no longer give an id, the output
            // is named by its index, e.g. "#2".
            auto id = graph ? outputIdIn(*graph, step.node, step.pins, output.index) : std::nullopt;
            outputs[toJsonText(id.value_or(QString("#%1").arg(output.index)))] =
                shownValue(output.value);
        }
        steps.push_back(boost::json::object{{"node", step.node},
                                            {"name", toJsonText(step.name())},
                                            {"outputs", std::move(outputs)}});
    }
    out["steps"] = std::move(steps);
    // Both counts are written only when nonzero, so a complete run has neither key.
    if (run.stepsLeftOut) out["stepsLeftOut"] = run.stepsLeftOut;
    if (run.stepsDropped) out["earlierStepsDropped"] = run.stepsDropped;
    // Only rehearsed runs carry the flag and the wouldBe list, which is written even when empty.
    if (run.rehearsal) {
        out["rehearsal"] = true;
        boost::json::array wouldBe;
        for (const QString& text : run.wouldBe)
            wouldBe.push_back(toJsonText(text));
        out["wouldBe"] = std::move(wouldBe);
    }
    return out;
}

} // namespace lattiscope
