#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// "Variables": reading and writing graph and project variables, and reacting to changes of
// graph variables.
std::unique_ptr<Package> createVariablesPackage(const PackageEnvironment& environment);

} // namespace lattiscope
