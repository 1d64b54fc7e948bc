#pragma once

#include <QGraphicsItem>
#include <optional>

namespace lattiscope::editor {

// The rubber band of a drag selection, in graph coordinates.
class SelectionRectItem : public QGraphicsItem {
public:
    SelectionRectItem();
    void setSelectionRect(std::optional<QRectF> rect);
    std::optional<QRectF> selectionRect() const { return rect_; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    std::optional<QRectF> rect_;
};

} // namespace lattiscope::editor
