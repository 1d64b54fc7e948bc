/*
 * Draws one graph as a Qt scene whose items stay in graph units, while the view transform alone
 * pans and zooms and the scroll bars are held at 0. The constructor builds the shared
 * CanvasEnvironment, the layer items, the item collections and the interaction rules, then
 * subscribes to the context so settled project changes reach syncModel. syncModel updates items
 * and marks connection curves stale, and a zero-interval timer batches curve rebuilds into
 * refreshConnections. Mouse, wheel and gesture events become Pointer values with a Hit and go to
 * the InteractionController; pan and zoom are only reported through CanvasCallbacks, and the owner
 * applies them by calling syncView.
 */
#include "editor/canvas/GraphCanvas.h"

#include "core/engine/Core.h"
#include "core/runs/RunJson.h"
#include "editor/canvas/CanvasColors.h"
#include "editor/canvas/CanvasItems.h"
#include "editor/canvas/CanvasLayers.h"
#include "editor/canvas/CommentBoxItem.h"
#include "editor/canvas/ConnectionLayerItem.h"
#include "editor/canvas/ExpandButtonItem.h"
#include "editor/canvas/FailureMarksItem.h"
#include "editor/canvas/FarTitles.h"
#include "editor/canvas/FieldEditorSession.h"
#include "editor/canvas/FlashClock.h"
#include "editor/canvas/ItemMenu.h"
#include "editor/canvas/NodeItem.h"
#include "editor/canvas/PinRowItem.h"
#include "editor/canvas/RenameField.h"
#include "editor/canvas/ResourceWarningItem.h"
#include "editor/canvas/RunOverlayItem.h"
#include "editor/canvas/SelectionRectItem.h"
#include "editor/canvas/SimulateEventDialog.h"
#include "editor/canvas/ValueFieldItem.h"
#include "editor/canvas/ViewMath.h"
#include "editor/canvas/WheelInput.h"
#include "editor/interaction/ItemOperations.h"

#include <QApplication>
#include <QCursor>
#include <QGestureEvent>
#include <QGraphicsProxyWidget>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QPixmapCache>
#include <QScrollBar>
#include <QToolTip>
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

    // Hooks handed to items through the environment: a field edit request is resolved against this
    // canvas's items, and defer runs a function on a later turn of the event loop with the canvas
    // as context object, so it is dropped if the canvas is destroyed first.
    env_->editField = [this](int64_t nodeId, const QString& inputId) {
        editField(nodeId, inputId);
    };
    env_->defer = [this](std::function<void()> fn) { QTimer::singleShot(0, this, fn); };

    // The three layers are added to the scene, which then owns them, so these raw pointers are
    // never deleted by the canvas itself.
    connections_ = new ConnectionLayerItem(ConnectionLayerItem::Drawing::Tiled);
    dragLine_ = new ConnectionLayerItem(ConnectionLayerItem::Drawing::Direct);
    selectionRect_ = new SelectionRectItem;
    selectionRect_->setVisible(false);
    for (QGraphicsItem* layer :
         {static_cast<QGraphicsItem*>(connections_), static_cast<QGraphicsItem*>(dragLine_),
          static_cast<QGraphicsItem*>(selectionRect_)})
        scene_->addItem(layer);
    // The controller reports the selection rectangle, item menu requests and rename requests back
    // through these hooks; a rename hit that is not a node header is taken as a comment box.
    rules_ = std::make_unique<InteractionController>(
        context, graph,
        InteractionHooks{[this](std::optional<QRectF> rect) { setSelectionRect(rect); },
                         [this](const Hit& hit, QPointF window) { openItemMenu(hit, window); },
                         [this](const Hit& hit) {
                             startRename({hit.kind == Hit::Kind::NodeHeader
                                              ? ItemRef::Type::Node
                                              : ItemRef::Type::CommentBox,
                                          hit.id});
                         }});
    // The callback looks the node up through items_, which is built just below; it runs only from
    // the clock's timer, on a later turn of the event loop.
    flashes_ = std::make_unique<FlashClock>([this](int64_t nodeId) {
        if (NodeItem* item = items_->node(nodeId)) item->update();
    });
    // The clock is placed in the environment before CanvasItems is built from that environment.
    env_->flashes = flashes_.get();
    items_ = std::make_unique<CanvasItems>(*env_, *scene_);
    fieldEditor_ = std::make_unique<FieldEditorSession>(*env_, *scene_);
    // The run overlay and failure marks both take items_, so they are created after it.
    runOverlay_ = new RunOverlayItem(*items_, context, graph);
    scene_->addItem(runOverlay_);
    failureMarks_ = new FailureMarksItem(*items_, context, graph.id());
    scene_->addItem(failureMarks_);

    // A zero-interval single shot gathers every curve request made during one pass of the event
    // loop into a single refreshConnections call.
    connectionTimer_.setSingleShot(true);
    connectionTimer_.setInterval(0);
    connect(&connectionTimer_, &QTimer::timeout, this, [this] { refreshConnections(); });

    // Every connection is kept in subscriptions_, which the destructor clears before the field
    // editor and items go.
    subscriptions_.push_back(context.project().settled().connect(
        [this](const ChangeSet& changes) { syncModel(&changes); }));
    subscriptions_.push_back(context.runViewChanged().connect([this] { showViewedRun(); }));
    subscriptions_.push_back(context.failures().changed().connect([this](int64_t graphId) {
        if (graphId == env_->graphId) failureMarks_->follow();
    }));
    subscriptions_.push_back(context.stateChanged().connect([this] {
        updateDragLine();
        viewport()->update(); // glyphs read the active pin and dimming as they paint
    }));
    // Only pins of this graph matter; the pin's node is marked so that just its curves are rebuilt
    // later, while the drag line follows at once.
    subscriptions_.push_back(context.pinPositionsChanged().connect([this](const GraphPin& pin) {
        if (pin.graphId != env_->graphId) return;
        staleCurves_.insert(pin.pin.nodeId);
        scheduleConnections();
        updateDragLine();
    }));

    // The view state is read first, so transform, scale and selection are in place when
    // syncModel(nullptr) brings every item up to date.
    syncView();
    syncModel(nullptr);
}

