/*
 * Draws a node's resource warnings as a framed list floating above the node: a warning mark and
 * text for each warning, plus a button for each one that has a fix. show() lays everything out
 * when the warnings change, storing the frame, text and button rectangles in item coordinates with
 * the node's position as origin. paint() and mousePressEvent only read those rectangles, so they
 * depend on show() having run. A button click hands the fix to the environment's defer instead of
 * applying it inside the event.
 */
#include "editor/canvas/ResourceWarningItem.h"

#include "editor/canvas/CanvasColors.h"
#include "editor/canvas/CanvasLayers.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lattiscope::editor {

namespace {
constexpr double kGap = 6;     // between the frame and the node under it
constexpr double kPadding = 6; // inside the frame
// Rows have fixed heights whatever the font, so the layout needs only text widths.
constexpr double kTextHeight = 18;
constexpr double kButtonHeight = 20;
constexpr double kMarkWidth = 18; // the warning mark before each reason
const QColor kBackground(23, 23, 23, 235);
const QColor kText(245, 245, 245);
const QColor kButton(64, 64, 64);

// Draws a 12-unit triangle at the box's left edge, centred vertically on it, with a black stroke
// and dot inside.
void drawMark(QPainter& painter, const QRectF& box) {
    const double side = 12;
    // The apex sits half a side right of the box's left edge, so the triangle's left corner lands
    // on that edge.
    const QPointF top(box.left() + side / 2, box.center().y() - side / 2);
    QPainterPath triangle;
    triangle.moveTo(top);
    triangle.lineTo(top + QPointF(side / 2, side));
    triangle.lineTo(top + QPointF(-side / 2, side));
    triangle.closeSubpath();
    painter.fillPath(triangle, colors::kWarning);
    painter.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(top + QPointF(0, 4), top + QPointF(0, 7.5));
    painter.drawPoint(top + QPointF(0, 9.5));
}
} // namespace

ResourceWarningItem::ResourceWarningItem(CanvasEnvironment& env, int64_t nodeId)
    : env_(env), nodeId_(nodeId) {
    setZValue(layers::kWarnings);
}

void ResourceWarningItem::show(QPointF nodePosition, std::vector<ResourceWarning> warnings) {
    // The position is followed even when the warnings stay the same, so a moving node costs no
    // relayout.
    if (pos() != nodePosition) setPos(nodePosition);
    // The same warnings need no new layout and no geometry change.
    if (warnings == warnings_) return;
    // This must come before frame_ changes so the scene learns the old bounds.
    prepareGeometryChange();
    warnings_ = std::move(warnings);
    texts_.clear();
    buttons_.clear();
    double width = 0, height = 0;
    for (const ResourceWarning& warning : warnings_) {
        // Rows are first laid from y = 0 downward and are shifted up once the total height is
        // known.
        texts_.emplace_back(kPadding, height + kPadding,
                            kMarkWidth + env_.measure.width(warning.text), kTextHeight);
        width = std::max(width, texts_.back().width());
        height += kTextHeight;
        std::optional<QRectF> button;
        if (warning.fix) {
            // The button sits 2 below its text; together with the 4 added to height, that leaves 2
            // under it.
            button = QRectF(kPadding, height + kPadding + 2,
                            env_.measure.width(warning.fixText()) + 2 * kPadding, kButtonHeight);
            width = std::max(width, button->width());
            height += kButtonHeight + 4;
        }
        // nullopt is pushed too, so buttons_ stays indexed like warnings_ and texts_.
        buttons_.push_back(button);
    }
    // The frame's bottom sits kGap above the node; everything moves up by its height.
    const double shift = -(height + 2 * kPadding + kGap);
    frame_ = QRectF(0, shift, width + 2 * kPadding, height + 2 * kPadding);
    for (QRectF& text : texts_)
        text.translate(0, shift);
    for (auto& button : buttons_)
        if (button) button->translate(0, shift);
    update();
}

void ResourceWarningItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colors::kWarning, 1));
    painter->setBrush(kBackground);
    painter->drawRoundedRect(frame_, 4, 4);
    // The frame is drawn at every zoom; the text and buttons are drawn only when showsDetail
    // allows.
    if (!showsDetail(*painter)) return;
    painter->setFont(env_.measure.font());
    for (size_t i = 0; i < warnings_.size(); ++i) {
        drawMark(*painter, texts_[i]);
        painter->setPen(kText);
        painter->drawText(texts_[i].adjusted(kMarkWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          warnings_[i].text);
        if (!buttons_[i]) continue;
        painter->setPen(QPen(kText, 1));
        painter->setBrush(kButton);
        painter->drawRoundedRect(*buttons_[i], 4, 4);
        painter->setPen(Qt::white);
        painter->drawText(*buttons_[i], Qt::AlignCenter, warnings_[i].fixText());
    }
}

void ResourceWarningItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // Only a left click inside a button's rectangle triggers a fix.
        if (event->button() != Qt::LeftButton || !buttons_[i] ||
            !buttons_[i]->contains(event->pos()))
            continue;
        // The warning is copied into the task, so it stays usable even if show() replaces
        // warnings_ before the task runs.
        env_.defer([&env = env_, nodeId = nodeId_, warning = warnings_[i]] {
            applyResourceFix(env.context, env.graph, nodeId, warning);
        });
        return;
    }
    // Ignoring the press lets clicks elsewhere on the frame reach the items beneath.
    event->ignore();
}

} // namespace lattiscope::editor
