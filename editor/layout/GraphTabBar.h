#pragma once

#include <QTabBar>
#include <QVariantAnimation>

namespace lattiscope::editor {

class EditorContext;

// One tab per open graph, in the order of the open tabs; the current tab is the shown graph,
// marked by a highlight that slides over from the tab shown before.
class GraphTabBar : public QTabBar {
public:
    GraphTabBar(EditorContext& context, QWidget* parent = nullptr);

    // Brings names, order and the current tab up to date with the context and the project.
    void refresh();
    // Where the highlight is drawn now; empty without a current tab.
    QRectF highlightRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A tab's close button shows only while the pointer is over that tab.
    void showCloseButtonOf(int hovered);
    QRectF highlightOn(int index) const;

    EditorContext& context_;
    bool refreshing_ = false;
    int shownIndex_ = -1;
    QRectF slideFrom_;
    QVariantAnimation slide_; // 0 at slideFrom_, 1 on the current tab
};

} // namespace lattiscope::editor
