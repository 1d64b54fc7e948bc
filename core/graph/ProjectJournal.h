#pragma once

#include "core/graph/CommentBox.h"
#include "core/graph/ConnectionTable.h"
#include "core/graph/Project.h"
#include "core/graph/ProjectData.h"
#include "core/values/Error.h"

#include <boost/json/object.hpp>
#include <map>
#include <memory>
#include <optional>

namespace lattiscope {

// Items of one graph as records; an item that did not exist is recorded as absent.
struct GraphItems {
    std::map<int64_t, std::optional<boost::json::object>> nodes; // node records
    std::map<int64_t, std::optional<CommentBox>> boxes;
    std::vector<ConnectionTable::Snapshot> connections;
    bool empty() const { return nodes.empty() && boxes.empty() && connections.empty(); }
    bool operator==(const GraphItems&) const = default;
};

// What an undo or redo puts back: the items a change touched as records, the project's data
// when it touched that, whole graphs it made or deleted, and the id counters.
struct ProjectRecords {
    std::optional<ProjectData> data;
    std::map<int64_t, std::optional<boost::json::object>> graphs; // graph records
    std::map<int64_t, GraphItems> items;                          // by graph id
    Project::Counters counters;
    std::map<int64_t, int64_t> nodeIdCounters; // by graph id
    bool operator==(const ProjectRecords&) const = default;
};

// While it lives, keeps each item of the project as it stood before its first change: nodes,
// comment boxes and connection entries of every graph, graphs made or deleted, and the data
// the panels edit as one record. The model reports every change to it, whoever makes it, so
// an undo puts back whatever an edit touched, at the cost of what it touched.
class ProjectJournal {
public:
    // What the journal keeps: everything, or the items of graphs alone. A gesture keeps only
    // those: while it lasts, runs go on setting variables, which are no part of the gesture.
    enum class Covers { Everything, GraphItems };
    explicit ProjectJournal(Project& project, Covers covers = Covers::Everything);
    ~ProjectJournal();
    ProjectJournal(const ProjectJournal&) = delete;
    ProjectJournal& operator=(const ProjectJournal&) = delete;

    // The records of what changed as they stood before the first change.
    ProjectRecords before() const;
    // The same items as they stand now. Throws the writer's error when one cannot be recorded.
    ProjectRecords now(const ProjectRecords& before) const;
    // Why an item could not be recorded: a change that met one cannot be put back.
    const std::optional<Error>& failure() const { return failure_; }

private:
    friend class Project;
    void recordNode(const Graph& graph, int64_t nodeId);
    void recordBox(const Graph& graph, int64_t boxId);
    void recordGraph(int64_t graphId);
    void recordData();
    // Whether a graph's items are covered by its whole record (a graph made by the change).
    bool madeHere(int64_t graphId) const;

    Project& project_;
    Covers covers_;
    ProjectRecords before_;
    std::map<int64_t, std::unique_ptr<ConnectionTable::Journal>> connections_;
    std::optional<Error> failure_;
};

// Drops the items that ended as they began, from both records; whether anything is left.
// Counters alone do not count as a change.
bool keepChanged(ProjectRecords& before, ProjectRecords& after);

} // namespace lattiscope
