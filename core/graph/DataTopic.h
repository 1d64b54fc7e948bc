#pragma once

#include <cstdint>

namespace lattiscope {

// A piece of project data a node's IO may depend on. A change to it rebuilds the nodes
// that read it.
struct DataTopic {
    enum class Kind { GraphVariables, ProjectVariables, CustomEvent, CustomStruct, Resources };
    static constexpr int64_t kAny = -1;

    Kind kind;
    int64_t id = kAny; // a graph, custom event or custom struct id; kAny matches all

    bool matches(const DataTopic& other) const {
        return kind == other.kind && (id == kAny || other.id == kAny || id == other.id);
    }
    bool operator==(const DataTopic&) const = default;
};

} // namespace lattiscope
