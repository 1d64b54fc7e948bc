#pragma once

#include "core/engine/Subscription.h"
#include "editor/canvas/CanvasEnvironment.h"
#include "editor/canvas/ItemPicture.h"

#include <QGraphicsItem>
#include <QStaticText>

namespace lattiscope::editor {

// One node, drawn from its laid-out form. It publishes its size and pin positions to the
// context while it exists, and flashes its header when the node runs. It draws its pin rows,
// fields and expand button itself, all in one picture kept between frames.
class NodeItem : public QGraphicsItem {
public:
    enum { Type = UserType + 1 };

    NodeItem(CanvasEnvironment& env, Node& node);
    ~NodeItem() override;
    int type() const override { return Type; }
    int64_t nodeId() const { return nodeId_; }
    const NodeLayout& layout() const { return layout_; }
    // The title for drawing far out, laid out in `font` and elided to `width` device pixels
    // (the header's width on the screen). Laid out again only when the width changes.
    const QStaticText& farTitle(const QFont& font, double width) const;
    bool isFlashing() const;

    // Brings position and layout up to date with the node.
    void sync(const Node& node);
    // Shows or hides the pin rows, fields and expand button as the environment says.
    void followDetail();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void applyLayout(NodeLayout layout);
    void paintNode(QPainter& painter);
    ItemPicture::Look look(bool detail) const;
    void publishGeometry();
    void withdrawPins();

    CanvasEnvironment& env_;
    int64_t nodeId_;
    NodeLayout layout_;
    mutable QStaticText farTitle_;
    mutable double farTitleWidth_ = -1;
    std::vector<PinRef> publishedPins_;
    ItemPicture picture_;
    Subscription flashes_;
};

} // namespace lattiscope::editor
