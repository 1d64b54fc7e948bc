/*
 * Builds the editor's top-level widget: left sidebar, a centre column with the tab bar over a
 * stack holding either the canvas or a placeholder, and right sidebar, all driven by one
 * EditorContext it owns. Parts are rebuilt on context signals. Sidebars follow sidebarsChanged.
 * Tabs, canvas and right sidebar follow tabsChanged and settled project changes that touch graphs
 * or delete items. At most one GraphCanvas exists, for the current graph. Key presses reach
 * handleKey through an application-wide event filter, which sends them to the open schema menu
 * first, then to EditorShortcuts unless a text field owns them.
 */
#include "editor/layout/Editor.h"

#include "core/engine/Core.h"
#include "core/graph/Project.h"
#include "editor/canvas/GraphCanvas.h"
#include "editor/layout/GraphTabBar.h"
#include "editor/layout/Notification.h"
#include "editor/layout/ResizeDivider.h"
#include "editor/layout/Sidebar.h"
#include "editor/layout/SidebarSection.h"
#include "editor/panels/CustomTypesPanel.h"
#include "editor/panels/GraphListPanel.h"
#include "editor/panels/PrintOutputPanel.h"
#include "editor/panels/QueuesPanel.h"
#include "editor/panels/ResourcesPanel.h"
#include "editor/panels/RunsPanel.h"
#include "editor/panels/VariablesPanel.h"
#include "editor/schemamenu/SchemaMenu.h"
#include "editor/selection/CommentBoxInfoPanel.h"
#include "editor/selection/NodeHelpPanel.h"
#include "editor/selection/NodeInfoPanel.h"
#include "editor/selection/NodePropertiesPanel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace lattiscope::editor {

namespace {

// Whether the change deleted a node or a comment box (a selected one may be among them).
bool deletesItems(const Project& project, const ChangeSet& changes) {
    // gone returns true as soon as one changed item's graph or the item itself no longer exists.
    // For example, a changed node id missing from a graph that still exists counts as deleted.
    auto gone = [&](const std::set<ChangeSet::ItemKey>& items, auto exists) {
        for (const auto& [graphId, id] : items) {
            const Graph* graph = project.graph(graphId);
            if (!graph || !exists(*graph, id)) return true;
        }
        return false;
    };
    return gone(changes.nodes, [](const Graph& g, int64_t id) { return g.node(id); }) ||
           gone(changes.boxes, [](const Graph& g, int64_t id) { return g.commentBox(id); });
}

QWidget* greyText(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: grey;");
    return label;
}

} // namespace

