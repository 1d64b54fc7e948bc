/*
 * Derives each pin's glyph shape and colour from its type and paints the glyph. shownType resolves
 * bound wildcards before any decision is made, and colorOf walks into list items, option contents
 * and map values. glyphLookFor chooses the shape, and glyphSize supplies the sizes that both
 * layout and painting rely on. Depth limits bound every walk through nested or self-referring
 * types.
 */
#include "editor/canvas/PinAppearance.h"

#include "core/graph/Wildcard.h"

#include <QPainter>
#include <QPainterPath>

namespace lattiscope::editor {

namespace {
// Types whose wildcards resolve to types containing themselves must not recurse forever.
constexpr int kMaxTypeDepth = 32;

const QColor kStringColor(0xDA, 0x56, 0x97);

// Containers take the colour of what they hold, so a list of ints gets the int colour and a map
// gets its value type's colour; past the depth limit the answer is white.
QColor colorOf(const TypePtr& raw, int depth) {
    if (depth > kMaxTypeDepth) return Qt::white;
    TypePtr type = shownType(raw);
    switch (type->kind()) {
    case TypeKind::Bool:
        return QColor(0xDC, 0x26, 0x26);
    case TypeKind::String:
        return kStringColor;
    case TypeKind::Int:
        return QColor(0x30, 0xF3, 0xDB);
    case TypeKind::Float:
        return QColor(0x00, 0xAE, 0x75);
    case TypeKind::List:
        return colorOf(static_cast<const ListType&>(*type).item(), depth + 1);
    case TypeKind::Option:
        return colorOf(static_cast<const OptionType&>(*type).inner(), depth + 1);
    case TypeKind::Map:
        return colorOf(static_cast<const MapType&>(*type).value(), depth + 1);
    case TypeKind::Enum:
        return QColor(0x1B, 0x4D, 0xFF);
    case TypeKind::Struct:
        return QColor(0xFA, 0xCC, 0x15);
    case TypeKind::Wildcard:
        return Qt::white;
    }
    return Qt::white;
}

// The first type inside any number of options, bound wildcards resolved on the way.
TypePtr innermostOf(const TypePtr& option) {
    // An option of an option of a list yields the list.
    TypePtr type = shownType(option);
    for (int depth = 0; type->kind() == TypeKind::Option && depth < kMaxTypeDepth; ++depth)
        type = shownType(static_cast<const OptionType&>(*type).inner());
    return type;
}

// Points at the pin's own type member, or is null for pins that are neither data inputs nor data
// outputs.
const TypePtr* dataType(const Pin& pin) {
    if (pin.kind() == PinKind::DataInput) return &static_cast<const DataInput&>(pin).type();
    if (pin.kind() == PinKind::DataOutput) return &static_cast<const DataOutput&>(pin).type();
    return nullptr;
}

void paintBars(QPainter& painter, const QRectF& rect, const QColor& color, int count, bool filled) {
    constexpr double kBar = 3, kKey = 3, kGap = 2, kShortValue = 6;
    // Bars spread so the last one touches the bottom: a height of 14 with three bars gives a step
    // of 5.5, so the bars start at 0, 5.5 and 11; a single bar gives a step of 0.
    double step = count > 1 ? (rect.height() - kBar) / (count - 1) : 0;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        double y = rect.top() + i * step;
        // Each bar's key part is always in the string colour.
        painter.fillRect(QRectF(rect.left(), y, kKey, kBar), kStringColor);
        // When filled, the value part runs from just after the key to the right edge; when
        // unfilled, it is a 6 wide stub at the right.
        double valueLeft = filled ? rect.left() + kKey + kGap : rect.right() - kShortValue;
        painter.fillRect(QRectF(valueLeft, y, rect.right() - valueLeft, kBar), color);
    }
}

void paintOption(QPainter& painter, const QRectF& rect, const GlyphLook& look, bool filled) {
    double border = filled ? 2.5 : 1.5;
    painter.setPen(QPen(look.color, border));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen keeps the stroke inside rect.
    painter.drawEllipse(rect.adjusted(border / 2, border / 2, -border / 2, -border / 2));
    double size = filled ? 4 : 8;
    QRectF mark(rect.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.color);
    } else {
        painter.setPen(QPen(look.color, 1.5));
        // The outlined mark shrinks by half its pen so its stroke stays within its size.
        mark.adjust(0.75, 0.75, -0.75, -0.75);
    }
    if (look.squareMark)
        painter.drawRoundedRect(mark, 1, 1);
    else
        painter.drawEllipse(mark);
}