GraphCanvas::~GraphCanvas() {
    // A field editor closing below commits its edit: the canvas going must not redraw.
    subscriptions_.clear();
    // A pan that started set an override cursor in mouseMoveEvent; no release will come now, so it
    // is restored here.
    if (pan_.mode() == PanTracker::Mode::Active) QApplication::restoreOverrideCursor();
    // The field editor is destroyed before the items it sits over.
    fieldEditor_.reset();
    items_.reset();
}

namespace {
// Changes to project data may show in any node (a variable's or a type's name): every item
// is brought up to date. Graph items changes name their items.
bool needsEveryItem(const ChangeSet& changes) {
    // Any topic at all forces a full sync; only a change set with no topics takes the per-item
    // path.
    return !changes.topics.empty();
}
} // namespace

void GraphCanvas::syncModel(const ChangeSet* changes) {
    // Re-entered from inside items_->sync: the change is merged into resync_ for another pass; a
    // call with no change set only queues an empty pass and marks every curve stale, without a
    // full item sync.
    if (syncing_) {
        // A change made while syncing (an enum reset) settles inside this pass.
        if (!resync_) resync_.emplace();
        if (changes)
            resync_->merge(*changes);
        else
            allCurvesStale_ = true;
        return;
    }
    // Compares object identity, so a graph removed from the project, or replaced by another object
    // under the same id, counts as gone.
    if (env_->context.project().graph(env_->graphId) != &env_->graph) {
        items_->clear(); // the graph is gone; the owner drops this canvas
        return;
    }
    syncing_ = true;
    // next holds the change set for the current pass; every is true only for the first pass of a
    // full sync.
    std::optional<ChangeSet> next = changes ? std::optional(*changes) : std::nullopt;
    bool every = !changes;
    // Each pass clears resync_, applies next, and takes whatever settled meanwhile as the next
    // pass. For example, a change that resets an enum queues a second change, applied as pass two;
    // if pass two queues nothing, the loop ends.
    do {
        resync_.reset();
        if (every || needsEveryItem(*next)) {
            items_->sync();
            allCurvesStale_ = true;
        } else {
            items_->sync(*next);
            // Connections made or removed between pins that stayed where they were.
            for (auto it = next->connections.lower_bound({env_->graphId, INT64_MIN});
                 it != next->connections.end() && it->first == env_->graphId; ++it)
                staleCurves_.insert(it->second);
        }
        every = false;
        next = std::move(resync_);
    } while (next);
    syncing_ = false;
    failureMarks_->follow(); // nodes moved, resized or deleted
    // Rebuilt at once rather than on the timer, so the curves match the items just synced within
    // the same paint.
    if (allCurvesStale_ || !staleCurves_.empty()) refreshConnections();
    updateDragLine();
    followFieldEditor();
    // Far out, titles reach beyond their nodes, whose own repaints would not cover them; the
    // hint of an empty graph comes and goes with its first node.
    bool empty = isEmptyGraph();
    if (!showsDetail(view_.scale) || empty != showedEmptyHint_) viewport()->update();
    showedEmptyHint_ = empty;
}

