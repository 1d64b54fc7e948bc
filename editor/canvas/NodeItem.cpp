/*
 * Keeps a scene item in step with one graph node: sync compares a freshly computed layout with the
 * current one and, on a change, rebuilds the child rows, fields and expand button and republishes
 * the size and pin positions to the context. Painting goes through an ItemPicture keyed by
 * selection, flash state and, in detail, each row's look. paintNode runs again only when one of
 * those, the geometry or the pixel grid changes, or when the cache drops the picture. The
 * execution-bus callback marks the node as flashing and asks for a repaint; the destructor
 * withdraws what was published.
 */
#include "editor/canvas/NodeItem.h"

#include "core/engine/Core.h"
#include "editor/canvas/CanvasColors.h"
#include "editor/canvas/CanvasLayers.h"
#include "editor/canvas/ExpandButtonItem.h"
#include "editor/canvas/FlashClock.h"
#include "editor/canvas/PinRowItem.h"
#include "editor/canvas/ValueFieldItem.h"

#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace lattiscope::editor {

namespace {
using M = NodeMetrics;
// Frame pen width; boundingRect grows by it on every side so a stroke centred on the frame edge
// stays inside.
constexpr double kBorder = 2;
constexpr double kFlashOpacity = 0.5;
} // namespace

NodeItem::NodeItem(CanvasEnvironment& env, Node& node) : env_(env), nodeId_(node.id()) {
    setZValue(layers::kNodes);
    farTitle_.setTextFormat(Qt::PlainText); // names are the user's text, never markup
    flashes_ = env_.context.core().executionBus().subscribe(&node, [this](Node&) {
        // The callback works by id and acts only when the environment has a flash clock.
        if (!env_.flashes) return;
        env_.flashes->flash(nodeId_);
        update();
    });
    sync(node);
}

NodeItem::~NodeItem() {
    if (env_.flashes) env_.flashes->forget(nodeId_);
    env_.context.removeNodeSize(env_.graphId, nodeId_);
    withdrawPins();
}

void NodeItem::sync(const Node& node) {
    // A move alone republishes pin positions without rebuilding children; a layout change does
    // both.
    bool moved = pos() != node.state().position;
    if (moved) setPos(node.state().position);
    NodeLayout layout = layoutNode(node, env_.measure);
    if (layout != layout_)
        applyLayout(std::move(layout));
    else if (moved)
        publishGeometry();
}

void NodeItem::applyLayout(NodeLayout layout) {
    // Must come before the change to layout_, since boundingRect is derived from its size.
    prepareGeometryChange();
    picture_.clear();
    layout_ = std::move(layout);
    farTitleWidth_ = -1; // the title may have changed
    // Children are thrown away and rebuilt from the new rows rather than updated in place.
    for (QGraphicsItem* child : childItems())
        delete child;
    for (const PinRow& row : layout_.rows) {
        new PinRowItem(env_, row, this);
        if (row.field != FieldKind::None) new ValueFieldItem(env_, nodeId_, row, this);
    }
    if (layout_.expandButton) new ExpandButtonItem(env_, nodeId_, *layout_.expandButton, this);
    // New children start visible, so they are hidden again when far out.
    if (env_.farOut) followDetail();
    publishGeometry();
    update();
}

void NodeItem::followDetail() {
    for (QGraphicsItem* child : childItems())
        child->setVisible(!env_.farOut);
}

void NodeItem::publishGeometry() {
    env_.context.setNodeSize(env_.graphId, nodeId_, layout_.size);
    std::vector<PinRef> shown;
    for (const PinRow& row : layout_.rows) {
        // Pin positions are in pos()'s coordinates: a node at (100, 50) with a glyph centred at
        // (15, 40) publishes (115, 90).
        env_.context.setPinPosition(env_.graphPin(row.ref), pos() + row.glyphRect.center());
        shown.push_back(row.ref);
    }
    // Pins folded away or gone since the last layout have no position any more.
    for (const PinRef& old : publishedPins_)
        if (std::find(shown.begin(), shown.end(), old) == shown.end())
            env_.context.removePinPosition(env_.graphPin(old));
    publishedPins_ = std::move(shown);
}

