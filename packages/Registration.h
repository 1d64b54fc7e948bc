#pragma once

#include "core/Core.h"
#include "core/KeyValueStore.h"

#include <cstdint>

namespace lattiscope {

// What the programs hand to the packages they register.
struct PackageEnvironment {
    // Delay of the start-up event after the packages are registered.
    int64_t startupDelayMs = 5000;
    // The persistent store for package settings; packages that keep settings need it.
    KeyValueStore* store = nullptr;
};

// Registers every package in the fixed order the application starts them in. The desktop
// application and the headless runner both call this, so both have the same packages.
void registerPackages(Core& core, const PackageEnvironment& environment);

} // namespace lattiscope
