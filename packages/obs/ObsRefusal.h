#pragma once

#include "packages/obs/ObsMessage.h"

#include <boost/json/object.hpp>

namespace lattiscope {

// Why a request OBS refused failed, for the node's error: in plain words when OBS has nothing
// by the name the request gave ("OBS has no scene "Scne"", "OBS has no filter "Blur" on
// source "Cam""), otherwise OBS's status and comment ("OBS refused StopRecord (501
// OutputNotRunning)"). `request` is the request's data, which tells what kind the name is.
QString obsRefusalText(const ObsResponse& response, const boost::json::object& request);

} // namespace lattiscope
