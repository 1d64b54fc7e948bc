/*
 * Draws a failure as a frame round the node with a word-wrapped error note under it. The note is
 * measured with the same layout, so the clickable rectangle matches the drawn one.
 */
#include "editor/canvas/FailureNote.h"

#include <QFontMetricsF>
#include <QPainter>

namespace lattiscope::editor {

namespace {
const QColor kFailed(239, 68, 68);
constexpr double kNoteWidth = 360;
constexpr QMarginsF kPadding(6, 4, 6, 4);

QRectF textRect(const QFontMetricsF& metrics, const QRectF& node, const QString& error) {
    // The text wraps at 360 units wide and is then placed 8 units below the node's bottom-left
    // corner.
    QRectF text = metrics.boundingRect(QRectF(0, 0, kNoteWidth, 1000), Qt::TextWordWrap, error);
    text.moveTopLeft(node.bottomLeft() + QPointF(0, 8));
    return text;
}
} // namespace

QRectF failureNoteRect(const QFont& font, const QRectF& node, const QString& error) {
    // The padding adds 6 on the left and right and 4 on the top and bottom, so a 100×20 text gives
    // a 112×28 note.
    return textRect(QFontMetricsF(font), node, error) + kPadding;
}

void paintFailure(QPainter& painter, const QRectF& node, const QString& error) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kFailed, 4));
    painter.setBrush(Qt::NoBrush);
    // The frame sits 3 units outside the node on every side.
    painter.drawRoundedRect(node.adjusted(-3, -3, 3, 3), 6, 6);
    // This is measured with the painter's font, so it matches failureNoteRect only when the caller
    // set that same font.
    QRectF text = textRect(QFontMetricsF(painter.font()), node, error);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFailed);
    painter.drawRoundedRect(text + kPadding, 4, 4);
    painter.setPen(Qt::white);
    painter.drawText(text, Qt::TextWordWrap, error);
    painter.restore();
}

} // namespace lattiscope::editor
