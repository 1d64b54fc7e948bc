#include "editor/canvas/FarTitles.h"

#include "editor/canvas/CanvasEnvironment.h"
#include "editor/canvas/CanvasItems.h"
#include "editor/canvas/NodeItem.h"

#include <QFontMetricsF>
#include <QPainter>

namespace lattiscope::editor {

namespace {
const QColor kShadow(0, 0, 0, 200); // keeps the text readable over other nodes
constexpr QPointF kShadowOffset(1, 1);
} // namespace

void paintFarTitles(QPainter& painter, const QRectF& exposed, const CanvasItems& items,
                    const QFont& font) {
    if (showsDetail(painter)) return;
    const QTransform toDevice = painter.worldTransform();
    const QRectF visible = toDevice.mapRect(exposed);
    const double lineHeight = QFontMetricsF(font).height();
    std::vector<std::pair<QPointF, const NodeItem*>> shown;
    for (const auto& [id, node] : items.nodes()) {
        QPointF at =
            toDevice.map(node->pos() + QPointF(NodeMetrics::kInset, NodeMetrics::kTitleTop));
        // The far font is smaller than the title font, so a title is never wider in pixels
        // than its node is in graph units.
        QRectF reach(at, QSizeF(node->layout().size.width(), lineHeight) + QSizeF(1, 1));
        if (reach.intersects(visible)) shown.emplace_back(at, node);
    }
    painter.save();
    painter.resetTransform(); // cached text is placed in device pixels, never rescaled
    painter.setFont(font);
    painter.setPen(kShadow);
    for (const auto& [at, node] : shown)
        painter.drawStaticText(at + kShadowOffset, node->titleText());
    painter.setPen(Qt::white);
    for (const auto& [at, node] : shown)
        painter.drawStaticText(at, node->titleText());
    painter.restore();
}

} // namespace lattiscope::editor
