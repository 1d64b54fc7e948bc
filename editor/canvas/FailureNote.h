#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace lattiscope::editor {

// A node's failure as the canvas draws it: a red frame round the node and its error in a
// red note under it. The note's rectangle is where a click on it lands.
QRectF failureNoteRect(const QFont& font, const QRectF& node, const QString& error);
void paintFailure(QPainter& painter, const QRectF& node, const QString& error);

} // namespace lattiscope::editor