// clipboard_ reads the last pointer position from pointer_, reports through the notification, and
// passes pasted projects to onPasteProject when it is set.
Editor::Editor(Core& core, KeyValueStore* store, QWidget* parent, AutosaveThrottle::Clock clock)
    : QWidget(parent), context_(std::make_unique<EditorContext>(
                           core, store, EditorContext::Environment::Custom, std::move(clock))),
      leftHost_(new QWidget(this)), leftLayout_(new QVBoxLayout(leftHost_)),
      rightHost_(new QWidget(this)), rightLayout_(new QVBoxLayout(rightHost_)),
      leftDivider_(new ResizeDivider(Qt::Vertical, this)),
      rightDivider_(new ResizeDivider(Qt::Vertical, this)), tabs_(new GraphTabBar(*context_, this)),
      centre_(new QStackedWidget(this)), noGraph_(new QLabel("No graph selected", this)),
      notification_(new Notification(this)), menuHost_(*context_, *this),
      clipboard_(
          *context_, [this] { return pointer_; },
          [this](const QString& text) { notification_->showText(text); },
          [this](const StoredProject& project) {
              if (onPasteProject) onPasteProject(project);
          }) {
    setObjectName("editor");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        "#editor { background: rgb(38, 38, 38); } QWidget { color: white; }"
        "QScrollArea, QScrollArea > QWidget > QWidget, QListWidget, QLabel"
        " { background: transparent; border: none; }"
        "#sidebar-list { background: rgba(255, 255, 255, 8); }"
        "QPushButton { background: rgba(255, 255, 255, 20); border: 1px solid"
        " rgba(255, 255, 255, 40); border-radius: 4px; padding: 4px; }"
        "QLineEdit, QAbstractSpinBox { background: rgba(0, 0, 0, 80); color: white;"
        " border: 1px solid rgba(255, 255, 255, 40); border-radius: 4px; padding: 1px 4px; }"
        "QTabBar::tab { background: transparent; padding: 6px 12px; border: none; }");
    // Context menu events are stopped at this widget rather than passed on to its parent.
    setContextMenuPolicy(Qt::PreventContextMenu);

    leftLayout_->setContentsMargins(0, 0, 0, 0);
    rightLayout_->setContentsMargins(0, 0, 0, 0);
    noGraph_->setAlignment(Qt::AlignCenter);
    noGraph_->setStyleSheet("color: grey;");
    centre_->addWidget(noGraph_);

    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(tabs_);
    columnLayout->addWidget(centre_, 1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(leftHost_);
    layout->addWidget(leftDivider_);
    layout->addWidget(column, 1);
    layout->addWidget(rightDivider_);
    layout->addWidget(rightHost_);
    leftDivider_->setObjectName("left-divider");
    rightDivider_->setObjectName("right-divider");
    setUpDivider(leftDivider_, true);
    setUpDivider(rightDivider_, false);

    // Each hook returns whether it handled the key. Save and load return false when no handler is
    // installed, so the key is not consumed.
    shortcuts_ = std::make_unique<EditorShortcuts>(
        *context_, ShortcutHooks{[this] { return clipboard_.copySelection(); },
                                 [this] { return clipboard_.paste(); },
                                 [this] { return menuHost_.toggleAt(pointerInWindow()); },
                                 [this] { return cancel(); },
                                 [this](bool saveAs) {
                                     if (!onSave) return false;
                                     onSave(saveAs);
                                     return true;
                                 },
                                 [this] {
                                     if (!onLoad) return false;
                                     onLoad();
                                     return true;
                                 }});
    // Installed on the whole application so key presses to any widget in the window pass through
    // eventFilter. It is removed in the destructor.
    qApp->installEventFilter(this);
    // Undo and redo steps are announced in the notification, and showStep opens the step's graph
    // and selects its items.
    context_->history().tell = [this](const QString& text) { notification_->showText(text); };
    context_->history().shown = [this](const StepShown& step) { showStep(step); };

    subscriptions_.push_back(context_->sidebarsChanged().connect([this] { applySidebars(); }));
    subscriptions_.push_back(context_->stateChanged().connect([this] { menuHost_.update(); }));
    subscriptions_.push_back(context_->tabsChanged().connect([this] {
        tabs_->refresh();
        showCurrentGraph();
        updateRightSidebar();
    }));
    // Runs before the canvas's own listener, so a deleted graph's canvas goes first.
    subscriptions_.push_back(
        context_->project().settled().connect([this](const ChangeSet& changes) {
            // Only graphs made, renamed or deleted, and items deleted, change tabs and sidebar.
            if (!changes.graphs && !deletesItems(context_->project(), changes)) return;
            // A menu whose graph is gone closes.
            const auto& menu = context_->state().menu;
            // If the open menu's graph no longer exists, the interaction state returns to idle,
            // which closes the menu.
            if (menu && !context_->project().graph(menu->graphId))
                context_->setState(InteractionState::idle());
            // Tab rules run first so the tab bar, canvas and right sidebar are rebuilt from
            // corrected tabs.
            context_->applyTabRules();
            tabs_->refresh();
            showCurrentGraph();
            updateRightSidebar();
        }));
    // The initial build uses the same three steps as the signal handlers.
    applySidebars();
    showCurrentGraph();
    updateRightSidebar();
}

Editor::~Editor() {
    qApp->removeEventFilter(this);
    // Nothing is redrawn while the editor goes; the canvas reads the context while it goes.
    subscriptions_.clear();
    // Deleted here, in the destructor body, so the canvas goes while context_, a member, still
    // exists.
    delete canvas_;
    canvas_ = nullptr;
}

void Editor::buildLeftSidebar() {
    auto* graphs = new GraphListPanel(*context_);
    graphs->onCopyGraph = [this](int64_t id) { clipboard_.copyGraph(id); };
    graphs->onImportGraph = [this] { clipboard_.importGraph(); };
    auto* runs = new RunsPanel(*context_);
    leftSidebar_ = new Sidebar("Project",
                               {{"Graphs", graphs},
                                {"Print Output", new PrintOutputPanel(*context_)},
                                {"Runs", runs},
                                {"Queues", new QueuesPanel(*context_)},
                                {"Project Variables", new VariablesPanel(*context_, std::nullopt)},
                                {"Custom Types", new CustomTypesPanel(*context_)},
                                {"Resources", new ResourcesPanel(*context_)}},
                               // What graphs print shows from the start, until closed.
                               {"Graphs", "Print Output"}, context_->interfaceState(), leftHost_);
    leftLayout_->addWidget(leftSidebar_);
    SidebarSection* runsSection = leftSidebar_->section("Runs");
    // The Runs section shows the panel's summary now, and onSummary keeps it current afterwards.
    runsSection->setSummary(runs->summary());
    runs->onSummary = [runsSection](const QString& summary) { runsSection->setSummary(summary); };
}