QPainterPath triangle(const QRectF& r, GlyphShape shape) {
    QPainterPath path;
    // Exec triangles point right, and scope triangles point up.
    if (shape == GlyphShape::Exec) {
        path.moveTo(r.topLeft());
        path.lineTo(r.right(), r.center().y());
        path.lineTo(r.bottomLeft());
    } else {
        path.moveTo(r.bottomLeft());
        path.lineTo(r.center().x(), r.top());
        path.lineTo(r.bottomRight());
    }
    path.closeSubpath();
    return path;
}
} // namespace

TypePtr shownType(const TypePtr& type) {
    TypePtr current = type;
    for (int depth = 0; current->kind() == TypeKind::Wildcard && depth < kMaxTypeDepth; ++depth) {
        const auto& resolved = static_cast<const WildcardType&>(*current).resolved();
        // An unbound wildcard stops the walk and is returned as it is.
        if (resolved.isNone()) break;
        current = resolved.unwrap();
    }
    return current;
}

QColor pinColor(const TypePtr& type) {
    return colorOf(type, 0);
}

GlyphLook glyphLookFor(const Pin& pin) {
    const TypePtr* raw = dataType(pin);
    if (!raw) {
        bool exec = pin.kind() == PinKind::ExecInput || pin.kind() == PinKind::ExecOutput;
        // Non-data pins are white triangles: the exec shape for exec pins and the scope shape for
        // the rest.
        return {exec ? GlyphShape::Exec : GlyphShape::Scope, Qt::white, false};
    }
    TypePtr type = shownType(*raw);
    GlyphLook look{GlyphShape::Circle, pinColor(type), false};
    if (type->kind() == TypeKind::Map) {
        look.shape = GlyphShape::Map;
    } else if (type->kind() == TypeKind::Option) {
        TypePtr inner = innermostOf(type);
        // The shape follows the option's direct content while the mark follows the innermost type:
        // Option<Option<List>> gives the Option shape with a square mark, and Option<Map> gives
        // the OptionMap shape.
        TypePtr direct = shownType(static_cast<const OptionType&>(*type).inner());
        look.shape = direct->kind() == TypeKind::Map ? GlyphShape::OptionMap : GlyphShape::Option;
        look.squareMark = inner->kind() == TypeKind::List;
    } else if (type->kind() == TypeKind::List) {
        look.shape = GlyphShape::Square;
    }
    return look;
}

QSizeF glyphSize(GlyphShape shape) {
    switch (shape) {
    case GlyphShape::Exec:
        return {14, 17.5};
    case GlyphShape::Scope:
        return {16, 13};
    default:
        return {14, 14};
    }
}

void paintGlyph(QPainter& painter, const QRectF& rect, const GlyphLook& look, bool filled) {
    painter.save();
    // Every branch paints inside save and restore, so the caller's pen, brush and hints are left
    // unchanged.
    painter.setRenderHint(QPainter::Antialiasing);
    switch (look.shape) {
    case GlyphShape::Exec:
    case GlyphShape::Scope: {
        constexpr double kOutline = 1.5;
        QPen pen(Qt::white, kOutline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(filled ? QBrush(Qt::white) : Qt::NoBrush);
        QRectF inner = rect.adjusted(kOutline / 2, kOutline / 2, -kOutline / 2, -kOutline / 2);
        painter.drawPath(triangle(inner, look.shape));
        break;
    }
    case GlyphShape::Map:
        paintBars(painter, rect, look.color, 3, filled);
        break;
    case GlyphShape::OptionMap:
        paintBars(painter, rect, look.color, 2, filled);
        break;
    case GlyphShape::Option:
        paintOption(painter, rect, look, filled);
        break;
    case GlyphShape::Circle:
    case GlyphShape::Square: {
        constexpr double kBorder = 2.5;
        painter.setPen(QPen(look.color, kBorder));
        painter.setBrush(filled ? QBrush(look.color) : Qt::NoBrush);
        // The border is inset by half its width to stay within rect.
        QRectF inner = rect.adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
        if (look.shape == GlyphShape::Square)
            painter.drawRoundedRect(inner, 3, 3);
        else
            painter.drawEllipse(inner);
        break;
    }
    }
    painter.restore();
}

} // namespace lattiscope::editor
