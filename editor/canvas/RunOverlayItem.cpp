/*
 * Lays a recorded run over the canvas. show() turns the run into each node's first-run position
 * and the curves of the exec connections taken, and sets bounds large enough for the nodes, curves
 * and labels. paint() uses those to outline and number the reached nodes, darken the unreached
 * ones and mark the failing node through paintFailure. valueAt() answers per-pin value queries
 * from the same run by walking its steps from last to first. The item keeps references to the
 * canvas items, the context and the graph, so all three must outlive it.
 */
#include "editor/canvas/RunOverlayItem.h"

#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/runs/RunJson.h"
#include "core/values/JsonWriter.h"
#include "editor/canvas/CanvasItems.h"
#include "editor/canvas/CanvasLayers.h"
#include "editor/canvas/FailureNote.h"
#include "editor/canvas/NodeItem.h"

#include <QPainter>
#include <set>

namespace lattiscope::editor {

namespace {

const QColor kRan(56, 189, 248);
const QColor kFailed(239, 68, 68);
// A translucent black laid over nodes the run never reached.
const QColor kUnreached(0, 0, 0, 150);

} // namespace

RunOverlayItem::RunOverlayItem(const CanvasItems& items, const EditorContext& context,
                               const Graph& graph)
    : items_(items), context_(context), graph_(graph) {
    setZValue(layers::kRunOverlay);
    // The overlay only draws; clicks pass through to the items beneath.
    setAcceptedMouseButtons(Qt::NoButton);
}

void RunOverlayItem::show(std::shared_ptr<const RunRecord> run, double scale) {
    prepareGeometryChange();
    // A run recorded in another graph is treated as no run.
    run_ = run && run->graph == graph_.id() ? std::move(run) : nullptr;
    order_.clear();
    taken_.clear();
    bounds_ = {};
    if (!run_) return;
    for (const auto& step : run_->steps)
        order_.try_emplace(step.node, int(order_.size()) + 1);
    std::vector<PinRef> outputs;
    // The set collapses repeated taken execs, such as a loop taking the same exec each turn, so
    // each curve is collected once.
    for (const auto& exec : std::set<TakenExec>(run_->taken.begin(), run_->taken.end()))
        if (auto id = outputIdIn(graph_, exec.node, exec.pins, exec.output))
            outputs.push_back({exec.node, PinDirection::Output, *id});
    taken_ = collectConnectionsFrom(graph_, context_, scale, outputs);
    // The bounds cover every node because unreached nodes are darkened too.
    for (const auto& [id, item] : items_.nodes())
        bounds_ |= item->sceneBoundingRect();
    for (const auto& path : taken_)
        bounds_ |= path.bounds;
    // Room for the error under the failing node and the numbers above the nodes.
    bounds_.adjust(-40, -40, 400, 200);
    update();
}

std::optional<QString> RunOverlayItem::valueAt(const PinRef& pin) const {
    if (!run_) return std::nullopt;
    PinRef output = pin;
    if (pin.direction == PinDirection::Input) {
        const auto* input = pinAs<DataInput>(graph_.resolve(pin));
        // An unconnected input held no value.
        if (!input || !input->connection()) return std::nullopt;
        // An input's value is read from the output that feeds it.
        output = {input->connection()->node()->id(), PinDirection::Output,
                  input->connection()->id()};
    }
    // The last value it held: a node run in a loop shows its last turn's.
    for (auto step = run_->steps.rbegin(); step != run_->steps.rend(); ++step) {
        if (step->node != output.nodeId) continue;
        for (const auto& kept : run_->outputsOf(*step))
            if (outputIdIn(graph_, step->node, step->pins, kept.index) == output.pinId)
                return QString::fromStdString(
                    writeJson(shownValue(kept.value), JsonStyle::IndentedBy2));
    }
    return std::nullopt;
}

void RunOverlayItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!run_) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    // The pen is 1.6 times the normal connection width, so taken paths stand out over ordinary
    // connections.
    painter->setPen(QPen(kRan, kConnectionWidth * 1.6, Qt::SolidLine, Qt::RoundCap));
    for (const auto& path : taken_)
        painter->drawPath(path.path);

    QFont font = painter->font();
    font.setBold(true);
    painter->setFont(font);
    for (const auto& [id, item] : items_.nodes()) {
        QRectF body = item->sceneBoundingRect();
        auto ran = order_.find(id);
        // Unreached nodes are darkened and get no badge.
        if (ran == order_.end()) {
            painter->fillRect(body, kUnreached);
            continue;
        }
        bool failedHere = run_->failedNode == id;
        if (failedHere) {
            paintFailure(*painter, body, run_->error);
        } else {
            painter->setPen(QPen(kRan, 2.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(body.adjusted(-3, -3, 3, 3), 6, 6);
        }
        // The 22-unit badge straddles the body's top-left corner; the -40 margin in show() makes
        // room for it.
        QRectF badge(body.left() - 12, body.top() - 12, 22, 22);
        painter->setPen(Qt::NoPen);
        painter->setBrush(failedHere ? kFailed : kRan);
        painter->drawEllipse(badge);
        painter->setPen(Qt::black);
        painter->drawText(badge, Qt::AlignCenter, QString::number(ran->second));
    }
}

} // namespace lattiscope::editor