void Editor::showRun(std::shared_ptr<const RunRecord> run) {
    SidebarState left = context_->leftSidebar();
    if (!left.open) {
        left.open = true;
        context_->setLeftSidebar(left); // builds the sidebar
    }
    // Opens the Runs section only when the sidebar exists.
    if (leftSidebar_) leftSidebar_->openSection("Runs");
    if (run) context_->viewRun(std::move(run));
}

void Editor::setUpDivider(ResizeDivider* divider, bool left) {
    divider->onPress = [this, left] {
        // The width at press is kept so each drag sets the width from it plus the total delta,
        // rather than accumulating steps.
        widthAtPress_ = (left ? context_->leftSidebar() : context_->rightSidebar()).width;
    };
    divider->onDrag = [this, left](int delta) {
        SidebarState state = left ? context_->leftSidebar() : context_->rightSidebar();
        // The right sidebar grows as its divider moves left. For example, width 300 dragged by -40
        // becomes 340.
        state.width = widthAtPress_ + (left ? delta : -delta);
        left ? context_->setLeftSidebar(state) : context_->setRightSidebar(state);
    };
    divider->onRelease = [this, left] {
        SidebarState state = left ? context_->leftSidebar() : context_->rightSidebar();
        // Clamped only on release. During a drag the stored width may fall below the minimum,
        // though applySidebars still draws at least kMinSidebarWidth.
        if (state.open && state.width < kMinSidebarWidth) state.width = kMinSidebarWidth;
        left ? context_->setLeftSidebar(state) : context_->setRightSidebar(state);
    };
}

void Editor::applySidebars() {
    const SidebarState& left = context_->leftSidebar();
    const SidebarState& right = context_->rightSidebar();
    // The left sidebar's sections live while it is shown (the print output starts afresh).
    if (left.open && !leftSidebar_) buildLeftSidebar();
    if (!left.open && leftSidebar_) {
        delete leftSidebar_;
        leftSidebar_ = nullptr;
    }
    leftHost_->setVisible(left.open);
    leftDivider_->setVisible(left.open);
    // The host's width is never below the minimum. For example, a stored 80 with a minimum of 200
    // draws 200.
    leftHost_->setFixedWidth(int(std::max(left.width, kMinSidebarWidth)));
    rightHost_->setVisible(right.open);
    rightDivider_->setVisible(right.open);
    rightHost_->setFixedWidth(int(std::max(right.width, kMinSidebarWidth)));
}

void Editor::showCurrentGraph() {
    Graph* graph = context_->currentGraph();
    // The canvas is dropped when there is no current graph or the current graph is another one.
    if (canvas_ && (!graph || graph->id() != canvasGraphId_)) {
        centre_->removeWidget(canvas_);
        delete canvas_;
        canvas_ = nullptr;
        canvasGraphId_ = -1;
    }
    if (!graph) {
        centre_->setCurrentWidget(noGraph_);
        return;
    }
    if (canvas_) {
        // For the same graph the canvas is kept and only its view is synced.
        canvas_->syncView();
        return;
    }
    int64_t id = graph->id();
    CanvasCallbacks callbacks;
    // The callbacks capture this graph's id, so view changes always go to this graph's view state.
    callbacks.onScaleChange = [this, id](double scale) {
        context_->updateGraphState(id, [scale](GraphViewState& s) { s.scale = scale; });
    };
    callbacks.onTranslateChange = [this, id](QPointF translate) {
        context_->updateGraphState(id, [translate](GraphViewState& s) { s.translate = translate; });
    };
    callbacks.onBoundsChange = [this](QPointF offset) { context_->canvasOffset = offset; };
    callbacks.onSizeChange = [this](QSizeF size) { context_->canvasSize = size; };
    callbacks.onPointerEnter = [this] { context_->pointerOverCanvas = true; };
    callbacks.onPointerMove = [this](QPointF window) {
        context_->pointerOverCanvas = true;
        // pointer_ is the position the clipboard reads.
        pointer_ = window;
    };
    callbacks.onPointerLeave = [this] { context_->pointerOverCanvas = false; };
    canvas_ = new GraphCanvas(*context_, *graph, std::move(callbacks), centre_);
    canvasGraphId_ = id;
    centre_->addWidget(canvas_);
    centre_->setCurrentWidget(canvas_);
}