bool GraphCanvas::isEmptyGraph() const {
    return env_->graph.nodes().empty() && env_->graph.commentBoxes().empty();
}

void GraphCanvas::syncView() {
    // Falls back to translate (0,0), scale 1 and no selection when the context holds no state for
    // this graph; if several states match, the last one wins.
    GraphViewState next{env_->graphId, {}, 1, {}};
    for (const auto& state : env_->context.graphStates())
        if (state.id == env_->graphId) next = state;
    // Compared before view_ is replaced, so only a real change of scale or selection triggers the
    // heavier work below.
    bool rescaled = next.scale != view_.scale;
    bool reselected = next.selectedItemIds != view_.selectedItemIds;
    view_ = next;
    env_->selection = view_.selectedItemIds;
    applyTransform();
    if (rescaled) {
        // Items are told only when the view crosses the detail threshold, not on every zoom step.
        bool farOut = !showsDetail(view_.scale);
        if (farOut != env_->farOut) {
            env_->farOut = farOut;
            items_->followDetail();
        }
        allCurvesStale_ = true; // curves bend by the scale
        scheduleConnections();
        // The overlay is shown with the scale, so a shown run is laid out again at the new zoom.
        if (runOverlay_->run()) showViewedRun();
    }
    if (reselected) viewport()->update();
    updateDragLine();
}

