#pragma once

#include "core/engine/Subscription.h"

#include <QWidget>

class QLabel;

namespace lattiscope {
class Graph;
class Node;
} // namespace lattiscope

namespace lattiscope::editor {

class EditorContext;

// What a node does, read from its schema: its kind's name and package, whether it reaches
// outside the program, its description and each data pin's.
class NodeHelpPanel : public QWidget {
public:
    NodeHelpPanel(EditorContext& context, Graph& graph, int64_t nodeId, QWidget* parent = nullptr);

private:
    void refresh();

    EditorContext& context_;
    int64_t graphId_, nodeId_;
    QLabel* text_;
    Subscription settled_;
};

// The help as rich text (escaped), for the panel.
QString nodeHelpText(const Node& node);

} // namespace lattiscope::editor
