#include "editor/layout/RightSidebarChoice.h"

#include "core/Graph.h"

namespace lattiscope::editor {

RightSidebarChoice chooseRightSidebar(const Graph* graph, const std::vector<ItemRef>& selection) {
    if (!graph) return {"Blank", {}, {}, {}};
    std::vector<ItemRef> existing;
    for (const auto& ref : selection) {
        bool exists = ref.type == ItemRef::Type::Node ? graph->node(ref.id) != nullptr
                                                      : graph->commentBoxes().count(ref.id) > 0;
        if (exists) existing.push_back(ref);
    }
    if (existing.size() == 1 && existing[0].type == ItemRef::Type::Node) {
        QStringList sections{"Node Info"};
        if (!graph->node(existing[0].id)->schema().properties.empty())
            sections << "Node Properties";
        return {"Node", sections, {"Node Info"}, {}};
    }
    if (existing.size() == 1)
        return {"Comment Box", {"Comment Box Info"}, {"Comment Box Info"}, {}};
    if (existing.empty()) return {"Graph", {"Graph Variables"}, {"Graph Variables"}, {}};
    return {"Graph", {}, {"Graph Variables"}, "Multiple Items Selected"};
}

} // namespace lattiscope::editor
