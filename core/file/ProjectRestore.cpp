/*
 * Writes straight into a Project's id counters and resource list, and forwards custom events,
 * custom structs and variables to Project's add methods with explicit ids. This way reading a file
 * or undoing can put items back exactly as they were stored.
 */
#include "core/file/ProjectRestore.h"

#include <algorithm>

namespace lattiscope {

void ProjectRestore::restoreCounters(const Project::Counters& counters) {
    project_.graphIdCounter_ = counters.graph;
    project_.customEventIdCounter_ = counters.customEvent;
    project_.customTypeIdCounter_ = counters.customType;
    project_.idCounter_ = counters.id;
}

CustomEvent& ProjectRestore::insertCustomEvent(int64_t id, QString name) {
    return project_.addCustomEvent(id, std::move(name));
}

CustomStruct& ProjectRestore::insertCustomStruct(int64_t id, QString name) {
    return project_.addCustomStruct(id, std::move(name));
}

Variable& ProjectRestore::insertVariable(int64_t id, QString name, TypePtr type, Value value,
                                         size_t at) {
    return project_.addVariable(id, std::move(name), std::move(type), std::move(value), at);
}

void ProjectRestore::insertResourceEntry(std::shared_ptr<const ResourceType> type,
                                         ResourceEntry entry) {
    // journalData runs before resources_ is touched, the same order replaceResources keeps.
    project_.journalData();
    project_.resources_.emplace_back(std::move(type), std::move(entry));
}

void ProjectRestore::replaceResources(Project::ResourceEntries entries) {
    project_.journalData();
    using Entries = Project::ResourceEntries;
    std::vector<std::shared_ptr<const ResourceType>> changed;
    // A type counts as changed when the other list lacks it or holds a different entry for it;
    // `changed` never holds a type twice. Running it both ways catches additions too: old {A:x,
    // B:y} against new {A:x, C:z} marks B and C but not A.
    auto noteDifferences = [&](const Entries& from, const Entries& to) {
        for (const auto& item : from) {
            auto other = std::find_if(to.begin(), to.end(),
                                      [&](const auto& r) { return r.first == item.first; });
            if ((other == to.end() || other->second != item.second) &&
                std::find(changed.begin(), changed.end(), item.first) == changed.end())
                changed.push_back(item.first);
        }
    };
    noteDifferences(project_.resources_, entries);
    noteDifferences(entries, project_.resources_);
    project_.resources_ = std::move(entries);
    // Announcements go out only after the new list is in place.
    for (const auto& type : changed)
        project_.resourceChanged(*type);
}

} // namespace lattiscope
