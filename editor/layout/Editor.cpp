#include "editor/layout/Editor.h"

#include "core/Core.h"
#include "core/Project.h"
#include "editor/canvas/GraphCanvas.h"
#include "editor/layout/GraphTabBar.h"
#include "editor/layout/ResizeDivider.h"
#include "editor/layout/Sidebar.h"
#include "editor/panels/GraphListPanel.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lattiscope::editor {

namespace {

// Panels that arrive later show this until then.
QWidget* placeholder(const QString& text = "Nothing here yet") {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: grey;");
    return label;
}

} // namespace

Editor::Editor(Core& core, KeyValueStore* store, QWidget* parent, AutosaveThrottle::Clock clock)
    : QWidget(parent), context_(std::make_unique<EditorContext>(
                           core, store, EditorContext::Environment::Custom, std::move(clock))),
      rightHost_(new QWidget(this)), rightLayout_(new QVBoxLayout(rightHost_)),
      leftDivider_(new ResizeDivider(Qt::Vertical, this)),
      rightDivider_(new ResizeDivider(Qt::Vertical, this)), tabs_(new GraphTabBar(*context_, this)),
      centre_(new QStackedWidget(this)), noGraph_(new QLabel("No graph selected", this)) {
    setObjectName("editor");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        "#editor { background: rgb(38, 38, 38); } QWidget { color: white; }"
        "QScrollArea, QScrollArea > QWidget > QWidget, QListWidget, QLabel"
        " { background: transparent; border: none; }"
        "#sidebar-list { background: rgba(255, 255, 255, 8); }"
        "QPushButton { background: rgba(255, 255, 255, 20); border: 1px solid"
        " rgba(255, 255, 255, 40); border-radius: 4px; padding: 4px; }"
        "QTabBar::tab { background: transparent; padding: 6px 12px; border: none; }"
        "QTabBar::tab:selected { background: rgba(255, 255, 255, 30); border-radius: 4px; }");
    setContextMenuPolicy(Qt::PreventContextMenu);

    buildLeftSidebar();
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
    layout->addWidget(leftSidebar_);
    layout->addWidget(leftDivider_);
    layout->addWidget(column, 1);
    layout->addWidget(rightDivider_);
    layout->addWidget(rightHost_);
    leftDivider_->setObjectName("left-divider");
    rightDivider_->setObjectName("right-divider");
    setUpDivider(leftDivider_, true);
    setUpDivider(rightDivider_, false);

    auto toggle = [this](bool left) {
        SidebarState state = left ? context_->leftSidebar() : context_->rightSidebar();
        state.open = !state.open;
        left ? context_->setLeftSidebar(state) : context_->setRightSidebar(state);
    };
    auto* toggleLeft = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), this);
    connect(toggleLeft, &QShortcut::activated, this, [toggle] { toggle(true); });
    auto* toggleRight = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    connect(toggleRight, &QShortcut::activated, this, [toggle] { toggle(false); });

    disconnects_.push_back(context_->sidebarsChanged().connect([this] { applySidebars(); }));
    disconnects_.push_back(context_->tabsChanged().connect([this] {
        tabs_->refresh();
        showCurrentGraph();
        updateRightSidebar();
    }));
    // Runs before the canvas's own listener, so a deleted graph's canvas goes first.
    disconnects_.push_back(context_->project().settled().connect([this] {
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
    for (auto& disconnect : disconnects_)
        disconnect();
    // The canvas reads the context while it goes.
    delete canvas_;
    canvas_ = nullptr;
}

void Editor::buildLeftSidebar() {
    leftSidebar_ = new Sidebar("Project",
                               {{"Graphs", new GraphListPanel(*context_)},
                                {"Print Output", placeholder()},
                                {"Project Variables", placeholder()},
                                {"Custom Types", placeholder()},
                                {"Resources", placeholder()}},
                               {"Graphs"}, context_->interfaceState(), this);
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
    leftSidebar_->setVisible(left.open);
    leftDivider_->setVisible(left.open);
    leftSidebar_->setFixedWidth(int(std::max(left.width, kMinSidebarWidth)));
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
    callbacks.onPointerMove = [this](QPointF) { context_->pointerOverCanvas = true; };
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
        sections.push_back({title, placeholder()});
    rightSidebar_ = new Sidebar(choice.name, std::move(sections), choice.openByDefault,
                                context_->interfaceState(), rightHost_);
    if (!choice.message.isEmpty()) rightSidebar_->setWidget(placeholder(choice.message));
    rightLayout_->addWidget(rightSidebar_);
}

} // namespace lattiscope::editor
