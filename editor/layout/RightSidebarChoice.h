#pragma once

#include "editor/context/GraphViewState.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

// What the right sidebar shows for the current tab and its selection.
struct RightSidebarChoice {
    QString name;
    QStringList sections;
    QStringList openByDefault;
    QString message;             // shown instead of sections, when not empty
    std::optional<ItemRef> item; // the one selected item the panels show
    bool operator==(const RightSidebarChoice&) const = default;
};

// Only selected items that still exist in the graph count.
RightSidebarChoice chooseRightSidebar(const Graph* currentGraph,
                                      const std::vector<ItemRef>& selection);

} // namespace lattiscope::editor
