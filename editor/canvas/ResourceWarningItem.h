#pragma once

#include "editor/canvas/CanvasEnvironment.h"
#include "editor/interaction/ResourceWarnings.h"

#include <QGraphicsItem>
#include <vector>

namespace lattiscope::editor {

// Above a node's top-left corner, why its resources give it nothing: a warning mark with each
// reason, and under a reason a "Use …" button when one connection can be used.
class ResourceWarningItem : public QGraphicsItem {
public:
    enum { Type = UserType + 7 };

    ResourceWarningItem(CanvasEnvironment& env, int64_t nodeId);
    int type() const override { return Type; }

    // Shows these warnings above the node at that position.
    void show(QPointF nodePosition, std::vector<ResourceWarning> warnings);

    QRectF boundingRect() const override { return frame_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    CanvasEnvironment& env_;
    int64_t nodeId_;
    std::vector<ResourceWarning> warnings_;
    QRectF frame_;
    std::vector<QRectF> texts_;
    // Where each warning's button is; none for a warning without a fix.
    std::vector<std::optional<QRectF>> buttons_;
};

} // namespace lattiscope::editor
