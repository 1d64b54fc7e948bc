#pragma once

#include <QTabBar>
#include <functional>

namespace lattiscope::editor {

class EditorContext;

// One tab per open graph, in the order of the open tabs; the current tab is the shown graph.
class GraphTabBar : public QTabBar {
public:
    GraphTabBar(EditorContext& context, QWidget* parent = nullptr);

    // Brings names, order and the current tab up to date with the context and the project.
    void refresh();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A tab's close button shows only while the pointer is over that tab.
    void showCloseButtonOf(int hovered);

    EditorContext& context_;
    bool refreshing_ = false;
};

} // namespace lattiscope::editor
