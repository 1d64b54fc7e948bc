#pragma once

#include <QString>
#include <optional>

namespace lattiscope {

class Core;
class KeyValueStore;

// Why the autosave could not be read, and where its copy was kept (empty when none could be).
struct UnreadableAutosave {
    QString reason;
    QString copyPath;

    // What the user is told, once.
    QString message() const;
};

// Loads the autosaved project (store key "project") through the core. A stored document
// that cannot be read is first copied to a file beside the store, so the next autosave
// does not destroy the user's work; the log says where, and so does the result. With no
// autosave (a first start) the project gets one empty graph.
std::optional<UnreadableAutosave> restoreAutosave(Core& core, KeyValueStore& store);

} // namespace lattiscope
