/*
 * A tab bar mirroring the context's open graph tabs, with a rounded highlight painted behind the
 * current tab that slides over from the tab shown before. refresh() copies names, count and the
 * current index from the context, while user changes of tab, and close requests, go back to the
 * context. The slide animation runs from 0 to 1 and repaints each step, and highlightOn
 * interpolates between where the highlight started and the target tab.
 */
#include "editor/layout/GraphTabBar.h"

#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

namespace lattiscope::editor {

namespace {
constexpr int kSlideMs = 150;
const QColor kHighlight(255, 255, 255, 30);
constexpr double kHighlightRadius = 4;

// Linear interpolation of the corner and the size: t 0 gives from and t 1 gives to. For example,
// from x 0 width 80 to x 100 width 60 at t 0.5 gives x 50 width 70.
QRectF between(const QRectF& from, const QRectF& to, double t) {
    return QRectF(from.topLeft() + (to.topLeft() - from.topLeft()) * t,
                  from.size() + (to.size() - from.size()) * t);
}
} // namespace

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
    slide_.setDuration(kSlideMs);
    slide_.setStartValue(0.0);
    slide_.setEndValue(1.0);
    slide_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        // A slide cut short goes on from wherever the highlight is.
        slideFrom_ = highlightOn(shownIndex_);
        shownIndex_ = index;
        slide_.stop();
        if (!slideFrom_.isEmpty() && index >= 0) slide_.start();
        // Index changes made by refresh() come from the context itself, so they are not written
        // back to it.
        if (!refreshing_ && index >= 0) context_.setCurrentGraphIndex(index);
    });
    connect(this, &QTabBar::tabCloseRequested, this,
            [this](int index) { context_.closeTab(index); });
    setMouseTracking(true);
    refresh();
}

QRectF GraphTabBar::highlightOn(int index) const {
    QRectF target = tabRect(index); // empty for no tab
    // Outside a slide, or with no tab, the highlight is simply the tab's own rect.
    if (slide_.state() != QAbstractAnimation::Running || target.isEmpty()) return target;
    return between(slideFrom_, target, slide_.currentValue().toDouble());
}

QRectF GraphTabBar::highlightRect() const {
    return highlightOn(currentIndex());
}

void GraphTabBar::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kHighlight);
        painter.drawRoundedRect(highlightRect(), kHighlightRadius, kHighlightRadius);
    }
    // The highlight is painted first, so the tab texts and buttons draw over it.
    QTabBar::paintEvent(event); // the tabs themselves are transparent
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
    // Surplus tabs are removed from the end, and the rest are renamed in place or appended, so tab
    // i always matches graph state i.
    while (count() > int(states.size()))
        removeTab(count() - 1);
    for (size_t i = 0; i < states.size(); ++i) {
        Graph* graph = context_.project().graph(states[i].id);
        // A state whose graph no longer exists gets an empty tab name.
        QString name = graph ? graph->name() : QString();
        if (int(i) >= count())
            addTab(name);
        else if (tabText(int(i)) != name)
            setTabText(int(i), name);
    }
    if (context_.currentGraphState()) setCurrentIndex(context_.currentGraphIndex());
    // Tabs may have shifted under a pointer that stayed still, so the hovered close button is
    // picked again.
    showCloseButtonOf(tabAt(mapFromGlobal(QCursor::pos())));
    refreshing_ = false;
}

} // namespace lattiscope::editor
