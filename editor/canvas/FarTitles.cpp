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
    const double scale = toDevice.m11();
    std::vector<std::pair<QPointF, const QStaticText*>> shown;
    for (const auto& [id, node] : items.nodes()) {
        QPointF at =
            toDevice.map(node->pos() + QPointF(NodeMetrics::kInset, NodeMetrics::kTitleTop));
        // The font keeps its size on the screen while the header shrinks: each title is
        // elided to its header's width there.
        const double width = (node->layout().size.width() - 2 * NodeMetrics::kInset) * scale;
        QRectF reach(at, QSizeF(width, lineHeight) + QSizeF(1, 1));
        if (reach.intersects(visible)) shown.emplace_back(at, &node->farTitle(font, width));
    }
    painter.save();
    painter.resetTransform(); // cached text is placed in device pixels, never rescaled
    painter.setFont(font);
    painter.setPen(kShadow);
    for (const auto& [at, title] : shown)
        painter.drawStaticText(at + kShadowOffset, *title);
    painter.setPen(Qt::white);
    for (const auto& [at, title] : shown)
        painter.drawStaticText(at, *title);
    painter.restore();
}

} // namespace lattiscope::editor
