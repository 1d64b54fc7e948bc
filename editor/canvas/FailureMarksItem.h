#pragma once

#include <QFont>
#include <QGraphicsItem>
#include <cstdint>
#include <vector>

namespace lattiscope::editor {

class CanvasItems;
class EditorContext;

// The graph's failure marks over its nodes: a red frame and the error under each node that
// failed in the latest run through it. Clicking an error shows its run and lets the mark go.
class FailureMarksItem : public QGraphicsItem {
public:
    enum { Type = UserType + 8 };

    FailureMarksItem(const CanvasItems& items, EditorContext& context, int64_t graphId);
    int type() const override { return Type; }

    // The marks or the nodes under them changed: their places are worked out again.
    void follow();
    // The nodes marked, in the order they failed.
    std::vector<int64_t> markedNodes() const;

    QRectF boundingRect() const override { return bounds_; }
    // Only the notes take presses; the frames let them through to the nodes.
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    struct Shown {
        int64_t node;
        QRectF body;
        QRectF note;
        QString error;
        uint64_t run;
    };

    const CanvasItems& items_;
    EditorContext& context_;
    int64_t graphId_;
    QFont font_;
    std::vector<Shown> shown_;
    QRectF bounds_;
};

} // namespace lattiscope::editor
