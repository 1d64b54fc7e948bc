#pragma once

#include "core/graph/Project.h"

namespace lattiscope {

// What only reading a project file and undo do to a project: put items back under the ids
// they were stored with, and the id counters as stored. Editing goes through Project, which
// makes new items with new ids.
class ProjectRestore {
public:
    explicit ProjectRestore(Project& project) : project_(project) {}

    void restoreCounters(const Project::Counters& counters);
    CustomEvent& insertCustomEvent(int64_t id, QString name);
    CustomStruct& insertCustomStruct(int64_t id, QString name);
    // At `at` in the list (an undo putting a variable back in its place), else at the end.
    Variable& insertVariable(int64_t id, QString name, TypePtr type, Value value,
                             size_t at = SIZE_MAX);
    void insertResourceEntry(std::shared_ptr<const ResourceType> type, ResourceEntry entry);
    // Every resource entry as given; the types whose entries changed are announced.
    void replaceResources(Project::ResourceEntries entries);

private:
    Project& project_;
};

} // namespace lattiscope
