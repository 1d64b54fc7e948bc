#include "editor/canvas/ConnectionLayerItem.h"

#include "editor/canvas/CanvasLayers.h"

#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace lattiscope::editor {

namespace {
constexpr double kOpacity = 0.75;
}

ConnectionLayerItem::ConnectionLayerItem() {
    setZValue(layers::kConnections);
    setAcceptedMouseButtons(Qt::NoButton);
    setFlag(ItemUsesExtendedStyleOption);
    setOpacity(kOpacity);
}

void ConnectionLayerItem::setPaths(std::vector<ConnectionPath> paths) {
    QRectF bounds;
    for (const auto& p : paths)
        bounds |= p.bounds;
    if (bounds != bounds_) prepareGeometryChange();
    bounds_ = bounds;
    paths_ = std::move(paths);
    update();
}

void ConnectionLayerItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                                QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    // Offscreen renders may expose the whole item; the device bounds what can show.
    QRectF exposed = option->exposedRect;
    if (painter->device()) {
        QRectF device = painter->worldTransform().inverted().mapRect(
            QRectF(0, 0, painter->device()->width(), painter->device()->height()));
        exposed &= device;
    }
    for (const auto& p : paths_) {
        if (!p.bounds.intersects(exposed)) continue;
        painter->setPen(QPen(p.color, kConnectionWidth, Qt::SolidLine, Qt::RoundCap));
        painter->drawPath(p.path);
    }
}

} // namespace lattiscope::editor
