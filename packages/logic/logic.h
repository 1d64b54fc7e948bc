#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

// "Logic": branching, waiting, loops, switching and the boolean operators.
std::unique_ptr<Package> createLogicPackage(const PackageEnvironment& environment);

} // namespace lattiscope
