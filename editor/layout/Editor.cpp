#include "editor/layout/Editor.h"

#include "core/Core.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/Project.h"
#include "editor/canvas/GraphCanvas.h"
#include "editor/clipboard/ClipboardActions.h"
#include "editor/layout/GraphTabBar.h"
#include "editor/layout/ResizeDivider.h"
#include "editor/layout/Sidebar.h"
#include "editor/panels/CustomTypesPanel.h"
#include "editor/panels/GraphListPanel.h"
#include "editor/panels/PrintOutputPanel.h"
#include "editor/panels/ResourcesPanel.h"
#include "editor/panels/VariablesPanel.h"
#include "editor/schemamenu/SchemaMenu.h"
#include "editor/schemamenu/SchemaMenuActions.h"
#include "editor/selection/CommentBoxInfoPanel.h"
#include "editor/selection/NodeInfoPanel.h"
#include "editor/selection/NodePropertiesPanel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace lattiscope::editor {

namespace {

QWidget* greyText(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: grey;");
    return label;
}

} // namespace

Editor::Editor(Core& core, KeyValueStore* store, QWidget* parent, AutosaveThrottle::Clock clock)
    : QWidget(parent), context_(std::make_unique<EditorContext>(
                           core, store, EditorContext::Environment::Custom, std::move(clock))),
      leftHost_(new QWidget(this)), leftLayout_(new QVBoxLayout(leftHost_)),
      rightHost_(new QWidget(this)), rightLayout_(new QVBoxLayout(rightHost_)),
      leftDivider_(new ResizeDivider(Qt::Vertical, this)),
      rightDivider_(new ResizeDivider(Qt::Vertical, this)), tabs_(new GraphTabBar(*context_, this)),
      centre_(new QStackedWidget(this)), noGraph_(new QLabel("No graph selected", this)),
      notification_(new QLabel(this)) {
    notification_->setObjectName("notification");
    notification_->setStyleSheet("#notification { background: rgb(23, 23, 23); color: white;"
                                 " border: 1px solid rgba(255, 255, 255, 40);"
                                 " border-radius: 6px; padding: 8px 12px; }");
    notification_->hide();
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
        "QTabBar::tab { background: transparent; padding: 6px 12px; border: none; }"
        "QTabBar::tab:selected { background: rgba(255, 255, 255, 30); border-radius: 4px; }");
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

    shortcuts_ = std::make_unique<EditorShortcuts>(
        *context_,
        ShortcutHooks{[this] { return copySelectionToClipboard(); },
                      [this] { return pasteFromClipboard(); },
                      [this] { return toggleSchemaMenu(); }, [this] { return cancel(); }});
    qApp->installEventFilter(this);

    disconnects_.push_back(context_->sidebarsChanged().connect([this] { applySidebars(); }));
    disconnects_.push_back(context_->stateChanged().connect([this] { updateSchemaMenu(); }));
    disconnects_.push_back(context_->tabsChanged().connect([this] {
        tabs_->refresh();
        showCurrentGraph();
        updateRightSidebar();
    }));
    // Runs before the canvas's own listener, so a deleted graph's canvas goes first.
    disconnects_.push_back(context_->project().settled().connect([this] {
        // A menu whose graph is gone closes.
        const auto& menu = context_->state().menu;
        if (menu && !context_->project().graph(menu->graphId))
            context_->setState(InteractionState::idle());
        context_->applyTabRules();
        tabs_->refresh();
        showCurrentGraph();
        updateRightSidebar();
    }));
    applySidebars();
    showCurrentGraph();
    updateRightSidebar();
}

Editor::~Editor() {
    qApp->removeEventFilter(this);
    for (auto& disconnect : disconnects_)
        disconnect();
    // The canvas reads the context while it goes.
    delete canvas_;
    canvas_ = nullptr;
}

void Editor::buildLeftSidebar() {
    auto* graphs = new GraphListPanel(*context_);
    graphs->onCopyGraph = [this](int64_t id) { copyGraphToClipboard(id); };
    graphs->onImportGraph = [this] { importGraphFromClipboard(); };
    leftSidebar_ = new Sidebar("Project",
                               {{"Graphs", graphs},
                                {"Print Output", new PrintOutputPanel(*context_)},
                                {"Project Variables", new VariablesPanel(*context_, std::nullopt)},
                                {"Custom Types", new CustomTypesPanel(*context_)},
                                {"Resources", new ResourcesPanel(*context_)}},
                               {"Graphs"}, context_->interfaceState(), leftHost_);
    leftLayout_->addWidget(leftSidebar_);
}

