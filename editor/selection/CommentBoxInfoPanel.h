#pragma once

#include "core/Subscription.h"

#include <QTimer>
#include <QWidget>
#include <functional>

class QColorDialog;
class QLabel;

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;

// A comment box's text (edited on the canvas) and a colour picker for its tint. Every pick
// applies at once; the save follows 200 ms after the last one, so a drag saves once.
class CommentBoxInfoPanel : public QWidget {
public:
    CommentBoxInfoPanel(EditorContext& context, Graph& graph, int64_t boxId,
                        QWidget* parent = nullptr);
    ~CommentBoxInfoPanel() override;

    QColorDialog* picker() const { return picker_; }

private:
    void refresh();
    void setTint(const QColor& colour);

    EditorContext& context_;
    int64_t graphId_, boxId_;
    QLabel* text_;
    QColorDialog* picker_;
    QTimer saveTimer_;
    bool showing_ = false;
    Subscription settled_;
};

} // namespace lattiscope::editor
