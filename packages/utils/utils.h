#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// "Utils": printing, text, numbers, time, and the general value helpers.
inline constexpr char kUtilsName[] = "Utils";
// Raised once the environment's start-up delay has passed: "Lattiscope Started" nodes run.
inline constexpr char kStartedEvent[] = "LTLoaded";
std::unique_ptr<Package> createUtilsPackage(const PackageEnvironment& environment);

} // namespace lattiscope
