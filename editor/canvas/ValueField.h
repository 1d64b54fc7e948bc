#pragma once

#include "core/values/Type.h"

#include <QSizeF>
#include <QString>
#include <functional>

class QPainter;
class QRectF;
class QWidget;

namespace lattiscope::editor {

// The inline editors a value can have. Shared by the canvas and the sidebar panels.
enum class FieldKind { None, Bool, String, Int, Float, Enum };

// The field for an unconnected input of `type` holding `value`: bound wildcards count as
// their resolution; primitives without a value, and other types, have none.
FieldKind fieldKindFor(const TypePtr& type, const Value& value);
double fieldWidth(FieldKind kind);

// What an enum field shows for `value`: the variant of that name, or the first variant
// when the value names none (then `reset` holds the value the field stores instead).
struct EnumShown {
    QString variant;
    std::optional<Value> reset;
};
EnumShown enumShown(const EnumType& type, const Value& value);

// The text a field shows for its value (the variant name for enums; "true"/"false").
QString fieldText(FieldKind kind, const Value& value);

// Draws a field at rest; a real editor replaces it only while the user edits.
void paintField(QPainter& painter, const QRectF& rect, FieldKind kind, const QString& text);

using WriteValue = std::function<void(Value)>;

// A live editor for the value. It keeps every key press to itself, so none reaches the
// application's shortcuts. Int and Float editors write their normalised start value once.
QWidget* createValueEditor(FieldKind kind, const TypePtr& type, const Value& value,
                           WriteValue write, QWidget* parent = nullptr);

// Int field text → value: empty is 0, unreadable keeps `start`.
int64_t readIntField(const QString& text, int64_t start);
// Float field text → value; nothing when unreadable (the field reverts).
std::optional<double> readFloatField(const QString& text);
QString floatFieldText(double value);

} // namespace lattiscope::editor