void Editor::updateRightSidebar() {
    GraphViewState* view = context_->currentGraphState();
    Graph* graph = context_->currentGraph();
    RightSidebarChoice choice =
        chooseRightSidebar(graph, view ? view->selectedItemIds : std::vector<ItemRef>{});
    // An equal choice keeps the existing sidebar and its panels.
    if (rightChoice_ == choice) return;
    rightChoice_ = choice;
    delete rightSidebar_;
    std::vector<SectionSpec> sections;
    for (const auto& title : choice.sections)
        sections.push_back({title, rightPanel(title, *graph)});
    rightSidebar_ = new Sidebar(choice.name, std::move(sections), choice.openByDefault,
                                context_->interfaceState(), rightHost_);
    if (!choice.message.isEmpty()) rightSidebar_->setWidget(greyText(choice.message));
    rightLayout_->addWidget(rightSidebar_);
}

QWidget* Editor::rightPanel(const QString& title, Graph& graph) {
    const std::optional<ItemRef>& item = rightChoice_->item;
    if (title == "Node Info") return new NodeInfoPanel(*context_, graph, item->id);
    if (title == "Help") return new NodeHelpPanel(*context_, graph, item->id);
    if (title == "Node Properties") return new NodePropertiesPanel(*context_, graph, item->id);
    if (title == "Comment Box Info") return new CommentBoxInfoPanel(*context_, graph, item->id);
    // Any title not matched above gives the graph's variables panel.
    return new VariablesPanel(*context_, graph.id());
}

QPointF Editor::pointerInWindow() const {
    // Asked of the system: the pointer may be over a sidebar, or may never have crossed the
    // canvas since the editor opened.
    return QPointF(window()->mapFromGlobal(QCursor::pos()));
}

bool Editor::cancel() {
    // The canvas gets the first chance to cancel. Only then is any other non-idle state reset to
    // idle.
    if (canvas_ && canvas_->cancelInteraction()) return true;
    if (context_->state().isIdle()) return false;
    context_->setState(InteractionState::idle());
    return true;
}

void Editor::showStep(const StepShown& step) {
    notification_->showText(step.text);
    if (!step.graphId) return;
    context_->openGraph(*step.graphId);
    context_->updateGraphState(*step.graphId, [&](GraphViewState& view) {
        // The selection is replaced by the step's nodes, then its boxes.
        view.selectedItemIds.clear();
        for (int64_t id : step.nodes)
            view.selectedItemIds.push_back({ItemRef::Type::Node, id});
        for (int64_t id : step.boxes)
            view.selectedItemIds.push_back({ItemRef::Type::CommentBox, id});
    });
}

namespace {

// Fields whose keys are typing, not shortcuts.
bool isTextField(const QWidget* widget) {
    if (!widget) return false;
    // A combo box only takes typing when editable. Keys on a non-editable one may still be
    // shortcuts.
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

// A value field being edited on a canvas lives in the scene: the view holds the application's
// focus and hands the keys on to the field, which owns them.
bool isCanvasFieldFocused(const QWidget* widget) {
    auto* view = qobject_cast<const QGraphicsView*>(widget);
    QGraphicsItem* item = view && view->scene() ? view->scene()->focusItem() : nullptr;
    return item && qobject_cast<QGraphicsProxyWidget*>(item->toGraphicsObject());
}

} // namespace

bool Editor::handleKey(QKeyEvent& event) {
    // The open schema menu handles its keys wherever the focus is.
    SchemaMenu* menu = menuHost_.menu();
    // The open schema menu gets every key first, wherever the focus is.
    if (menu && menu->handleKey(event.key(), event.modifiers())) return true;
    QWidget* focus = QApplication::focusWidget();
    bool ctrl = event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    bool menuSearch = menu && focus == menu->searchField();
    // Text fields keep their keys. The exception is a Ctrl/Cmd chord in the schema menu's search
    // field, which goes on to the shortcuts.
    if ((isTextField(focus) || isCanvasFieldFocused(focus)) && !(menuSearch && ctrl)) return false;
    // Returning true consumes the key press.
    return shortcuts_->handle(physicalKey(event.nativeScanCode(), event.key()), event.modifiers());
}

bool Editor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Each key press is looked at once: where it is first delivered, in this window.
    QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    // The filter sees a key press once for each object it is delivered to. Only the first
    // recipient in this window is handled, and presses in other windows are left alone.
    if (!widget || widget != first || widget->window() != window()) return false;
    return handleKey(*static_cast<QKeyEvent*>(event));
}

} // namespace lattiscope::editor
