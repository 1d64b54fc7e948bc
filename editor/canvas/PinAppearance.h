#pragma once

#include "core/graph/Pin.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace lattiscope::editor {

// The type a pin stands for: a bound wildcard is its resolution.
TypePtr shownType(const TypePtr& type);
// A data pin's colour; containers take the colour of what they hold.
QColor pinColor(const TypePtr& type);

enum class GlyphShape { Exec, Scope, Circle, Square, Map, OptionMap, Option };

// How a pin's glyph looks apart from its connected, active and hovered state.
struct GlyphLook {
    GlyphShape shape = GlyphShape::Circle;
    QColor color = Qt::white;
    bool squareMark = false; // Option: the innermost non-option type is a list
    bool operator==(const GlyphLook&) const = default;
};

GlyphLook glyphLookFor(const Pin& pin);
QSizeF glyphSize(GlyphShape shape);

// `filled`: connected or active (exec and scope glyphs also fill while hovered).
void paintGlyph(QPainter& painter, const QRectF& rect, const GlyphLook& look, bool filled);

} // namespace lattiscope::editor
