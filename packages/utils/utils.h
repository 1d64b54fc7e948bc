#pragma once

#include "core/schemas/Package.h"

#include <cstdint>

namespace lattiscope {

struct UtilsOptions {
    // Delay of the "Lattiscope Started" event after the package is created.
    int64_t startupDelayMs = 5000;
};

// "Utils": printing, text, numbers, time, and the general value helpers.
inline constexpr char kUtilsName[] = "Utils";
// Raised once the start-up delay has passed: "Lattiscope Started" nodes run.
inline constexpr char kStartedEvent[] = "LTLoaded";
std::unique_ptr<Package> createUtilsPackage(Core& core, UtilsOptions options = {});

} // namespace lattiscope
