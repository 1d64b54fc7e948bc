/*
 * Turns a node's state into a NodeLayout. Pins are first filtered by folding, and each is
 * described with measured widths. The node is as wide as the wider of its header and its two
 * columns, plus insets. Rows are then placed inward from the left edge for inputs and from the
 * right edge for outputs. TextMeasure caches widths per string in two fonts.
 */
#include "editor/canvas/NodeLayout.h"

#include "editor/canvas/CanvasColors.h"

#include <algorithm>

namespace lattiscope::editor {

namespace {
using M = NodeMetrics;

QFont nodeFont(QFont::Weight weight, int pixelSize = 12) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// A row's parts from its outer edge inwards, and its total width.
struct RowParts {
    PinRow row;
    double labelWidth = 0;
    double width = 0;
};

// Only an unconnected data input gets a value field. The width is the glyph plus a gap and the
// part for each nonzero part: a 14 wide circle with a 40 wide label and a field width of 0 gives
// 14 + 6 + 40 = 60.
RowParts describe(const Pin& pin, TextMeasure& measure) {
    RowParts parts;
    PinRow& row = parts.row;
    row.ref = pin.ref();
    row.kind = pin.kind();
    row.label = pin.name();
    row.look = glyphLookFor(pin);
    row.connected = pin.isConnected();
    row.description = pin.node()->schema().pinDescription(pin.id());
    if (pin.kind() == PinKind::DataInput) {
        const auto& input = static_cast<const DataInput&>(pin);
        row.typeName = input.type()->toString();
        if (!row.connected) {
            row.field = fieldKindFor(input.type(), input.defaultValue());
            row.fieldText = fieldText(row.field, input.defaultValue());
        }
    } else if (pin.kind() == PinKind::DataOutput) {
        row.typeName = static_cast<const DataOutput&>(pin).type()->toString();
    }
    parts.labelWidth = row.label.isEmpty() ? 0 : measure.width(row.label);
    double width = glyphSize(row.look.shape).width();
    for (double part : {parts.labelWidth, fieldWidth(row.field)})
        if (part > 0) width += M::kPartGap + part;
    parts.width = width;
    return parts;
}

// Lays a row out from `edge`, growing right for inputs and left for outputs.
void place(RowParts& parts, double edge, double top, bool input) {
    PinRow& row = parts.row;
    QSizeF glyph = glyphSize(row.look.shape);
    double centreY = top + M::kRowHeight / 2;
    double direction = input ? 1 : -1;
    double x = edge;
    // take hands out slots moving away from edge: an input at edge 8 gets its 14 wide glyph at 8
    // to 22 and its label from 28; an output at edge 192 gets 178 to 192 and its label ending at
    // 172.
    auto take = [&](double width) {
        QRectF rect(input ? x : x - width, top, width, M::kRowHeight);
        x += direction * (width + M::kPartGap);
        return rect;
    };
    QRectF glyphSlot = take(glyph.width());
    row.glyphRect = QRectF(QPointF(glyphSlot.left(), centreY - glyph.height() / 2), glyph);
    if (parts.labelWidth > 0) row.labelRect = take(parts.labelWidth);
    if (row.field != FieldKind::None) {
        QRectF slot = take(fieldWidth(row.field));
        // A Bool field is 16 high while other fields fill the row; both are centred on the row.
        double height = row.field == FieldKind::Bool ? 16 : M::kRowHeight;
        row.fieldRect = QRectF(slot.left(), centreY - height / 2, slot.width(), height);
    }
}

// hidden is only ever set, never cleared, so sharing it between the inputs call and the outputs
// call reports a hidden pin on either side.
std::vector<const Pin*> shownPins(const std::vector<PinPtr>& pins, bool folded, bool& hidden) {
    std::vector<const Pin*> shown;
    for (const auto& pin : pins) {
        if (folded && !pin->isConnected())
            hidden = true;
        else
            shown.push_back(pin.get());
    }
    return shown;
}
} // namespace

TextMeasure::TextMeasure()
    : font_(nodeFont(QFont::Normal)), titleFont_(nodeFont(QFont::Medium)),
      farTitleFont_(nodeFont(QFont::Medium, 10)), metrics_(font_), titleMetrics_(titleFont_) {}

double TextMeasure::width(const QString& text) {
    // The first call for a string measures it and stores the width; later calls return the stored
    // value.
    auto it = widths_.constFind(text);
    if (it != widths_.constEnd()) return *it;
    return widths_.insert(text, metrics_.horizontalAdvance(text)).value();
}

double TextMeasure::titleWidth(const QString& text) {
    auto it = titleWidths_.constFind(text);
    if (it != titleWidths_.constEnd()) return *it;
    return titleWidths_.insert(text, titleMetrics_.horizontalAdvance(text)).value();
}

QColor headerColorFor(const NodeSchema& schema) {
    // A missing package outranks the kind, and a schema with no kind gets the event colour.
    if (schema.missingPackage) return colors::kMissingHeader;
    if (!schema.kind) return colors::kEventHeader;
    switch (*schema.kind) {
    case SchemaKind::Exec:
        return colors::kExecHeader;
    case SchemaKind::Base:
        return colors::kBaseHeader;
    case SchemaKind::Pure:
        return colors::kPureHeader;
    case SchemaKind::Event:
        return colors::kEventHeader;
    }
    return colors::kEventHeader;
}

NodeLayout layoutNode(const Node& node, TextMeasure& measure) {
    NodeLayout layout;
    const NodeState& state = node.state();
    layout.title = state.name;
    // A kept node says what it is and why it does nothing.
    if (const auto& package = node.schema().missingPackage)
        layout.title += " (" + *package + " › " + node.schema().name + " not loaded)";
    layout.headerColor = headerColorFor(node.schema());
    if (node.schema().isEventNode()) layout.badge = runPolicySummary(state.runPolicy);

    bool hidden = false;
    auto inputs = shownPins(state.inputs, state.foldPins, hidden);
    auto outputs = shownPins(state.outputs, state.foldPins, hidden);
    std::vector<RowParts> left, right;
    double leftWidth = 0, rightWidth = 0;
    for (const Pin* pin : inputs) {
        left.push_back(describe(*pin, measure));
        leftWidth = std::max(leftWidth, left.back().width);
    }
    for (const Pin* pin : outputs) {
        right.push_back(describe(*pin, measure));
        rightWidth = std::max(rightWidth, right.back().width);
    }

    // The inset between columns counts only when both sides have rows.
    double columns = leftWidth + rightWidth + (left.empty() || right.empty() ? 0 : M::kInset);
    double header = measure.titleWidth(state.name) +
                    (layout.badge.isEmpty() ? 0 : M::kInset + measure.width(layout.badge));
    // A 90 wide header and columns of 60 + 70 + 8 = 138 give 138 + 16 = 154.
    double width = std::max(header, columns) + 2 * M::kInset;
    size_t rowCount = std::max(left.size(), right.size());
    // Three rows give 16 + 60 + 20 = 96; with no rows there is no body, leaving only the header.
    double bodyHeight = rowCount == 0 ? 0
                                      : 2 * M::kInset + double(rowCount) * M::kRowHeight +
                                            double(rowCount - 1) * M::kRowGap;

    auto top = [](size_t i) {
        // Row 1's top is 24 + 8 + 30 = 62.
        return M::kHeaderHeight + M::kInset + double(i) * (M::kRowHeight + M::kRowGap);
    };
    for (size_t i = 0; i < left.size(); ++i) {
        place(left[i], M::kInset, top(i), true);
        layout.rows.push_back(std::move(left[i].row));
    }
    for (size_t i = 0; i < right.size(); ++i) {
        // Inputs and outputs share row indices, so row i on each side lies at the same height.
        place(right[i], width - M::kInset, top(i), false);
        layout.rows.push_back(std::move(right[i].row));
    }

    double height = M::kHeaderHeight + bodyHeight;
    if (hidden) {
        // The expand row spans the full width under the body.
        layout.expandButton = QRectF(0, height, width, M::kExpandRowHeight);
        height += M::kExpandRowHeight;
    }
    layout.size = QSizeF(width, height);
    return layout;
}

} // namespace lattiscope::editor
