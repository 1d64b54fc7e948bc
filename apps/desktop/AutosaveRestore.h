#pragma once

#include <QString>

namespace lattiscope {

class Core;
class KeyValueStore;

// Loads the autosaved project (store key "project") through the core. A stored document
// that cannot be read is first copied to a file beside the store, so the next autosave
// does not destroy the user's work; the log says where. Returns that file's path, if any.
QString restoreAutosave(Core& core, KeyValueStore& store);

} // namespace lattiscope
