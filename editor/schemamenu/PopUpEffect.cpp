#include "editor/schemamenu/PopUpEffect.h"

#include <QPainter>

namespace lattiscope::editor {

namespace {
constexpr int kEntranceMs = 100;
constexpr double kStartZoom = 0.95;
constexpr int kShadowSpread = 24; // how far the shadow fades out around the panel
constexpr QPoint kShadowOffset(0, 4);
constexpr int kShadowAlpha = 150;

// Blurred by shrinking to a few pixels per spread and growing back smoothly: soft enough for
// a shadow, and made once per panel.
QImage shadowFor(QSize panel, double cornerRadius) {
    QSize full = panel + QSize(2 * kShadowSpread, 2 * kShadowSpread);
    QImage sharp(full, QImage::Format_ARGB32_Premultiplied);
    sharp.fill(Qt::transparent);
    {
        QPainter painter(&sharp);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, kShadowAlpha));
        painter.drawRoundedRect(QRectF(QPointF(kShadowSpread, kShadowSpread), QSizeF(panel)),
                                cornerRadius, cornerRadius);
    }
    constexpr int kShrink = kShadowSpread / 2;
    return sharp.scaled(full / kShrink, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
} // namespace

PopUpEffect::PopUpEffect(QSize panel, double cornerRadius, QObject* parent)
    : QGraphicsEffect(parent), shadow_(shadowFor(panel, cornerRadius)) {
    entrance_.setDuration(kEntranceMs);
    entrance_.setStartValue(0.0);
    entrance_.setEndValue(1.0);
    entrance_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&entrance_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
}

void PopUpEffect::enter() {
    entrance_.stop();
    shown_ = 0; // until the first step of the entrance
    update();
    entrance_.start();
}

QRectF PopUpEffect::boundingRectFor(const QRectF& rect) const {
    QRectF shadow = rect.adjusted(-kShadowSpread, -kShadowSpread, kShadowSpread, kShadowSpread);
    return rect | shadow.translated(kShadowOffset);
}

void PopUpEffect::draw(QPainter* painter) {
    QRectF panel = sourceBoundingRect(Qt::LogicalCoordinates);
    QPointF shadowAt = panel.topLeft() - QPointF(kShadowSpread, kShadowSpread) + kShadowOffset;
    bool entering = shown_ < 1;
    painter->save();
    if (entering) {
        // The panel grows about its centre from slightly smaller as it fades in.
        double zoom = kStartZoom + (1 - kStartZoom) * shown_;
        painter->setOpacity(painter->opacity() * shown_);
        painter->translate(panel.center());
        painter->scale(zoom, zoom);
        painter->translate(-panel.center());
    }
    painter->drawImage(shadowAt, shadow_);
    if (entering) {
        // Drawn as a picture, so that the zoom applies to the panel's contents too.
        QPoint offset;
        QPixmap contents = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
        painter->drawPixmap(offset, contents);
    } else {
        drawSource(painter);
    }
    painter->restore();
}

} // namespace lattiscope::editor
