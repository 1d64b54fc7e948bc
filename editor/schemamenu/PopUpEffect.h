#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QVariantAnimation>

namespace lattiscope::editor {

// How a pop-up panel sits over the editor: a soft shadow under its rounded rectangle, and a
// short zoom and fade as it appears. The panel takes keys and clicks from the start.
class PopUpEffect : public QGraphicsEffect {
public:
    PopUpEffect(QSize panel, double cornerRadius, QObject* parent = nullptr);

    // Runs the entrance from nothing to the full panel.
    void enter();
    bool isEntering() const { return entrance_.state() == QAbstractAnimation::Running; }

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    QImage shadow_;
    QVariantAnimation entrance_; // 0: invisible and shrunk, 1: shown
    double shown_ = 1;
};

} // namespace lattiscope::editor
