#pragma once

#include "editor/context/EditorContext.h"
#include "editor/interaction/EditorShortcuts.h"
#include "editor/layout/EditorClipboard.h"
#include "editor/layout/RightSidebarChoice.h"
#include "editor/layout/SchemaMenuHost.h"

#include <QWidget>
#include <memory>
#include <optional>

class QKeyEvent;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace lattiscope::editor {

class GraphCanvas;
class SchemaMenu;
class GraphTabBar;
class Notification;
class ResizeDivider;
class Sidebar;

// The area under the header: the left sidebar, the graph tabs over the canvas, and the right
// sidebar. Created for one project; the shell creates a new one when the project is replaced.
class Editor : public QWidget {
public:
    Editor(Core& core, KeyValueStore* store, QWidget* parent = nullptr,
           AutosaveThrottle::Clock clock = AutosaveThrottle::steadyClock());
    ~Editor() override;

    EditorContext& context() { return *context_; }
    GraphCanvas* canvas() const { return canvas_; }
    Sidebar* rightSidebar() const { return rightSidebar_; }
    SchemaMenu* schemaMenu() const { return menuHost_.menu(); }
    // Opens the Runs section, the left sidebar with it, and shows the run on its graph (none,
    // or a run no longer listed: the section alone).
    void showRun(std::shared_ptr<const RunRecord> run);

    // The project actions the window owns, reached from the editor's keys and clipboard.
    std::function<void(bool saveAs)> onSave;
    std::function<void()> onLoad;
    std::function<void(const StoredProject&)> onPasteProject;

protected:
    // Shortcuts listen on the whole window, never inside text fields.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLeftSidebar();
    void setUpDivider(ResizeDivider* divider, bool left);
    void applySidebars();
    void showCurrentGraph();
    void updateRightSidebar();
    QWidget* rightPanel(const QString& title, Graph& graph);
    QPointF pointerInWindow() const;
    bool cancel();
    // Brings an undone or redone step into view and names it.
    void showStep(const StepShown& step);
    bool handleKey(QKeyEvent& event);

    std::unique_ptr<EditorContext> context_;
    Sidebar* leftSidebar_ = nullptr;
    Sidebar* rightSidebar_ = nullptr;
    QWidget* leftHost_;
    QVBoxLayout* leftLayout_;
    QWidget* rightHost_;
    QVBoxLayout* rightLayout_;
    ResizeDivider* leftDivider_;
    ResizeDivider* rightDivider_;
    GraphTabBar* tabs_;
    QStackedWidget* centre_;
    QLabel* noGraph_;
    GraphCanvas* canvas_ = nullptr;
    std::unique_ptr<EditorShortcuts> shortcuts_;
    QPointF pointer_; // window coordinates, last seen over the canvas: where pastes land
    Notification* notification_;
    SchemaMenuHost menuHost_;
    EditorClipboard clipboard_;
    int64_t canvasGraphId_ = -1;
    std::optional<RightSidebarChoice> rightChoice_;
    double widthAtPress_ = 0;
    std::vector<Subscription> subscriptions_;
};

} // namespace lattiscope::editor
