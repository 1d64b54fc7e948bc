#pragma once

#include "core/schemas/Package.h"

namespace lattiscope {

// "Logic": branching, waiting, loops, switching and the boolean operators.
std::unique_ptr<Package> createLogicPackage(Core& core);

} // namespace lattiscope