void GraphCanvas::applyTransform() {
    double s = view_.scale;
    // Maps graph point g to viewport (g − translate) × scale; e.g. scale 2 and translate (100, 50)
    // put graph point (110, 60) at viewport (20, 20). Zeroing the scroll bars leaves the transform
    // as the only thing that places the graph.
    setTransform(QTransform(s, 0, 0, s, -view_.translate.x() * s, -view_.translate.y() * s));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void GraphCanvas::scrollContentsBy(int dx, int dy) {
    // The base class moves the contents first; the scroll values are then put back to 0.
    QGraphicsView::scrollContentsBy(dx, dy);
    // Nothing may scroll the view; panning goes through the owner's translate.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void GraphCanvas::drawBackground(QPainter* painter, const QRectF& rect) {
    // Before the items draw: a canvas drawn while hidden (offscreen renders) has had no
    // resize event.
    reservePictureRoom();
    QGraphicsView::drawBackground(painter, rect);
}

void GraphCanvas::drawForeground(QPainter* painter, const QRectF& rect) {
    // Far titles and the run banner paint over every item, in scene coordinates and after the
    // items.
    paintFarTitles(*painter, rect, *items_, env_->measure.farTitleFont());
    if (runOverlay_->run()) paintRunBanner(*painter);
    if (!isEmptyGraph()) return;
    // A new user's first question on an empty graph: how to begin.
    painter->save();
    // Drawn in viewport coordinates, so the hint stays centred and unscaled at any zoom or pan.
    painter->resetTransform();
    painter->setPen(QColor(255, 255, 255, 110));
    painter->drawText(viewport()->rect(), Qt::AlignCenter, "Right-click to add a node");
    painter->restore();
}

bool GraphCanvas::cancelInteraction() {
    // Escape first goes to the interaction rules; only when they had nothing to cancel does it
    // leave a shown run. Returns whether anything was cancelled.
    if (rules_->cancel()) return true;
    if (!runOverlay_->run()) return false;
    env_->context.leaveRunView();
    return true;
}

void GraphCanvas::showViewedRun() {
    runOverlay_->show(env_->context.viewedRun(), view_.scale);
    // A shown run marks its own failure; older marks would stand in its way.
    failureMarks_->setVisible(!runOverlay_->run());
    viewport()->update();
}

void GraphCanvas::paintRunBanner(QPainter& painter) {
    // Callers check runOverlay_->run() first, so the dereference has a run to read.
    const RunRecord& run = *runOverlay_->run();
    QString text = QString("Run of %1 at %2 · %3 · Esc leaves the run")
                       .arg(run.eventTitle, runStartText(run), runStatusName(run.status));
    painter.save();
    painter.resetTransform();
    // A band across the viewport's width, one line of the painter's font tall plus 12 pixels,
    // tinted red for a failed run and blue otherwise.
    QRect band(0, 0, viewport()->width(), painter.fontMetrics().height() + 12);
    painter.fillRect(band, run.status == RunStatus::Failed ? QColor(127, 29, 29, 230)
                                                           : QColor(12, 74, 110, 230));
    painter.setPen(Qt::white);
    painter.drawText(band, Qt::AlignCenter, text);
    painter.restore();
}

void GraphCanvas::tellRunValue(const std::optional<GraphPin>& pin) {
    std::optional<QString> value;
    // A value is looked up only while a run is shown; with no pin, no run or no value, any tooltip
    // left from before is hidden.
    if (pin && runOverlay_->run()) value = runOverlay_->valueAt(pin->pin);
    if (!value) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(QCursor::pos(), *value, viewport());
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
    // Requests made before the timer fires share one pending refresh.
    if (!connectionTimer_.isActive()) connectionTimer_.start();
}

void GraphCanvas::refreshConnections() {
    // Stops a pending timer, since the work happens now.
    connectionTimer_.stop();
    // A full rebuild covers every node, so the per-node set is dropped with it.
    if (std::exchange(allCurvesStale_, false)) {
        staleCurves_.clear();
        connections_->setPaths(collectConnections(env_->graph, env_->context, view_.scale));
        return;
    }
    // Copied before clearing; e.g. staleCurves_ {4, 9} rebuilds the paths of nodes 4 and 9 only.
    std::vector<int64_t> nodes(staleCurves_.begin(), staleCurves_.end());
    staleCurves_.clear();
    if (nodes.empty()) return;
    connections_->replacePathsOf(
        nodes, collectConnectionsOf(env_->graph, env_->context, view_.scale, nodes));
}

void GraphCanvas::updateDragLine() {
    const InteractionState& state = env_->context.state();
    std::vector<ConnectionPath> paths;
    // A line is drawn only for a dragged pin of this graph, ending at the pointer or, while the
    // schema menu is open for the pin, at the menu's position.
    if (state.showsDragLine() && state.pin && state.pin->graphId == env_->graphId) {
        const Pin* pin = env_->resolve(state.pin->pin);
        auto position = env_->context.pinPosition(*state.pin);
        bool atMenu = state.pinStatus == InteractionState::PinStatus::SchemaMenuOpen && state.menu;
        QPointF free =
            toGraphSpace(view_, windowOffset(), atMenu ? state.menu->position : pointer_);
        // No path when the pin no longer resolves or has no position yet.
        if (pin && position) paths.push_back(dragLine(*pin, *position, free, view_.scale));
    }
    // An empty layer is cleared once and then left alone, so pointer moves with no drag never
    // touch it.
    if (!paths.empty() || !dragLine_->empty()) dragLine_->setPaths(std::move(paths));
}

void GraphCanvas::editField(int64_t nodeId, const QString& inputId) {
    NodeItem* node = items_->node(nodeId);
    if (!node) return;
    // Searches the node's direct children for the input's value field and opens the editor over
    // its scene rectangle; a missing node or field opens nothing.
    for (QGraphicsItem* child : node->childItems())
        if (auto* field = qgraphicsitem_cast<ValueFieldItem*>(child);
            field && field->inputId() == inputId)
            fieldEditor_->begin(nodeId, inputId, field->kind(), field->sceneBoundingRect());
}

void GraphCanvas::followFieldEditor() {
    // After a sync the edited field may have moved or gone; the editor receives its new rectangle,
    // or nullopt when the node or field no longer exists.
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
    // Window coordinates are what the callbacks, the interaction rules and the view math use.
    return QPointF(viewport()->mapTo(window(), QPoint(0, 0)));
}

QPointF GraphCanvas::toWindow(QPointF viewportPos) const {
    return viewportPos + windowOffset();
}

void GraphCanvas::zoomAt(QPointF windowPoint, double amount) {
    // The new scale and translate are only reported; the view changes when the owner stores them
    // and calls syncView.
    ViewChange change = zoomAbout(view_, windowOffset(), windowPoint, amount);
    if (callbacks_.onScaleChange) callbacks_.onScaleChange(change.scale);
    if (callbacks_.onTranslateChange) callbacks_.onTranslateChange(change.translate);
}

bool GraphCanvas::overFieldEditor(QPointF viewportPos) const {
    if (!fieldEditor_->isEditing()) return false;
    // Any widget item under the point is taken as the open editor's proxy.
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
    // classifyWheel chooses zoom or pan from the deltas and whether Ctrl is held; a pan is
    // reported as a shifted translate.
    WheelAction action = classifyWheel(wheelDeltasFromQt(event->pixelDelta(), event->angleDelta()),
                                       event->modifiers().testFlag(Qt::ControlModifier));
    if (action.kind == WheelAction::Kind::Zoom)
        zoomAt(toWindow(event->position()), action.zoom);
    else if (callbacks_.onTranslateChange)
        callbacks_.onTranslateChange(view_.translate + action.pan);
}

Hit GraphCanvas::hitAt(QPointF viewportPos) const {
    // A drag goes on over the sidebars, which hide parts of the scene: only what the
    // viewport shows can be hit.
    if (!QRectF(viewport()->rect()).contains(viewportPos)) return {Hit::Kind::Outside, 0, {}, {}};
    // items() lists items under the point topmost first, so the first visible pin, resize handle,
    // node or comment box wins; a default Hit means nothing was matched.
    for (QGraphicsItem* item : items(viewportPos.toPoint())) {
        if (!item->isVisible()) continue;
        // The local point lets header tests run in the item's own units, so they hold at any zoom.
        QPointF local = item->mapFromScene(mapToScene(viewportPos.toPoint()));
        switch (item->type()) {
        case PinRowItem::Type:
            return {
                Hit::Kind::Pin, 0, env_->graphPin(static_cast<PinRowItem*>(item)->row().ref), {}};
        case ResizeHandleItem::Type: {
            auto* handle = static_cast<ResizeHandleItem*>(item);
            // A resize handle's parent is its comment box, whose id goes in the hit together with
            // the handle's corner.
            auto* box = static_cast<CommentBoxItem*>(handle->parentItem());
            return {Hit::Kind::ResizeHandle, box->boxId(), {}, handle->corner()};
        }
        case NodeItem::Type: {
            bool header = local.y() < NodeMetrics::kHeaderHeight;
            return {header ? Hit::Kind::NodeHeader : Hit::Kind::NodeBody,
                    static_cast<NodeItem*>(item)->nodeId(),
                    {},
                    {}};
        }
        case CommentBoxItem::Type: {
            auto* box = static_cast<CommentBoxItem*>(item);
            bool header = box->headerRect().contains(local);
            return {header ? Hit::Kind::BoxHeader : Hit::Kind::BoxBody, box->boxId(), {}, {}};
        }
        default:
            continue; // connections, the selection rectangle, pin labels
        }
    }
    return {};
}

bool GraphCanvas::sceneTakesPress(QPointF viewportPos) const {
    // These items handle their own presses, so the press goes to the scene and bypasses the
    // editing rules.
    for (QGraphicsItem* item : items(viewportPos.toPoint()))
        if (item->isVisible() &&
            (item->isWidget() || item->type() == ValueFieldItem::Type ||
             item->type() == ExpandButtonItem::Type || item->type() == ResourceWarningItem::Type ||
             item->type() == FailureMarksItem::Type))
            return true;
    return false;
}

void GraphCanvas::trackPinUnderPointer(const Hit& hit) {
    // Followed here rather than through item hovers, which stop while a button is held.
    std::optional<GraphPin> now;
    if (hit.kind == Hit::Kind::Pin) now = hit.pin;
    // On a change, the old pin is left before the new one is entered and the run tooltip follows;
    // an unchanged pin does nothing.
    if (now == pinUnderPointer_) return;
    if (auto left = std::exchange(pinUnderPointer_, now)) rules_->pinLeft(*left);
    if (now) rules_->pinEntered(*now);
    tellRunValue(now);
}

Pointer GraphCanvas::pointerFor(const QMouseEvent& event) const {
    QPointF window = toWindow(event.position());
    // Carries both window and graph positions, the button, modifiers and the hit under the pointer
    // to the rules.
    return {window, toGraphSpace(view_, windowOffset(), window), event.button(), event.modifiers(),
            hitAt(event.position())};
}

void GraphCanvas::mousePressEvent(QMouseEvent* event) {
    if (sceneTakesPress(event->position())) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    Pointer pointer = pointerFor(*event);
    trackPinUnderPointer(pointer.hit);
    bool taken = rules_->press(pointer);
    QGraphicsView::mousePressEvent(event); // the scene drops the focus of an open field
    if (taken) return;
    // A left press here has cleared the selection and started a selection rectangle.
    if (event->button() == Qt::RightButton) pan_.press(pointer.window, view_.translate);
}

void GraphCanvas::mouseMoveEvent(QMouseEvent* event) {
    pointer_ = toWindow(event->position());
    if (callbacks_.onPointerMove) callbacks_.onPointerMove(pointer_);
    PanTracker::Move move = pan_.move(pointer_, view_.scale);
    // Reported once, when the tracker decides the press is a pan: the closed hand cursor stays
    // until release or destruction, and any interaction in progress is reset to idle.
    if (move.started) {
        QApplication::setOverrideCursor(Qt::ClosedHandCursor);
        if (!env_->context.state().isIdle()) env_->context.setState(InteractionState::idle());
    }
    if (move.translate && callbacks_.onTranslateChange)
        callbacks_.onTranslateChange(*move.translate);
    Pointer pointer = pointerFor(*event);
    trackPinUnderPointer(pointer.hit);
    rules_->move(pointer);
    // The drag line follows the pointer only while the state shows one.
    if (env_->context.state().showsDragLine()) updateDragLine();
    QGraphicsView::mouseMoveEvent(event);
}

void GraphCanvas::mouseReleaseEvent(QMouseEvent* event) {
    // The scene sees the release before the rules do.
    QGraphicsView::mouseReleaseEvent(event);
    rules_->release(pointerFor(*event));
    // Only a right release that armed the tracker goes on; a tracked pan restores the cursor, and
    // anything else counts as a right click released where the menu belongs.
    if (event->button() != Qt::RightButton || pan_.mode() == PanTracker::Mode::Idle) return;
    if (pan_.release()) {
        QApplication::restoreOverrideCursor();
        return;
    }
    QPointF window = toWindow(event->position());
    rules_->contextRelease(window);
    if (callbacks_.onContextRelease) callbacks_.onContextRelease(window);
}

void GraphCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (sceneTakesPress(event->position())) {
        QGraphicsView::mouseDoubleClickEvent(event);
        return;
    }
    // Double clicks on self-handling items stay with the scene; any other double click goes to the
    // rules.
    rules_->doubleClick(pointerFor(*event));
}

