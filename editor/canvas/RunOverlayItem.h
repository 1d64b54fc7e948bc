#pragma once

#include "core/runs/RunRecord.h"
#include "editor/canvas/ConnectionPaths.h"

#include <QGraphicsItem>
#include <memory>
#include <unordered_map>

namespace lattiscope::editor {

class CanvasItems;

// Shows a recorded run over the graph it ran in: the nodes it ran outlined and numbered in
// the order they first ran, the exec connections it took drawn bright, the nodes it never
// reached dimmed, and the node it failed at marked with its error.
class RunOverlayItem : public QGraphicsItem {
public:
    RunOverlayItem(const CanvasItems& items, const EditorContext& context, const Graph& graph);

    // Shows the run (nullptr: nothing) at the view's scale, which shapes the curves.
    void show(std::shared_ptr<const RunRecord> run, double scale);
    const std::shared_ptr<const RunRecord>& run() const { return run_; }
    // The value the pin held in the run, as shown; nullopt when the run gave it none.
    std::optional<QString> valueAt(const PinRef& pin) const;

    QRectF boundingRect() const override { return bounds_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    const CanvasItems& items_;
    const EditorContext& context_;
    const Graph& graph_;
    std::shared_ptr<const RunRecord> run_;
    std::unordered_map<int64_t, int> order_; // node → its place among the nodes run, from 1
    std::vector<ConnectionPath> taken_;
    QRectF bounds_;
};

} // namespace lattiscope::editor
