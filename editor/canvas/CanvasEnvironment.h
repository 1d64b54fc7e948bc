#pragma once

#include "editor/canvas/NodeLayout.h"
#include "editor/context/EditorContext.h"

#include <functional>

class QStyleOptionGraphicsItem;
class QPainter;

namespace lattiscope::editor {

class FlashClock;

// What every item of one canvas shares: the model it draws, the editor context, the
// current selection.
struct CanvasEnvironment {
    CanvasEnvironment(EditorContext& context, Graph& graph)
        : context(context), graph(graph), graphId(graph.id()) {}

    EditorContext& context;
    Graph& graph; // valid while the graph exists; cleanup after its deletion uses graphId
    const int64_t graphId;
    TextMeasure measure;
    std::vector<ItemRef> selection;
    // Far out, pin rows, value fields and expand buttons are hidden: they are neither drawn
    // nor hit, and thousands of nodes cost the scene only their own items.
    bool farOut = false;
    // The header flashes of the nodes that run; the canvas owns it.
    FlashClock* flashes = nullptr;
    // Opens the real editor over an input's field.
    std::function<void(int64_t nodeId, const QString& inputId)> editField;
    // Runs a model change after the current event: the change rebuilds items, and the item
    // handling the event must not be deleted under it.
    std::function<void(std::function<void()>)> defer = [](std::function<void()> fn) { fn(); };

    bool isSelected(ItemRef item) const;
    GraphPin graphPin(const PinRef& pin) const { return {graphId, pin}; }
    // The pin, if its node and the pin still exist.
    Pin* resolve(const PinRef& pin) const;
    // Stores an input's default value as the user's edit: one undo step, merged while the
    // user goes on editing the same input.
    void editDefault(int64_t nodeId, const QString& inputId, Value value);
};

// Far out, pin glyphs, labels and fields are not drawn, and titles are drawn apart
// (FarTitles).
bool showsDetail(double scale);
bool showsDetail(const QPainter& painter);

} // namespace lattiscope::editor
