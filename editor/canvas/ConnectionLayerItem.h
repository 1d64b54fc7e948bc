#pragma once

#include "editor/canvas/ConnectionPaths.h"

#include <QGraphicsItem>
#include <optional>

namespace lattiscope::editor {

// Draws a set of prepared connection curves; drawing culls those outside the exposed area.
// One instance holds all connections of a graph, another the line being dragged.
class ConnectionLayerItem : public QGraphicsItem {
public:
    ConnectionLayerItem();
    void setPaths(std::vector<ConnectionPath> paths);
    const std::vector<ConnectionPath>& paths() const { return paths_; }

    QRectF boundingRect() const override { return bounds_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    std::vector<ConnectionPath> paths_;
    QRectF bounds_;
};

} // namespace lattiscope::editor
