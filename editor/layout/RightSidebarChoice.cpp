/*
 * Chooses the right sidebar's name, sections, open defaults, message and shown item from the
 * current graph and the selection, counting only selected nodes and comment boxes still found in
 * the graph.
 */
#include "editor/layout/RightSidebarChoice.h"

#include "core/graph/Graph.h"

namespace lattiscope::editor {

RightSidebarChoice chooseRightSidebar(const Graph* graph, const std::vector<ItemRef>& selection) {
    // Without a graph the sidebar is "Blank", with no sections and no item.
    if (!graph) return {"Blank", {}, {}, {}, {}};
    std::vector<ItemRef> existing;
    for (const auto& ref : selection) {
        bool exists = ref.type == ItemRef::Type::Node ? graph->node(ref.id) != nullptr
                                                      : graph->commentBoxes().count(ref.id) > 0;
        if (exists) existing.push_back(ref);
    }
    // Schemas always carry a property table, possibly empty: the section says so then.
    if (existing.size() == 1 && existing[0].type == ItemRef::Type::Node)
        return {"Node",
                {"Node Info", "Help", "Node Properties"},
                {"Node Info", "Help"},
                {},
                existing[0]};
    if (existing.size() == 1)
        return {"Comment Box", {"Comment Box Info"}, {"Comment Box Info"}, {}, existing[0]};
    if (existing.empty()) return {"Graph", {"Graph Variables"}, {"Graph Variables"}, {}, {}};
    // Two or more items show the message instead of sections, with no single item to display.
    return {"Graph", {}, {"Graph Variables"}, "Multiple Items Selected", {}};
}

} // namespace lattiscope::editor
