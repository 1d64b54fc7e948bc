#pragma once

#include "core/schemas/Package.h"

namespace lattiscope {

// "Variables": reading and writing graph and project variables, and reacting to changes of
// graph variables.
std::unique_ptr<Package> createVariablesPackage(Core& core);

} // namespace lattiscope
