#pragma once

#include <QWidget>
#include <functional>

class QListWidget;

namespace lattiscope::editor {

class EditorContext;

// The project's graphs: clicking one opens it as a tab; the button adds a graph and opens it.
class GraphListPanel : public QWidget {
public:
    GraphListPanel(EditorContext& context, QWidget* parent = nullptr);
    ~GraphListPanel() override;

    void refresh();

private:
    EditorContext& context_;
    QListWidget* list_;
    std::function<void()> stopSettled_;
};

} // namespace lattiscope::editor
