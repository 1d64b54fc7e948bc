#pragma once

class QFont;
class QPainter;
class QRectF;

namespace lattiscope::editor {

class CanvasItems;

// Far out, pin rows and value fields are too small to read and are left out, but each node's
// title is still drawn over its header at a fixed, readable size on screen, so a zoomed-out
// graph still reads. Nodes keep their titles laid out: a frame only places cached text.
// Closer in this draws nothing; the nodes draw their own titles.
void paintFarTitles(QPainter& painter, const QRectF& exposed, const CanvasItems& items,
                    const QFont& font);

} // namespace lattiscope::editor
