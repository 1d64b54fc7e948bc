/*
 * Maps package names to panel factories: adding under a name already present replaces the earlier
 * factory, and find gives null for an unknown name.
 */
#include "editor/settings/PanelRegistry.h"

namespace lattiscope::editor {

void PanelRegistry::add(const QString& packageName, PanelFactory factory) {
    factories_[packageName] = std::move(factory);
}

const PanelFactory* PanelRegistry::find(const QString& packageName) const {
    auto it = factories_.find(packageName);
    return it == factories_.end() ? nullptr : &it->second;
}

} // namespace lattiscope::editor
