#pragma once

#include "core/graph/PinRef.h"

#include <QHash>
#include <QSet>
#include <list>
#include <optional>
#include <vector>

namespace lattiscope {

// The only stored truth about a graph's connections: output pin → input pins, in the order
// entries were made. Entries may name nodes or pins that do not exist; they are kept.
// Every change marks the entry dirty so the graph can bring pin views up to date.
class ConnectionTable {
public:
    struct Entry {
        PinRef output;
        std::vector<PinRef> inputs;
        bool operator==(const Entry&) const = default;
    };

    // An output's entry at one moment: its inputs (none when it has no entry) and the output
    // of the entry after it, so that putting it back keeps the table's order.
    struct Snapshot {
        PinRef output;
        std::vector<PinRef> inputs;
        std::optional<PinRef> next;
        bool operator==(const Snapshot&) const = default;
    };

    // While it lives, collects each output's entry as it stood before its first change: what
    // an undo puts back, whatever the change touched, at the cost of what it touched.
    class Journal {
    public:
        explicit Journal(const ConnectionTable& table);
        ~Journal();
        Journal(const Journal&) = delete;
        Journal& operator=(const Journal&) = delete;
        const std::vector<Snapshot>& before() const { return before_; }

    private:
        friend class ConnectionTable;
        const ConnectionTable* table_;
        std::vector<Snapshot> before_;
        QSet<PinRef> seen_;
    };

    ConnectionTable() = default;
    ~ConnectionTable();
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    const std::vector<PinRef>* targets(const PinRef& output) const;
    Snapshot snapshot(const PinRef& output) const;
    // Puts the entry back as the snapshot has it, before the entry it preceded when that is
    // still in the table.
    void restore(const Snapshot& snapshot);
    const std::list<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

    // Appends an input to an output's entry (creating it).
    void append(const PinRef& output, const PinRef& input);
    // Replaces an output's entry with the given inputs; an empty list removes the entry.
    void setEntry(const PinRef& output, std::vector<PinRef> inputs);
    // Takes its own copy: callers may pass a reference into the entry it removes.
    void removeEntry(PinRef output);
    void removeTarget(const PinRef& output, const PinRef& input);

    // Makes room for this many more entries and their dirty marks, so a graph read whole
    // does not grow the indexes step by step.
    void reserve(size_t entries);

    // The output refs of every entry that names the node, as output or as an input.
    std::vector<PinRef> entriesTouching(int64_t nodeId) const;

    void markDirty(const PinRef& output);
    void markNodeDirty(int64_t nodeId);
    std::vector<PinRef> takeDirty();
    bool hasDirty() const { return !dirty_.empty(); }

    // Where the indexes disagree with the entries, or an entry is malformed (no inputs, an
    // input named twice); empty when sound.
    std::vector<QString> checkConsistency() const;

private:
    void journal(const PinRef& output);
    void index(const Entry& entry);
    void unindex(const Entry& entry);

    std::list<Entry> entries_;
    QHash<PinRef, std::list<Entry>::iterator> byOutput_;
    // node id → (output ref, mention count); a node is named by a handful of entries, so a
    // short list costs far less memory than a hash per node.
    QHash<int64_t, std::vector<std::pair<PinRef, int>>> byNode_;
    std::vector<PinRef> dirty_;
    QSet<PinRef> dirtySet_;
    mutable std::vector<Journal*> journals_;
};

} // namespace lattiscope