void NodeItem::withdrawPins() {
    for (const PinRef& pin : publishedPins_)
        env_.context.removePinPosition(env_.graphPin(pin));
    publishedPins_.clear();
}

bool NodeItem::isFlashing() const {
    return env_.flashes && env_.flashes->flashing(nodeId_);
}

QRectF NodeItem::boundingRect() const {
    // A size of 200 × 80 gives (-2, -2) to (202, 82).
    return QRectF(QPointF(0, 0), layout_.size).adjusted(-kBorder, -kBorder, kBorder, kBorder);
}

ItemPicture::Look NodeItem::look(bool detail) const {
    // Selection and flash come first; in detail each row's look follows, so a change to one row
    // alone redraws the picture.
    ItemPicture::Look look{env_.isSelected({ItemRef::Type::Node, nodeId_}), isFlashing()};
    if (detail)
        for (QGraphicsItem* child : childItems())
            if (auto* row = qgraphicsitem_cast<PinRowItem*>(child)) look.push_back(row->look());
    return look;
}

void NodeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    picture_.paint(*painter, boundingRect(), look(showsDetail(*painter)),
                   [this](QPainter& onPicture) { paintNode(onPicture); });
}

void NodeItem::paintNode(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF frame(QPointF(0, 0), layout_.size);
    QPainterPath outline;
    outline.addRoundedRect(frame, M::kCornerRadius, M::kCornerRadius);
    painter.fillPath(outline, colors::kFrame);

    painter.save();
    painter.setClipPath(outline);
    // The flash dims only the header fill; restore brings back opacity and clip before the border
    // is drawn.
    if (isFlashing()) painter.setOpacity(kFlashOpacity);
    painter.fillRect(QRectF(0, 0, frame.width(), M::kHeaderHeight), layout_.headerColor);
    painter.restore();

    bool selected = env_.isSelected({ItemRef::Type::Node, nodeId_});
    painter.setPen(QPen(selected ? colors::kFocus : colors::kFrame, kBorder));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, M::kCornerRadius, M::kCornerRadius);

    // Far out, only the frame and header are drawn; the title, badge and children are skipped.
    if (!showsDetail(painter)) return;
    painter.setFont(env_.measure.titleFont());
    painter.setPen(Qt::white);
    const QRectF header(M::kInset, M::kTitleTop, frame.width() - 2 * M::kInset,
                        M::kHeaderHeight - M::kTitleTop);
    painter.drawText(header, Qt::AlignLeft | Qt::AlignTop, layout_.title);
    if (!layout_.badge.isEmpty()) {
        // How the event's runs start, where the user looks for what the node does.
        painter.setFont(env_.measure.font());
        painter.setPen(colors::kBadgeText);
        painter.drawText(header, Qt::AlignRight | Qt::AlignTop, layout_.badge);
    }
    // The rows, fields and button lie in the node's coordinates, each on a fresh state as the
    // scene would give it.
    for (QGraphicsItem* child : childItems()) {
        painter.save();
        // Children are painted by hand with no style option or widget; save and restore keep one
        // child's state from reaching the next.
        child->paint(&painter, nullptr, nullptr);
        painter.restore();
    }
}

const QStaticText& NodeItem::farTitle(const QFont& font, double width) const {
    // Flooring means widths of 120.4 and 120.9 both elide to 120 and reuse the same text.
    width = std::floor(width);
    if (width != farTitleWidth_) {
        farTitleWidth_ = width;
        farTitle_.setText(QFontMetricsF(font).elidedText(layout_.title, Qt::ElideRight, width));
    }
    return farTitle_;
}

} // namespace lattiscope::editor
