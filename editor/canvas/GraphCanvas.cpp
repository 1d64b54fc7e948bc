#include "editor/canvas/GraphCanvas.h"

#include "core/Project.h"
#include "editor/canvas/CanvasColors.h"
#include "editor/canvas/CanvasItems.h"
#include "editor/canvas/CanvasLayers.h"
#include "editor/canvas/ConnectionLayerItem.h"
#include "editor/canvas/FieldEditorSession.h"
#include "editor/canvas/NodeItem.h"
#include "editor/canvas/SelectionRectItem.h"
#include "editor/canvas/ValueFieldItem.h"
#include "editor/canvas/ViewMath.h"
#include "editor/canvas/WheelInput.h"

#include <QApplication>
#include <QGestureEvent>
#include <QGraphicsProxyWidget>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QScrollBar>
#include <QWheelEvent>

namespace lattiscope::editor {

namespace {
// The view's scrollable area: far larger than any graph, small enough that scroll ranges
// stay within int at the largest scale. The scroll position stays at 0; the transform
// alone places the graph.
constexpr double kSceneExtent = 1e7;
} // namespace

GraphCanvas::GraphCanvas(EditorContext& context, Graph& graph, CanvasCallbacks callbacks,
                         QWidget* parent)
    : QGraphicsView(parent), env_(std::make_unique<CanvasEnvironment>(context, graph)),
      callbacks_(std::move(callbacks)), scene_(std::make_unique<QGraphicsScene>()) {
    setScene(scene_.get());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTransformationAnchor(NoAnchor);
    setResizeAnchor(NoAnchor);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSceneRect(-kSceneExtent, -kSceneExtent, 2 * kSceneExtent, 2 * kSceneExtent);
    setBackgroundBrush(colors::kBackground);
    setRenderHint(QPainter::Antialiasing);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->grabGesture(Qt::PinchGesture);

    env_->editField = [this](int64_t nodeId, const QString& inputId) {
        editField(nodeId, inputId);
    };
    env_->defer = [this](std::function<void()> fn) { QTimer::singleShot(0, this, fn); };

    connections_ = new ConnectionLayerItem;
    dragLine_ = new ConnectionLayerItem;
    selectionRect_ = new SelectionRectItem;
    selectionRect_->setVisible(false);
    for (QGraphicsItem* layer :
         {static_cast<QGraphicsItem*>(connections_), static_cast<QGraphicsItem*>(dragLine_),
          static_cast<QGraphicsItem*>(selectionRect_)})
        scene_->addItem(layer);
    items_ = std::make_unique<CanvasItems>(*env_, *scene_);
    fieldEditor_ = std::make_unique<FieldEditorSession>(*env_, *scene_);

    connectionTimer_.setSingleShot(true);
    connectionTimer_.setInterval(0);
    connect(&connectionTimer_, &QTimer::timeout, this, [this] { refreshConnections(); });

    disconnects_.push_back(context.project().settled().connect([this] { syncModel(); }));
    disconnects_.push_back(context.stateChanged().connect([this] {
        updateDragLine();
        viewport()->update(); // glyphs read the active pin and dimming as they paint
    }));
    disconnects_.push_back(context.pinPositionsChanged().connect([this] {
        scheduleConnections();
        updateDragLine();
    }));

    syncView();
    syncModel();
}

GraphCanvas::~GraphCanvas() {
    for (auto& disconnect : disconnects_)
        disconnect();
    if (pan_.mode() == PanTracker::Mode::Active) QApplication::restoreOverrideCursor();
    fieldEditor_.reset();
    items_.reset();
}

void GraphCanvas::syncModel() {
    if (syncing_) {
        resyncWanted_ = true; // a change made while syncing (an enum reset) settles inside it
        return;
    }
    if (env_->context.project().graph(env_->graph.id()) != &env_->graph) {
        items_->clear(); // the graph is gone; the owner drops this canvas
        return;
    }
    syncing_ = true;
    do {
        resyncWanted_ = false;
        items_->sync();
    } while (resyncWanted_);
    syncing_ = false;
    refreshConnections();
    updateDragLine();
    followFieldEditor();
}

void GraphCanvas::syncView() {
    GraphViewState next{env_->graph.id(), {}, 1, {}};
    for (const auto& state : env_->context.graphStates())
        if (state.id == env_->graph.id()) next = state;
    bool rescaled = next.scale != view_.scale;
    bool reselected = next.selectedItemIds != view_.selectedItemIds;
    view_ = next;
    env_->selection = view_.selectedItemIds;
    applyTransform();
    if (rescaled) scheduleConnections();
    if (reselected) viewport()->update();
    updateDragLine();
}

void GraphCanvas::applyTransform() {
    double s = view_.scale;
    setTransform(QTransform(s, 0, 0, s, -view_.translate.x() * s, -view_.translate.y() * s));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void GraphCanvas::scrollContentsBy(int dx, int dy) {
    QGraphicsView::scrollContentsBy(dx, dy);
    // Nothing may scroll the view; panning goes through the owner's translate.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void GraphCanvas::setInteraction(CanvasInteraction* interaction) {
    env_->interaction = interaction ? interaction : &CanvasEnvironment::noInteraction;
}

void GraphCanvas::setSelectionRect(std::optional<QRectF> rect) {
    selectionRect_->setSelectionRect(rect);
}

NodeItem* GraphCanvas::nodeItem(int64_t nodeId) const {
    return items_->node(nodeId);
}

CommentBoxItem* GraphCanvas::commentBoxItem(int64_t boxId) const {
    return items_->commentBox(boxId);
}

void GraphCanvas::scheduleConnections() {
    if (!connectionTimer_.isActive()) connectionTimer_.start();
}

void GraphCanvas::refreshConnections() {
    connectionTimer_.stop();
    connections_->setPaths(collectConnections(env_->graph, env_->context, view_.scale));
}

void GraphCanvas::updateDragLine() {
    const InteractionState& state = env_->context.state();
    std::vector<ConnectionPath> paths;
    if (state.showsDragLine() && state.pin && state.pin->graphId == env_->graph.id()) {
        const Pin* pin = env_->resolve(state.pin->pin);
        auto position = env_->context.pinPosition(*state.pin);
        bool atMenu = state.pinStatus == InteractionState::PinStatus::SchemaMenuOpen && state.menu;
        QPointF free =
            toGraphSpace(view_, windowOffset(), atMenu ? state.menu->position : pointer_);
        if (pin && position) paths.push_back(dragLine(*pin, *position, free, view_.scale));
    }
    if (!paths.empty() || !dragLine_->paths().empty()) dragLine_->setPaths(std::move(paths));
}

void GraphCanvas::editField(int64_t nodeId, const QString& inputId) {
    NodeItem* node = items_->node(nodeId);
    if (!node) return;
    for (QGraphicsItem* child : node->childItems())
        if (auto* field = qgraphicsitem_cast<ValueFieldItem*>(child);
            field && field->inputId() == inputId)
            fieldEditor_->begin(nodeId, inputId, field->kind(), field->sceneBoundingRect());
}

void GraphCanvas::followFieldEditor() {
    auto target = fieldEditor_->target();
    if (!target) return;
    std::optional<QRectF> rect;
    if (NodeItem* node = items_->node(target->first))
        for (QGraphicsItem* child : node->childItems())
            if (auto* field = qgraphicsitem_cast<ValueFieldItem*>(child);
                field && field->inputId() == target->second)
                rect = field->sceneBoundingRect();
    fieldEditor_->follow(rect);
}

QPointF GraphCanvas::windowOffset() const {
    return QPointF(viewport()->mapTo(window(), QPoint(0, 0)));
}

QPointF GraphCanvas::toWindow(QPointF viewportPos) const {
    return viewportPos + windowOffset();
}

void GraphCanvas::zoomAt(QPointF windowPoint, double amount) {
    ViewChange change = zoomAbout(view_, windowOffset(), windowPoint, amount);
    if (callbacks_.onScaleChange) callbacks_.onScaleChange(change.scale);
    if (callbacks_.onTranslateChange) callbacks_.onTranslateChange(change.translate);
}

bool GraphCanvas::overFieldEditor(QPointF viewportPos) const {
    if (!fieldEditor_->isEditing()) return false;
    for (QGraphicsItem* item : items(viewportPos.toPoint()))
        if (item->isWidget()) return true;
    return false;
}

void GraphCanvas::wheelEvent(QWheelEvent* event) {
    // A focused field steps with the wheel; an unfocused one leaves it to the canvas.
    if (overFieldEditor(event->position())) {
        event->ignore();
        QGraphicsView::wheelEvent(event);
        if (event->isAccepted()) return;
    }
    event->accept();
    WheelAction action = classifyWheel(wheelDeltasFromQt(event->pixelDelta(), event->angleDelta()),
                                       event->modifiers().testFlag(Qt::ControlModifier));
    if (action.kind == WheelAction::Kind::Zoom)
        zoomAt(toWindow(event->position()), action.zoom);
    else if (callbacks_.onTranslateChange)
        callbacks_.onTranslateChange(view_.translate + action.pan);
}

bool GraphCanvas::isEmptyCanvasAt(QPointF viewportPos) const {
    for (QGraphicsItem* item : items(viewportPos.toPoint()))
        if (item->acceptedMouseButtons() != Qt::NoButton && item->isVisible()) return false;
    return true;
}

void GraphCanvas::mousePressEvent(QMouseEvent* event) {
    bool empty = isEmptyCanvasAt(event->position());
    QGraphicsView::mousePressEvent(event);
    if (!empty) return;
    if (event->button() == Qt::RightButton)
        pan_.press(toWindow(event->position()), view_.translate);
    if (event->button() == Qt::LeftButton && callbacks_.onMouseDown) callbacks_.onMouseDown(event);
}

void GraphCanvas::mouseMoveEvent(QMouseEvent* event) {
    pointer_ = toWindow(event->position());
    if (callbacks_.onPointerMove) callbacks_.onPointerMove(pointer_);
    PanTracker::Move move = pan_.move(pointer_, view_.scale);
    if (move.started) {
        QApplication::setOverrideCursor(Qt::ClosedHandCursor);
        if (!env_->context.state().isIdle()) env_->context.setState(InteractionState::idle());
    }
    if (move.translate && callbacks_.onTranslateChange)
        callbacks_.onTranslateChange(*move.translate);
    if (env_->context.state().showsDragLine()) updateDragLine();
    QGraphicsView::mouseMoveEvent(event);
}

void GraphCanvas::mouseReleaseEvent(QMouseEvent* event) {
    QGraphicsView::mouseReleaseEvent(event);
    if (event->button() != Qt::RightButton || pan_.mode() == PanTracker::Mode::Idle) return;
    if (pan_.release())
        QApplication::restoreOverrideCursor();
    else if (callbacks_.onContextRelease)
        callbacks_.onContextRelease(toWindow(event->position()));
}

void GraphCanvas::reportBounds() {
    if (callbacks_.onBoundsChange) callbacks_.onBoundsChange(windowOffset());
    if (callbacks_.onSizeChange) callbacks_.onSizeChange(QSizeF(viewport()->size()));
}

void GraphCanvas::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    applyTransform();
    reportBounds();
}

void GraphCanvas::moveEvent(QMoveEvent* event) {
    QGraphicsView::moveEvent(event);
    reportBounds();
}

void GraphCanvas::showEvent(QShowEvent* event) {
    QGraphicsView::showEvent(event);
    reportBounds();
}

void GraphCanvas::contextMenuEvent(QContextMenuEvent* event) {
    event->accept(); // the canvas opens its own menu on a right release
}

bool GraphCanvas::handleGesture(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* native = static_cast<QNativeGestureEvent*>(event);
        if (native->gestureType() == Qt::BeginNativeGesture) {
            pinch_.begin();
            nativePinchFactor_ = 1;
        } else if (native->gestureType() == Qt::ZoomNativeGesture) {
            nativePinchFactor_ *= 1 + native->value();
            zoomAt(toWindow(native->position()), pinch_.update(nativePinchFactor_));
        }
        return true;
    }
    auto* gestures = static_cast<QGestureEvent*>(event);
    auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture));
    if (!pinch) return false;
    if (pinch->state() == Qt::GestureStarted) pinch_.begin();
    QPointF centre = toWindow(viewport()->mapFromGlobal(pinch->centerPoint()));
    zoomAt(centre, pinch_.update(pinch->totalScaleFactor()));
    gestures->accept(pinch);
    return true;
}

bool GraphCanvas::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
        if (callbacks_.onPointerEnter) callbacks_.onPointerEnter();
        break;
    case QEvent::Leave:
        if (callbacks_.onPointerLeave) callbacks_.onPointerLeave();
        break;
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        if (handleGesture(event)) return true;
        break;
    default:
        break;
    }
    return QGraphicsView::viewportEvent(event);
}

} // namespace lattiscope::editor
