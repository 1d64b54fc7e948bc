#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace lattiscope {
class Graph;
class Node;
class Project;
} // namespace lattiscope

namespace lattiscope::editor {

class EditorContext;

// Why a node's resource property gives the node nothing (an event node then never fires),
// and the one-click way out when there is exactly one connection to use.
struct ResourceWarning {
    // The one source there is: its id and what it shows.
    struct Fix {
        QString sourceId, display;
        bool operator==(const Fix&) const = default;
    };
    QString propertyId;
    QString text; // "No OBS Instance chosen", or the chosen item by name
    std::optional<Fix> fix;

    QString fixText() const { return fix ? "Use " + fix->display : QString(); }
    bool operator==(const ResourceWarning&) const = default;
};

// One per resource property of the node that resolves to nothing, in property order.
std::vector<ResourceWarning> resourceWarnings(const Project& project, const Node& node);

// Gives the node the fix's connection, as one undo step: the project's resource item for it
// (made when there is none, and made the default when the default gives nothing), chosen by
// the node's property.
void applyResourceFix(EditorContext& context, Graph& graph, int64_t nodeId,
                      const ResourceWarning& warning);

} // namespace lattiscope::editor