void GraphCanvas::openItemMenu(const Hit& hit, QPointF window) {
    EditorContext& context = env_->context;
    Graph& graph = env_->graph;
    auto* menu = new ItemMenu(this);
    // A node header gets node entries; any other hit is treated as a comment box.
    bool isNode = hit.kind == Hit::Kind::NodeHeader;
    ItemRef item{isNode ? ItemRef::Type::Node : ItemRef::Type::CommentBox, hit.id};
    menu->addEntry("Rename", [this, item] { startRename(item); });
    if (isNode) {
        Node* node = graph.node(hit.id);
        bool folded = node && node->state().foldPins;
        menu->addEntry(folded ? "Expand" : "Collapse", [&context, &graph, item, folded] {
            setFolded(context, graph, {item}, !folded);
        });
        // Tries an automation out without waiting for its event.
        if (node && node->schema().isEventNode())
            menu->addEntry("Run", [&context, &graph, id = item.id] {
                // The node is looked up again when the entry is chosen, as it may have been
                // deleted while the menu was open.
                if (Node* event = graph.node(id))
                    context.core().runEventNode(*event, event->lastEventOutputs());
            });
        if (node && node->schema().isEventNode())
            menu->addEntry("Simulate…", [this, &context, &graph, id = item.id] {
                if (Node* event = graph.node(id))
                    (new SimulateEventDialog(context.core(), *event, this->window()))->open();
            });
        menu->addDestructiveEntry(
            "Delete", [&context, &graph, item] { deleteItems(context, graph, {item}, false); });
    } else {
        menu->addDestructiveEntry(
            "Delete", [&context, &graph, item] { deleteItems(context, graph, {item}, false); });
        menu->addDestructiveEntry("Delete with nodes", [&context, &graph, item] {
            deleteItems(context, graph, {item}, true);
        });
    }
    // The window point is turned back into viewport, then global, coordinates for the popup.
    menu->popup(mapToGlobal((window - windowOffset()).toPoint()));
}

