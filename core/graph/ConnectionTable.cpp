/*
 * Keeps a graph's connections as an ordered list of entries, each an output pin with its input
 * pins, indexed by output (byOutput_) and by node (byNode_). Every change first hands the entry's
 * earlier snapshot to each live Journal, once per output per journal, and then marks the output
 * dirty. takeDirty returns the dirty outputs in the order they were first marked. restore puts a
 * snapshot back, including its place before its recorded follower. checkConsistency rebuilds both
 * indexes from the entries and reports any difference.
 */
#include "core/graph/ConnectionTable.h"

#include <algorithm>
#include <utility>

namespace lattiscope {

// A journal registers itself with the table and unregisters on destruction. The table's destructor
// clears table_, so a journal that outlives its table does not touch it.
ConnectionTable::Journal::Journal(const ConnectionTable& table) : table_(&table) {
    table.journals_.push_back(this);
}

ConnectionTable::Journal::~Journal() {
    if (table_) std::erase(table_->journals_, this);
}

ConnectionTable::~ConnectionTable() {
    for (Journal* journal : journals_)
        journal->table_ = nullptr;
}

// Null when the output has no entry; otherwise the returned pointer refers to the entry's own
// input list.
const std::vector<PinRef>* ConnectionTable::targets(const PinRef& output) const {
    auto it = byOutput_.constFind(output);
    return it == byOutput_.constEnd() ? nullptr : &(*it)->inputs;
}

ConnectionTable::Snapshot ConnectionTable::snapshot(const PinRef& output) const {
    auto it = byOutput_.constFind(output);
    // A snapshot with empty inputs stands for "no entry", which restore turns into a removal.
    if (it == byOutput_.constEnd()) return {output, {}, std::nullopt};
    auto after = std::next(*it);
    return {output, (*it)->inputs,
            after == entries_.end() ? std::nullopt : std::optional(after->output)};
}

void ConnectionTable::restore(const Snapshot& snapshot) {
    if (auto it = byOutput_.constFind(snapshot.output);
        snapshot.inputs.empty() || it != byOutput_.constEnd()) {
        // An entry that stands before another than the one it preceded (it was removed and
        // made again, at the end) moves back; one whose follower is gone stays where it is.
        auto after = snapshot.inputs.empty() ? entries_.end() : std::next(*it);
        // If A was stored before B and now stands before C while B still exists, A is taken out
        // and reinserted before B. If B is gone, A stays where it is. A snapshot with empty inputs
        // always counts as placed, so setEntry removes the entry.
        bool placed =
            snapshot.inputs.empty() ||
            (snapshot.next ? (after != entries_.end() && after->output == *snapshot.next) ||
                                 !byOutput_.contains(*snapshot.next)
                           : after == entries_.end());
        if (placed) {
            setEntry(snapshot.output, snapshot.inputs);
            return;
        }
        removeEntry(snapshot.output);
    }
    // Reached when the entry is absent or was just removed; a journal records only the first
    // snapshot for each output.
    journal(snapshot.output);
    auto at = entries_.end();
    // The entry goes before its follower if that follower still exists, otherwise at the end.
    if (snapshot.next)
        if (auto next = byOutput_.constFind(*snapshot.next); next != byOutput_.constEnd())
            at = *next;
    auto inserted = entries_.insert(at, {snapshot.output, snapshot.inputs});
    byOutput_.insert(snapshot.output, inserted);
    index(*inserted);
    markDirty(snapshot.output);
}

void ConnectionTable::journal(const PinRef& output) {
    for (Journal* journal : journals_)
        if (!journal->seen_.contains(output)) {
            journal->seen_.insert(output);
            journal->before_.push_back(snapshot(output));
        }
}

void ConnectionTable::index(const Entry& entry) {
    auto add = [&](int64_t node) {
        // byNode_ counts, for each node, how many pins of each entry sit on it. An output on node
        // 3 with two inputs on node 4 gives node 3 → (output, 1) and node 4 → (output, 2).
        auto& refs = byNode_[node];
        for (auto& [ref, count] : refs)
            if (ref == entry.output) {
                ++count;
                return;
            }
        refs.emplace_back(entry.output, 1);
    };
    add(entry.output.nodeId);
    for (const auto& in : entry.inputs)
        add(in.nodeId);
}

void ConnectionTable::unindex(const Entry& entry) {
    auto drop = [&](int64_t node) {
        auto nodeIt = byNode_.find(node);
        if (nodeIt == byNode_.end()) return;
        auto& refs = *nodeIt;
        for (auto it = refs.begin(); it != refs.end(); ++it)
            if (it->first == entry.output) {
                // A pair goes at count zero, and a node key goes once none of its pairs is left.
                if (--it->second <= 0) refs.erase(it);
                break;
            }
        if (refs.empty()) byNode_.erase(nodeIt);
    };
    drop(entry.output.nodeId);
    for (const auto& in : entry.inputs)
        drop(in.nodeId);
}

void ConnectionTable::append(const PinRef& output, const PinRef& input) {
    journal(output);
    auto it = byOutput_.find(output);
    if (it == byOutput_.end()) {
        setEntry(output, {input});
        return;
    }
    // Unindexing before the change and indexing after it keeps the per-node counts matching the
    // new input list.
    unindex(**it);
    (*it)->inputs.push_back(input);
    index(**it);
    markDirty(output);
}

void ConnectionTable::setEntry(const PinRef& output, std::vector<PinRef> inputs) {
    // An empty input list means the entry is removed, so no entry is ever stored without inputs.
    if (inputs.empty()) {
        removeEntry(output);
        return;
    }
    journal(output);
    auto it = byOutput_.find(output);
    if (it == byOutput_.end()) {
        entries_.push_back({output, std::move(inputs)});
        byOutput_.insert(output, std::prev(entries_.end()));
        index(entries_.back());
    } else {
        unindex(**it);
        (*it)->inputs = std::move(inputs);
        index(**it);
    }
    markDirty(output);
}

void ConnectionTable::removeEntry(PinRef output) {
    auto it = byOutput_.find(output);
    if (it == byOutput_.end()) return;
    // Journaling happens only after the entry is found, so removing an absent output records and
    // marks nothing.
    journal(output);
    unindex(**it);
    entries_.erase(*it);
    byOutput_.erase(it);
    markDirty(output);
}

void ConnectionTable::removeTarget(const PinRef& output, const PinRef& input) {
    auto it = byOutput_.find(output);
    if (it == byOutput_.end()) return;
    auto& inputs = (*it)->inputs;
    auto pos = std::find(inputs.begin(), inputs.end(), input);
    if (pos == inputs.end()) return;
    // Taking away the last input removes the whole entry instead of leaving it empty.
    if (inputs.size() == 1) {
        removeEntry(output);
        return;
    }
    journal(output);
    unindex(**it);
    inputs.erase(pos);
    index(**it);
    markDirty(output);
}

void ConnectionTable::reserve(size_t entries) {
    // Room for `entries` more items in each index, as an estimate: byNode_ grows per node, not per
    // entry.
    auto more = qsizetype(entries);
    byOutput_.reserve(byOutput_.size() + more);
    byNode_.reserve(byNode_.size() + more);
    dirtySet_.reserve(dirtySet_.size() + more);
    dirty_.reserve(dirty_.size() + entries);
}

std::vector<PinRef> ConnectionTable::entriesTouching(int64_t nodeId) const {
    std::vector<PinRef> out;
    auto it = byNode_.constFind(nodeId);
    if (it != byNode_.constEnd())
        for (const auto& [ref, count] : *it)
            out.push_back(ref);
    return out;
}

void ConnectionTable::markDirty(const PinRef& output) {
    if (!dirtySet_.contains(output)) {
        dirtySet_.insert(output);
        dirty_.push_back(output);
    }
}

void ConnectionTable::markNodeDirty(int64_t nodeId) {
    // Marks every entry that has its output or any of its inputs on the node.
    for (const auto& ref : entriesTouching(nodeId))
        markDirty(ref);
}

std::vector<PinRef> ConnectionTable::takeDirty() {
    // Clearing the set lets an output taken here be marked again by the next change.
    dirtySet_.clear();
    return std::exchange(dirty_, {});
}

std::vector<QString> ConnectionTable::checkConsistency() const {
    std::vector<QString> problems;
    QHash<int64_t, std::vector<std::pair<PinRef, int>>> mentions;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const QString name = it->output.toString();
        if (it->inputs.empty()) problems.push_back("connection entry without inputs: " + name);
        // An input is reported when it already appears earlier in the same entry's list.
        for (size_t i = 0; i < it->inputs.size(); ++i)
            if (std::find(it->inputs.begin(), it->inputs.begin() + i, it->inputs[i]) !=
                it->inputs.begin() + i)
                problems.push_back("input named twice: " + name + " → " + it->inputs[i].toString());
        auto indexed = byOutput_.constFind(it->output);
        if (indexed == byOutput_.constEnd() || *indexed != it)
            problems.push_back("output index misses its entry: " + name);
        auto mention = [&](int64_t node) {
            auto& refs = mentions[node];
            auto known = std::find_if(refs.begin(), refs.end(),
                                      [&](const auto& ref) { return ref.first == it->output; });
            if (known == refs.end())
                refs.emplace_back(it->output, 1);
            else
                ++known->second;
        };
        mention(it->output.nodeId);
        for (const auto& in : it->inputs)
            mention(in.nodeId);
    }
    if (byOutput_.size() != qsizetype(entries_.size()))
        problems.push_back("output index lists entries that are gone");
    // Pairs are sorted by their text form, so the order in which they were recorded does not count
    // as a difference.
    auto sorted = [](std::vector<std::pair<PinRef, int>> refs) {
        std::sort(refs.begin(), refs.end(), [](const auto& a, const auto& b) {
            return a.first.toString() < b.first.toString();
        });
        return refs;
    };
    // A size mismatch means the node index has nodes the entries do not mention, or lacks ones
    // they do.
    if (mentions.size() != byNode_.size())
        problems.push_back("node index names other nodes than the entries");
    for (auto it = mentions.constBegin(); it != mentions.constEnd(); ++it)
        if (!byNode_.contains(it.key()) || sorted(byNode_[it.key()]) != sorted(it.value()))
            problems.push_back("node index differs from the entries for node " +
                               QString::number(it.key()));
    return problems;
}

} // namespace lattiscope
