#pragma once

#include "core/engine/Core.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// Registers every package in the fixed order the application starts them in. The desktop
// application and the headless runner both call this, so both have the same packages. Each is
// made from the environment alone, with the core's parts (HTTP, printing, the runs that end,
// the rehearsal) filled in from `core`.
void registerPackages(Core& core, const PackageEnvironment& environment);

} // namespace lattiscope
