#include "editor/layout/GraphTabBar.h"

#include "core/Project.h"
#include "editor/context/EditorContext.h"

#include <QCursor>
#include <QMouseEvent>

namespace lattiscope::editor {

GraphTabBar::GraphTabBar(EditorContext& context, QWidget* parent)
    : QTabBar(parent), context_(context) {
    setObjectName("graph-tabs");
    setFixedHeight(32);
    setExpanding(false);
    setDrawBase(false);
    setDocumentMode(true);
    setUsesScrollButtons(true);
    setTabsClosable(true);
    setElideMode(Qt::ElideNone);
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    setFont(medium);
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        if (!refreshing_ && index >= 0) context_.setCurrentGraphIndex(index);
    });
    connect(this, &QTabBar::tabCloseRequested, this,
            [this](int index) { context_.closeTab(index); });
    setMouseTracking(true);
    refresh();
}

void GraphTabBar::mouseMoveEvent(QMouseEvent* event) {
    QTabBar::mouseMoveEvent(event);
    showCloseButtonOf(tabAt(event->position().toPoint()));
}

void GraphTabBar::leaveEvent(QEvent* event) {
    QTabBar::leaveEvent(event);
    showCloseButtonOf(-1);
}

void GraphTabBar::showCloseButtonOf(int hovered) {
    for (int i = 0; i < count(); ++i)
        if (QWidget* button = tabButton(i, QTabBar::RightSide)) button->setVisible(i == hovered);
}

void GraphTabBar::refresh() {
    refreshing_ = true;
    const auto& states = context_.graphStates();
    while (count() > int(states.size()))
        removeTab(count() - 1);
    for (size_t i = 0; i < states.size(); ++i) {
        Graph* graph = context_.project().graph(states[i].id);
        QString name = graph ? graph->name() : QString();
        if (int(i) >= count())
            addTab(name);
        else if (tabText(int(i)) != name)
            setTabText(int(i), name);
    }
    if (context_.currentGraphState()) setCurrentIndex(context_.currentGraphIndex());
    showCloseButtonOf(tabAt(mapFromGlobal(QCursor::pos())));
    refreshing_ = false;
}

} // namespace lattiscope::editor