void Editor::setUpDivider(ResizeDivider* divider, bool left) {
    divider->onPress = [this, left] {
        widthAtPress_ = (left ? context_->leftSidebar() : context_->rightSidebar()).width;
    };
    divider->onDrag = [this, left](int delta) {
        SidebarState state = left ? context_->leftSidebar() : context_->rightSidebar();
        state.width = widthAtPress_ + (left ? delta : -delta);
        left ? context_->setLeftSidebar(state) : context_->setRightSidebar(state);
    };
    divider->onRelease = [this, left] {
        SidebarState state = left ? context_->leftSidebar() : context_->rightSidebar();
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
    leftHost_->setFixedWidth(int(std::max(left.width, kMinSidebarWidth)));
    rightHost_->setVisible(right.open);
    rightDivider_->setVisible(right.open);
    rightHost_->setFixedWidth(int(std::max(right.width, kMinSidebarWidth)));
}

void Editor::showCurrentGraph() {
    GraphViewState* view = context_->currentGraphState();
    Graph* graph = view ? context_->project().graph(view->id) : nullptr;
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
        canvas_->syncView();
        return;
    }
    int64_t id = graph->id();
    CanvasCallbacks callbacks;
    callbacks.onScaleChange = [this, id](double scale) {
        context_->updateGraphState(id, [scale](GraphViewState& s) { s.scale = scale; });
    };
    callbacks.onTranslateChange = [this, id](QPointF translate) {
        context_->updateGraphState(id, [translate](GraphViewState& s) { s.translate = translate; });
    };
    callbacks.onItemsSelected = [this, id](std::vector<ItemRef> items) {
        context_->updateGraphState(id, [&items](GraphViewState& s) { s.selectedItemIds = items; });
    };
    callbacks.onBoundsChange = [this](QPointF offset) { context_->canvasOffset = offset; };
    callbacks.onSizeChange = [this](QSizeF size) { context_->canvasSize = size; };
    callbacks.onMouseDown = [this, id](QMouseEvent* event) {
        if (event->button() != Qt::LeftButton) return;
        context_->updateGraphState(id, [](GraphViewState& s) { s.selectedItemIds.clear(); });
        context_->setState(InteractionState::idle());
    };
    callbacks.onPointerEnter = [this] { context_->pointerOverCanvas = true; };
    callbacks.onPointerMove = [this](QPointF window) {
        context_->pointerOverCanvas = true;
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
    Graph* graph = view ? context_->project().graph(view->id) : nullptr;
    RightSidebarChoice choice =
        chooseRightSidebar(graph, view ? view->selectedItemIds : std::vector<ItemRef>{});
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
    if (title == "Node Properties") return new NodePropertiesPanel(*context_, graph, item->id);
    if (title == "Comment Box Info") return new CommentBoxInfoPanel(*context_, graph, item->id);
    return new VariablesPanel(*context_, graph.id());
}

void Editor::updateSchemaMenu() {
    const InteractionState& state = context_->state();
    bool wanted = state.menu && (state.status == InteractionState::Status::SchemaMenuOpen ||
                                 state.pinStatus == InteractionState::PinStatus::SchemaMenuOpen);
    if (wanted && menuState_ == state) return;
    if (schemaMenu_) {
        // The menu may be the one reporting the choice that closes it.
        schemaMenu_->hide();
        schemaMenu_->deleteLater();
        schemaMenu_ = nullptr;
    }
    menuState_.reset();
    Graph* graph = wanted ? context_->project().graph(state.menu->graphId) : nullptr;
    if (!graph) return;

    std::optional<MenuSuggestion> suggestion;
    if (auto pin = menuSuggestionPin(state)) {
        Node* node = graph->node(pin->pin.nodeId);
        Pin* p = !node                                       ? nullptr
                 : pin->pin.direction == PinDirection::Input ? node->input(pin->pin.pinId)
                                                             : node->output(pin->pin.pinId);
        if (p) suggestion = suggestionFor(*p);
    }
    menuState_ = state;
    schemaMenu_ = new SchemaMenu(SchemaMenuModel(context_->core(), suggestion), this);
    int64_t graphId = graph->id();
    schemaMenu_->onChoose = [this, graphId](const SchemaMenuItem& item) {
        Graph* target = context_->project().graph(graphId);
        if (!target) return;
        if (item.kind == SchemaMenuItem::Kind::AddCommentBox)
            addCommentBox(*context_, *target);
        else
            chooseSchema(*context_, *target, item);
    };
    schemaMenu_->onClose = [this] { context_->setState(InteractionState::idle()); };
    // The pointer lies just inside the menu's top-left corner.
    QPoint at = mapFrom(window(), state.menu->position.toPoint()) - QPoint(18, 18);
    schemaMenu_->move(at);
    schemaMenu_->show();
    schemaMenu_->raise();
    schemaMenu_->searchField()->setFocus();
}

bool Editor::toggleSchemaMenu() {
    const InteractionState& state = context_->state();
    if (state.status == InteractionState::Status::SchemaMenuOpen &&
        state.menu->position == pointer_) {
        context_->setState(InteractionState::idle());
        return true;
    }
    GraphViewState* view = context_->currentGraphState();
    if (!view) return false;
    InteractionState open;
    open.status = InteractionState::Status::SchemaMenuOpen;
    open.menu = MenuRequest{pointer_, view->id};
    context_->setState(open);
    return true;
}

bool Editor::cancel() {
    if (canvas_ && canvas_->cancelInteraction()) return true;
    if (context_->state().isIdle()) return false;
    context_->setState(InteractionState::idle());
    return true;
}

namespace {

// Fields whose keys are typing, not shortcuts.
bool isTextField(const QWidget* widget) {
    if (!widget) return false;
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

bool Editor::handleKey(QKeyEvent& event) {
    // The open schema menu handles its keys wherever the focus is.
    if (schemaMenu_ && schemaMenu_->handleKey(event.key(), event.modifiers())) return true;
    QWidget* focus = QApplication::focusWidget();
    bool ctrl = event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    bool menuSearch = schemaMenu_ && focus == schemaMenu_->searchField();
    if (isTextField(focus) && !(menuSearch && ctrl)) return false;
    return shortcuts_->handle(physicalKey(event.nativeScanCode(), event.key()), event.modifiers());
}

bool Editor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Each key press is looked at once: where it is first delivered, in this window.
    QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    if (!widget || widget != first || widget->window() != window()) return false;
    return handleKey(*static_cast<QKeyEvent*>(event));
}

bool Editor::copySelectionToClipboard() {
    auto copied = copySelection(*context_);
    if (!copied) return false;
    QGuiApplication::clipboard()->setText(encodeClipboardItem(copied->item));
    notify(QString::number(copied->count) + " items copied to clipboard");
    return true;
}

bool Editor::pasteFromClipboard() {
    ClipboardItem item;
    try {
        item = decodeClipboardItem(QGuiApplication::clipboard()->text());
    } catch (const Error& e) {
        qCWarning(lcModel) << "Nothing pasted:" << e.message();
        return true;
    }
    try {
        if (auto* selection = std::get_if<SelectionItem>(&item)) {
            // A selection lands under the pointer, on the canvas it is over.
            GraphViewState* view = context_->currentGraphState();
            Graph* graph = view ? context_->project().graph(view->id) : nullptr;
            if (!graph || !context_->pointerOverCanvas) return true;
            QPointF target =
                toGraphSpace(*view, context_->canvasOffset, pointer_ - QPointF(10, 10));
            pasteSelection(*context_, *graph, *selection, target);
        } else if (auto* graph = std::get_if<GraphItem>(&item)) {
            pasteGraph(context_->core(), graph->graph);
        } else {
            // Replacing the project replaces this editor: do it once this key press is over.
            QTimer::singleShot(
                0, qApp, [&core = context_->core(), project = std::get<ProjectItem>(item).project] {
                    try {
                        pasteProject(core, project);
                    } catch (const Error& e) {
                        qCWarning(lcModel) << "Paste failed:" << e.message();
                    }
                });
        }
    } catch (const Error& e) {
        qCWarning(lcModel) << "Paste failed:" << e.message();
    }
    return true;
}

void Editor::copyGraphToClipboard(int64_t graphId) {
    if (Graph* graph = context_->project().graph(graphId))
        QGuiApplication::clipboard()->setText(encodeClipboardItem(graphItem(*graph)));
}

void Editor::importGraphFromClipboard() {
    try {
        ClipboardItem item = decodeClipboardItem(QGuiApplication::clipboard()->text());
        if (auto* graph = std::get_if<GraphItem>(&item)) pasteGraph(context_->core(), graph->graph);
    } catch (const Error& e) {
        qCWarning(lcModel) << "Nothing imported:" << e.message();
    }
}

void Editor::notify(const QString& text) {
    constexpr int kShownMs = 2000;
    notification_->setText(text);
    notification_->adjustSize();
    notification_->move((width() - notification_->width()) / 2,
                        height() - notification_->height() - 24);
    notification_->show();
    notification_->raise();
    QTimer::singleShot(kShownMs, notification_, [label = notification_, text] {
        if (label->text() == text) label->hide();
    });
}

} // namespace lattiscope::editor
