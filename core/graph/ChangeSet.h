#pragma once

#include "core/graph/DataTopic.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace lattiscope {

// What one settled change touched, so views bring only those items up to date. Items are
// named by graph id and item id; an item listed may since have been deleted.
struct ChangeSet {
    using ItemKey = std::pair<int64_t, int64_t>; // graph id, item id

    std::set<ItemKey> nodes;       // made, moved, renamed, rebuilt, edited or deleted
    std::set<ItemKey> boxes;       // comment boxes made, changed or deleted
    std::set<ItemKey> connections; // nodes whose connections changed
    std::vector<DataTopic> topics; // project data: variables, custom types, resources
    bool graphs = false;           // graphs made, deleted or renamed

    bool empty() const {
        return nodes.empty() && boxes.empty() && connections.empty() && topics.empty() && !graphs;
    }
    bool touchesTopic(DataTopic::Kind kind) const {
        for (const auto& topic : topics)
            if (topic.kind == kind) return true;
        return false;
    }
    void noteTopic(const DataTopic& topic) {
        for (const auto& known : topics)
            if (known == topic) return;
        topics.push_back(topic);
    }
    void merge(const ChangeSet& other) {
        nodes.insert(other.nodes.begin(), other.nodes.end());
        boxes.insert(other.boxes.begin(), other.boxes.end());
        connections.insert(other.connections.begin(), other.connections.end());
        for (const auto& topic : other.topics)
            noteTopic(topic);
        graphs |= other.graphs;
    }
    bool operator==(const ChangeSet&) const = default;
};

} // namespace lattiscope
