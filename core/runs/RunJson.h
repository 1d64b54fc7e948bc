#pragma once

#include "core/runs/RunRecord.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace lattiscope {

// A value in the JSON form a run shows it in: long texts, lists and maps show their start
// and their size.
boost::json::value shownValue(const Value& value);
// When the run started, in local time as a clock shows it ("14:03:07").
QString runStartText(const RunRecord& run);
// A recorded run as one JSON object: graph, event, start (ISO 8601), ms, status, error and
// failedNode when it failed, and its steps in order with their outputs by pin id (read in
// the run's graph; an output whose node has changed since is named by its place).
boost::json::object runToJson(const RunRecord& run, const Graph* graph);

} // namespace lattiscope
