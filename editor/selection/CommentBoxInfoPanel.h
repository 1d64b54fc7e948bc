#pragma once

#include "core/engine/Subscription.h"

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;
class TintPicker;

// A comment box's text (edited on the canvas) and a compact picker for its tint. Every pick
// applies at once; the save follows 200 ms after the last one, so quick picks save once.
class CommentBoxInfoPanel : public QWidget {
public:
    CommentBoxInfoPanel(EditorContext& context, Graph& graph, int64_t boxId,
                        QWidget* parent = nullptr);
    ~CommentBoxInfoPanel() override;

    TintPicker* picker() const { return picker_; }

private:
    void refresh();
    void setTint(const QColor& colour);

    EditorContext& context_;
    int64_t graphId_, boxId_;
    QLabel* text_;
    TintPicker* picker_;
    QTimer saveTimer_;
    Subscription settled_;
};

} // namespace lattiscope::editor
