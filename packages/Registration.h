#pragma once

#include "core/engine/Core.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// Registers every package in the fixed order the application starts them in. The desktop
// application and the headless runner both call this, so both have the same packages.
void registerPackages(Core& core, const PackageEnvironment& environment);

} // namespace lattiscope