void GraphCanvas::startRename(ItemRef item) {
    QRectF header;
    QString text, emptyText;
    if (item.type == ItemRef::Type::Node) {
        NodeItem* nodeItem = items_->node(item.id);
        Node* node = env_->graph.node(item.id);
        if (!nodeItem || !node) return;
        // The header rectangle spans the node's width and header height, mapped from item to scene
        // coordinates.
        header = nodeItem->mapRectToScene(
            QRectF(0, 0, nodeItem->layout().size.width(), NodeMetrics::kHeaderHeight));
        text = node->state().name;
        // An emptied node name shows the schema's name; comment boxes have no such text.
        emptyText = node->schema().name;
    } else {
        CommentBoxItem* boxItem = items_->commentBox(item.id);
        const CommentBox* box = env_->graph.commentBox(item.id);
        if (!boxItem || !box) return;
        header = boxItem->mapRectToScene(boxItem->headerRect());
        text = box->text;
    }
    auto* field = new RenameField(text, emptyText, viewport());
    // Mapping the scene rectangle to the viewport makes the field match the header's on-screen
    // size at the current zoom.
    field->setGeometry(mapFromScene(header).boundingRect());
    field->onCommit = [this, item](const QString& name) {
        renameItem(env_->context, env_->graph, item, name);
    };
    field->show();
    field->setFocus();
}

