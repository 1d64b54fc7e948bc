#pragma once

#include "core/schemas/Package.h"

namespace lattiscope {

// "Custom Events": raising the project's own typed events and reacting to them.
std::unique_ptr<Package> createCustomEventsPackage(Core& core);

} // namespace lattiscope
