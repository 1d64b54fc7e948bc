/*
 * Keeps each project item a change touches as it stood before the change, then compares those
 * records with the same items as they stand now. The constructor takes the counters and opens a
 * connection journal per existing graph. It then registers with the project, which calls the
 * record methods as changes happen, and only the first call per item keeps a record. now()
 * re-records exactly the items before() names, and keepChanged drops those that ended equal.
 */
#include "core/graph/ProjectJournal.h"

#include "core/file/ProjectWriter.h"

#include <QSet>
#include <numeric>

namespace lattiscope {

namespace {

std::map<int64_t, int64_t> nodeIdCounters(const Project& project) {
    std::map<int64_t, int64_t> counters;
    for (const auto& [id, graph] : project.graphs())
        counters[id] = graph->idCounter();
    return counters;
}

// Absent when the graph has no node of that id, as for a node the change goes on to make;
// recordNode catches the Error the writer throws.
std::optional<boost::json::object> nodeRecord(const Graph& graph, int64_t id) {
    const Node* node = graph.node(id);
    return node ? std::optional(writeNode(*node)) : std::nullopt;
}

std::optional<CommentBox> boxRecord(const Graph& graph, int64_t id) {
    const CommentBox* box = graph.commentBox(id);
    return box ? std::optional(*box) : std::nullopt;
}

// Orders snapshots taken at one moment as their entries stand in the table, so that putting
// them back the last first finds each entry's follower in its place: an entry goes before the
// entries that follow it.
void inTableOrder(std::vector<ConnectionTable::Snapshot>& snapshots) {
    // Example: snapshots A, B, C where A's next is B's output and B's next is C's. C's next names
    // none of them, so the follower counts come out C 0, B 1, A 2, and the order is A, B, C.
    QHash<PinRef, size_t> at;
    for (size_t i = 0; i < snapshots.size(); ++i)
        at.insert(snapshots[i].output, i);
    // How many of the snapshots' entries follow each one (a table has no cycles): each chain
    // of followers is walked once, to an entry counted already or one followed by none of them.
    std::vector<int> followers(snapshots.size(), -1);
    for (size_t i = 0; i < snapshots.size(); ++i) {
        std::vector<size_t> chain;
        size_t current = i;
        while (followers[current] < 0) {
            const auto& next = snapshots[current].next;
            auto found = next ? at.constFind(*next) : at.constEnd();
            if (found == at.constEnd()) {
                followers[current] = 0;
                break;
            }
            chain.push_back(current);
            current = *found;
        }
        // counted starts from the known count at the chain's end, and walking the chain backwards
        // gives each entry one more than the entry it leads to.
        int counted = followers[current];
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            followers[*it] = ++counted;
    }
    std::vector<size_t> order(snapshots.size());
    std::iota(order.begin(), order.end(), 0);
    // Most followers first; the sort is stable, so snapshots with equal counts keep their given
    // order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return followers[a] > followers[b]; });
    std::vector<ConnectionTable::Snapshot> sorted;
    sorted.reserve(snapshots.size());
    for (size_t i : order)
        sorted.push_back(std::move(snapshots[i]));
    snapshots = std::move(sorted);
}

// Drops the entries both maps hold alike.
template <typename Map> void dropEqual(Map& before, Map& after) {
    std::erase_if(before, [&](const auto& entry) {
        auto other = after.find(entry.first);
        if (other == after.end() || other->second != entry.second) return false;
        after.erase(other);
        return true;
    });
}

} // namespace

// Both kinds of counter are taken at construction, before any change. Only graphs existing now get
// a connection journal; a graph made later is covered by its whole record through madeHere.
ProjectJournal::ProjectJournal(Project& project, Covers covers)
    : project_(project), covers_(covers) {
    before_.counters = project.counters();
    before_.nodeIdCounters = nodeIdCounters(project);
    for (const auto& [id, graph] : project.graphs())
        connections_[id] = std::make_unique<ConnectionTable::Journal>(graph->connections());
    project.journals_.push_back(this);
}

ProjectJournal::~ProjectJournal() {
    std::erase(project_.journals_, this);
}

bool ProjectJournal::madeHere(int64_t graphId) const {
    auto it = before_.graphs.find(graphId);
    // A graph recorded as absent did not exist before the change, so no item records are kept
    // inside it.
    return it != before_.graphs.end() && !it->second;
}

void ProjectJournal::recordNode(const Graph& graph, int64_t nodeId) {
    if (madeHere(graph.id())) return;
    auto& nodes = before_.items[graph.id()].nodes;
    // Only the first record counts, so later changes to the same node cannot overwrite its state
    // from before the change.
    if (nodes.count(nodeId)) return;
    try {
        nodes[nodeId] = nodeRecord(graph, nodeId);
    } catch (const Error& e) {
        // Recorded as absent, and failure_ marks the change as one that cannot be put back.
        nodes[nodeId].reset();
        failure_ = e;
    }
}

void ProjectJournal::recordBox(const Graph& graph, int64_t boxId) {
    if (madeHere(graph.id())) return;
    // try_emplace keeps the first record, as recordNode's count check does.
    before_.items[graph.id()].boxes.try_emplace(boxId, boxRecord(graph, boxId));
}

void ProjectJournal::recordGraph(int64_t graphId) {
    // A gesture journal skips whole graphs and data; otherwise only the first call per graph
    // records it.
    if (before_.graphs.count(graphId) || covers_ == Covers::GraphItems) return;
    const Graph* graph = project_.graph(graphId);
    try {
        before_.graphs[graphId] = graph ? std::optional(writeGraph(*graph)) : std::nullopt;
    } catch (const Error& e) {
        before_.graphs[graphId].reset();
        failure_ = e;
    }
}

void ProjectJournal::recordData() {
    if (before_.data || covers_ == Covers::GraphItems) return;
    try {
        before_.data = captureProjectData(project_);
    } catch (const Error& e) {
        // Set to an empty ProjectData so later calls return early; failure_ marks the change as
        // one that cannot be put back.
        before_.data.emplace();
        failure_ = e;
    }
}

ProjectRecords ProjectJournal::before() const {
    ProjectRecords records = before_;
    for (const auto& [graphId, journal] : connections_)
        if (!journal->before().empty() && !madeHere(graphId))
            records.items[graphId].connections = journal->before();
    return records;
}

ProjectRecords ProjectJournal::now(const ProjectRecords& before) const {
    ProjectRecords now;
    if (before.data) now.data = captureProjectData(project_);
    for (const auto& entry : before.graphs) {
        const Graph* graph = project_.graph(entry.first);
        now.graphs[entry.first] = graph ? std::optional(writeGraph(*graph)) : std::nullopt;
    }
    for (const auto& [graphId, was] : before.items) {
        const Graph* graph = project_.graph(graphId);
        if (!graph) continue; // deleted: its record puts it back whole
        GraphItems& is = now.items[graphId];
        for (const auto& entry : was.nodes)
            is.nodes[entry.first] = nodeRecord(*graph, entry.first);
        for (const auto& entry : was.boxes)
            is.boxes[entry.first] = boxRecord(*graph, entry.first);
        // Each touched entry is snapshotted again by its output pin and put in table order, so
        // restoring last-first finds each follower in place.
        for (const auto& snapshot : was.connections)
            is.connections.push_back(graph->connections().snapshot(snapshot.output));
        inTableOrder(is.connections);
    }
    now.counters = project_.counters();
    now.nodeIdCounters = nodeIdCounters(project_);
    return now;
}

bool keepChanged(ProjectRecords& before, ProjectRecords& after) {
    if (before.data && after.data && *before.data == *after.data) {
        before.data.reset();
        after.data.reset();
    }
    dropEqual(before.graphs, after.graphs);
    for (auto it = before.items.begin(); it != before.items.end();) {
        auto other = after.items.find(it->first);
        if (other == after.items.end()) {
            ++it;
            continue;
        }
        GraphItems &was = it->second, &is = other->second;
        dropEqual(was.nodes, is.nodes);
        dropEqual(was.boxes, is.boxes);
        // Entries changed and changed back stand where they stood.
        QHash<PinRef, const ConnectionTable::Snapshot*> stood;
        for (const auto& snapshot : was.connections)
            stood.insert(snapshot.output, &snapshot);
        QSet<PinRef> unchanged;
        // An entry is dropped only when its output appears in both records with equal snapshots;
        // the remaining ones keep their table order.
        for (const auto& snapshot : is.connections)
            if (const auto* was = stood.value(snapshot.output); was && *was == snapshot)
                unchanged.insert(snapshot.output);
        auto same = [&](const auto& snapshot) { return unchanged.contains(snapshot.output); };
        std::erase_if(was.connections, same);
        std::erase_if(is.connections, same);
        // A graph left with nothing on either side is removed from both records; a graph present
        // only in before is left as it is.
        if (was.empty() && is.empty()) {
            after.items.erase(other);
            it = before.items.erase(it);
        } else {
            ++it;
        }
    }
    // Only the before side is checked, so counters and nodeIdCounters alone never make this true.
    return before.data || !before.graphs.empty() || !before.items.empty();
}

} // namespace lattiscope
