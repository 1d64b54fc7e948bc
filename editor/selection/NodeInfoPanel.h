#pragma once

#include "core/engine/Subscription.h"

#include <QWidget>
#include <functional>

class QLabel;

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;

// A node's name, schema and the schema's package, read-only.
class NodeInfoPanel : public QWidget {
public:
    NodeInfoPanel(EditorContext& context, Graph& graph, int64_t nodeId, QWidget* parent = nullptr);

private:
    void refresh();

    EditorContext& context_;
    int64_t graphId_, nodeId_;
    QLabel *name_, *schema_, *package_;
    Subscription settled_;
};

} // namespace lattiscope::editor
