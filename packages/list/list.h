#pragma once

#include "core/schemas/Package.h"

namespace lattiscope {

// "List": creating lists and changing them in place.
std::unique_ptr<Package> createListPackage(Core& core);

} // namespace lattiscope
