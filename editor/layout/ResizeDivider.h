#pragma once

#include <QWidget>
#include <functional>
#include <optional>

namespace lattiscope::editor {

// A 1-pixel line with a wider invisible grab zone. Reports the pointer movement since the
// press while the left button drags it, and the release.
class ResizeDivider : public QWidget {
public:
    ResizeDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

    std::function<void()> onPress;
    std::function<void(int delta)> onDrag; // pixels along the divider's axis of movement
    std::function<void()> onRelease;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::Orientation orientation_;
    std::optional<QPointF> pressedAt_;
};

} // namespace lattiscope::editor
