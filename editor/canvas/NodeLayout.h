#pragma once

#include "core/graph/Node.h"
#include "editor/canvas/PinAppearance.h"
#include "editor/canvas/ValueField.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QRectF>
#include <optional>
#include <vector>

namespace lattiscope::editor {

// Measures text in the node fonts; widths are cached since pin names repeat across nodes.
class TextMeasure {
public:
    TextMeasure();
    const QFont& font() const { return font_; }
    const QFont& titleFont() const { return titleFont_; }
    // Titles far out, in screen pixels: smaller than the title font, still easy to read.
    const QFont& farTitleFont() const { return farTitleFont_; }
    double width(const QString& text);
    double titleWidth(const QString& text);

private:
    QFont font_, titleFont_, farTitleFont_;
    QFontMetricsF metrics_, titleMetrics_;
    QHash<QString, double> widths_, titleWidths_;
};

struct NodeMetrics {
    static constexpr double kHeaderHeight = 24;
    static constexpr double kInset = 8;
    static constexpr double kTitleTop = 4;
    static constexpr double kRowHeight = 20;
    static constexpr double kRowGap = 10;
    static constexpr double kPartGap = 6;
    static constexpr double kExpandRowHeight = 16;
    static constexpr double kCornerRadius = 8;
};

// One pin's row; rectangles are in node coordinates.
struct PinRow {
    PinRef ref;
    PinKind kind = PinKind::DataInput;
    QString label;
    QRectF labelRect;
    QRectF glyphRect;
    GlyphLook look;
    bool connected = false;
    QString typeName;    // data pins: the glyph's tooltip
    QString description; // what the pin carries, under the type in the tooltip
    FieldKind field = FieldKind::None;
    QRectF fieldRect;
    QString fieldText;
    bool operator==(const PinRow&) const = default;
};

struct NodeLayout {
    QSizeF size;
    QString title;
    QString badge; // an event node's run policy, when not the default
    QColor headerColor;
    std::vector<PinRow> rows;
    std::optional<QRectF> expandButton; // folding hides pins
    bool operator==(const NodeLayout&) const = default;
};

QColor headerColorFor(const NodeSchema& schema);

// Places a node's header, pin rows and fold row. Folded nodes list connected pins only.
NodeLayout layoutNode(const Node& node, TextMeasure& measure);

} // namespace lattiscope::editor
