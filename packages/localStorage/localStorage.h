#pragma once

#include "core/schemas/Package.h"

namespace lattiscope {

class KeyValueStore;

// "Localstorage": texts and JSON values kept under keys in the application's store, so
// graphs remember data across restarts. Each node's Key is stored as "value-" + Key.
std::unique_ptr<Package> createLocalStoragePackage(Core& core, KeyValueStore* store);

} // namespace lattiscope