void GraphCanvas::reportBounds() {
    if (callbacks_.onBoundsChange) callbacks_.onBoundsChange(windowOffset());
    if (callbacks_.onSizeChange) callbacks_.onSizeChange(QSizeF(viewport()->size()));
}

void GraphCanvas::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    // Reapplied so the scroll position is back at 0 after the base class handles the resize; the
    // owner then learns the new size and offset.
    applyTransform();
    reportBounds();
}

void GraphCanvas::reservePictureRoom() {
    // A full view holds at most its area in node pictures and as much in curve tiles; room
    // for two views keeps what a pan brings in without drawing the view again each frame.
    constexpr double kViews = 2, kLayers = 2, kBytesPerPixel = 4;
    // E.g. a 1000×800 viewport at pixel ratio 2 is 2000×1600 pixels: 2 × 2 × 4 × 3,200,000 / 1024
    // = 50,000 KB.
    QSizeF pixels = QSizeF(viewport()->size()) * devicePixelRatioF();
    double kilobytes = kViews * kLayers * kBytesPerPixel * pixels.width() * pixels.height() / 1024;
    // The limit only rises, so across several canvases the largest one sets it.
    if (kilobytes > QPixmapCache::cacheLimit()) QPixmapCache::setCacheLimit(int(kilobytes));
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
        // Native zoom events report increments, multiplied into nativePinchFactor_ so pinch_
        // always sees the total since the gesture began; e.g. values 0.1 then 0.1 give 1.1 × 1.1 =
        // 1.21.
        auto* native = static_cast<QNativeGestureEvent*>(event);
        if (native->gestureType() == Qt::BeginNativeGesture) {
            pinch_.begin();
            nativePinchFactor_ = 1;
        } else if (native->gestureType() == Qt::ZoomNativeGesture) {
            nativePinchFactor_ *= 1 + native->value();
            zoomAt(toWindow(native->position()), pinch_.update(nativePinchFactor_));
        }
        // Every native gesture is consumed, including types other than begin and zoom.
        return true;
    }
    auto* gestures = static_cast<QGestureEvent*>(event);
    auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture));
    // A gesture event that holds no pinch goes on to the base class.
    if (!pinch) return false;
    if (pinch->state() == Qt::GestureStarted) pinch_.begin();
    QPointF centre = toWindow(viewport()->mapFromGlobal(pinch->centerPoint()));
    // The pinch's centre is mapped from global to viewport to window coordinates; totalScaleFactor
    // already counts from the gesture's start.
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
        // Leaving the viewport leaves any pin too, which also hides a run tooltip.
        trackPinUnderPointer({}); // the pointer left any glyph with the canvas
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
