#pragma once

#include "core/graph/CommentBox.h"
#include "editor/canvas/CanvasEnvironment.h"

#include <QGraphicsItem>

namespace lattiscope::editor {

// A corner's resize hit area; dragging it is up to the interaction.
class ResizeHandleItem : public QGraphicsItem {
public:
    enum { Type = UserType + 6 };
    static constexpr double kSize = 8;

    ResizeHandleItem(CanvasEnvironment& env, int64_t boxId, Qt::Corner corner,
                     QGraphicsItem* parent);
    int type() const override { return Type; }
    Qt::Corner corner() const { return corner_; }
    // Centres the handle on its corner of `box`.
    void place(const QRectF& box);

    QRectF boundingRect() const override;
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    CanvasEnvironment& env_;
    int64_t boxId_;
    Qt::Corner corner_;
};

// A comment box: a tinted rectangle with its text in a header bar.
class CommentBoxItem : public QGraphicsItem {
public:
    enum { Type = UserType + 5 };

    CommentBoxItem(CanvasEnvironment& env, const CommentBox& box);
    int type() const override { return Type; }
    int64_t boxId() const { return boxId_; }

    void sync(const CommentBox& box);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // The header bar along the top, the box's handle; relative to the item.
    QRectF headerRect() const;

private:
    CanvasEnvironment& env_;
    int64_t boxId_;
    QRectF rect_; // normalised, relative to the item's position
    QString text_;
    QColor tint_;
    std::vector<ResizeHandleItem*> handles_;
};

} // namespace lattiscope::editor
