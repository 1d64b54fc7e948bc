/*
 * Implements the environment's pin lookups and default-value edit, and the zoom test that decides
 * whether detail is drawn.
 */
#include "editor/canvas/CanvasEnvironment.h"

#include "core/graph/Project.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>

namespace lattiscope::editor {

namespace {
constexpr double kDetailThreshold = 0.4;
}

bool CanvasEnvironment::isSelected(ItemRef item) const {
    return std::find(selection.begin(), selection.end(), item) != selection.end();
}

Pin* CanvasEnvironment::resolve(const PinRef& pin) const {
    return graph.resolve(pin);
}

// Does nothing unless the pin resolves to a data input. The key joins node id and input id, as in
// "value:7:count", so successive edits of one input share a key.
void CanvasEnvironment::editDefault(int64_t nodeId, const QString& inputId, Value value) {
    auto* input = pinAs<DataInput>(resolve({nodeId, PinDirection::Input, inputId}));
    if (!input) return;
    QString key = "value:" + QString::number(nodeId) + ":" + inputId;
    context.history().edit(
        "Edit value", [&] { input->setDefaultValue(std::move(value)); }, key);
}

bool showsDetail(double scale) {
    return scale >= kDetailThreshold;
}

// Reads the scale from the painter's transform: at 0.5 detail shows, and at 0.3 it does not.
bool showsDetail(const QPainter& painter) {
    return showsDetail(
        QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter.worldTransform()));
}

} // namespace lattiscope::editor
