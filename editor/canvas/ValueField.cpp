/*
 * Decides which inline field an input's value gets, how wide it is, what text it shows and how it
 * looks at rest, turns edited text back into numbers, and builds the live editor that replaces the
 * painted field. fieldKindFor picks the kind, fieldText feeds both paintField and the string
 * editor, and createValueEditor hands each editor the write callback and wraps it in a
 * KeyContainer. readIntField, readFloatField and floatFieldText convert between a numeric field's
 * text and its value.
 */
#include "editor/canvas/ValueField.h"

#include "core/values/NumberFormat.h"
#include "editor/canvas/FieldEditors.h"
#include "editor/canvas/PinAppearance.h"

#include <QPainter>
#include <QPainterPath>

namespace lattiscope::editor {

// Enum is tested before the absent check, so an enum input gets a field even with no value; any
// present primitive other than Bool, String or Int falls to Float.
FieldKind fieldKindFor(const TypePtr& raw, const Value& value) {
    TypePtr type = shownType(raw);
    if (type->kind() == TypeKind::Enum) return FieldKind::Enum;
    if (!type->isPrimitive() || value.isAbsent()) return FieldKind::None;
    switch (type->kind()) {
    case TypeKind::Bool:
        return FieldKind::Bool;
    case TypeKind::String:
        return FieldKind::String;
    case TypeKind::Int:
        return FieldKind::Int;
    default:
        return FieldKind::Float;
    }
}

double fieldWidth(FieldKind kind) {
    switch (kind) {
    case FieldKind::None:
        return 0;
    case FieldKind::Bool:
        return 16;
    case FieldKind::Enum:
        return 80;
    default:
        return 64;
    }
}

// A value of another kind, or one naming an unknown variant, shows the first variant and offers
// that variant's default as `reset`; an enum with no variants gives an empty name and no reset.
EnumShown enumShown(const EnumType& type, const Value& value) {
    if (value.kind() == ValueKind::Enum && type.enumDef()->findVariant(value.toEnum().variant))
        return {value.toEnum().variant, std::nullopt};
    const auto& variants = type.enumDef()->variants();
    if (variants.empty()) return {};
    return {variants.front().name, Value(Enum::variantDefault(variants.front()))};
}

// Only truly empty text reads as 0, since it is not trimmed first: "" gives 0, "42" gives 42 and
// "4x" gives back `start`.
int64_t readIntField(const QString& text, int64_t start) {
    if (text.isEmpty()) return 0;
    bool ok = false;
    qlonglong read = text.toLongLong(&ok);
    return ok ? int64_t(read) : start;
}

std::optional<double> readFloatField(const QString& text) {
    // Text of only spaces reads as 0.0; " 2.5 " reads as 2.5 and "abc" gives nothing.
    if (text.trimmed().isEmpty()) return 0.0;
    bool ok = false;
    double read = text.trimmed().toDouble(&ok);
    return ok ? std::optional(read) : std::nullopt;
}

QString floatFieldText(double value) {
    return QString::fromStdString(formatNumber(value));
}

QString fieldText(FieldKind kind, const Value& value) {
    try {
        switch (kind) {
        case FieldKind::Bool:
            return value.toBool() ? "true" : "false";
        case FieldKind::String:
            return value.toStringValue();
        case FieldKind::Int:
            // A non-number Int or Float value shows as 0 instead of throwing.
            return QString::number(value.isNumber() ? value.toInt() : 0);
        case FieldKind::Float:
            return floatFieldText(value.isNumber() ? value.toFloat() : 0);
        case FieldKind::Enum:
            return value.kind() == ValueKind::Enum ? value.toEnum().variant : QString();
        case FieldKind::None:
            break;
        }
    } catch (const std::exception&) {
        // A value of another kind than its type shows empty rather than failing the paint.
    }
    return {};
}

void paintField(QPainter& painter, const QRectF& rect, FieldKind kind, const QString& text) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
    painter.setBrush(QColor(0, 0, 0, 120));
    // The half-pixel inset keeps the 1-pixel border, stroked centred on the box edge, inside
    // `rect`.
    QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(Qt::white);
    if (kind == FieldKind::Bool) {
        // The tick appears only for the exact text "true", as fieldText writes it.
        if (text == "true") {
            QPainterPath tick;
            tick.moveTo(box.left() + 3.5, box.center().y());
            tick.lineTo(box.left() + 6.5, box.bottom() - 4);
            tick.lineTo(box.right() - 3, box.top() + 4);
            painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(tick);
        }
    } else {
        // Enum fields keep 14 pixels on the right for the arrow, which is centred 7 pixels in from
        // the right edge.
        QRectF textRect = rect.adjusted(4, 0, kind == FieldKind::Enum ? -14 : -4, 0);
        QString shown =
            painter.fontMetrics().elidedText(text, Qt::ElideRight, int(textRect.width()));
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (kind == FieldKind::Enum) {
            QPointF c(rect.right() - 7, rect.center().y());
            QPolygonF arrow({c + QPointF(-3, -1.5), c + QPointF(3, -1.5), c + QPointF(0, 2)});
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawPolygon(arrow);
        }
    }
    painter.restore();
}

QWidget* createValueEditor(FieldKind kind, const TypePtr& type, const Value& value,
                           WriteValue write, QWidget* parent) {
    QWidget* control = nullptr;
    switch (kind) {
    case FieldKind::Bool:
        // The tick box starts unticked unless the value really is a true Bool.
        control = new BoolEditor(value.kind() == ValueKind::Bool && value.toBool(), write);
        break;
    case FieldKind::String:
        control = new StringEditor(fieldText(kind, value), write);
        break;
    case FieldKind::Int:
        control = new IntEditor(value.isNumber() ? value.toInt() : 0, write);
        break;
    case FieldKind::Float:
        control = new FloatEditor(value.isNumber() ? value.toFloat() : 0, write);
        break;
    case FieldKind::Enum: {
        TypePtr shown = shownType(type);
        // An Enum kind whose type does not resolve to an enum gets no editor.
        if (shown->kind() != TypeKind::Enum) return nullptr;
        control = new EnumEditor(static_cast<const EnumType&>(*shown), value, write);
        break;
    }
    case FieldKind::None:
        return nullptr;
    }
    return new KeyContainer(control, parent);
}

} // namespace lattiscope::editor
