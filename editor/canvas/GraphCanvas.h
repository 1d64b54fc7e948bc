#pragma once

#include "core/graph/ChangeSet.h"
#include "editor/canvas/CanvasEnvironment.h"
#include "editor/canvas/PanTracker.h"
#include "editor/canvas/PinchZoom.h"
#include "editor/interaction/InteractionController.h"

#include <QGraphicsView>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace lattiscope::editor {

class CanvasItems;
class CommentBoxItem;
class FailureMarksItem;
class ConnectionLayerItem;
class FieldEditorSession;
class FlashClock;
class NodeItem;
class RunOverlayItem;
class SelectionRectItem;

// How the canvas reports what the user does to the view. The canvas never stores the view
// itself: its owner stores it in the tab's state and calls syncView.
struct CanvasCallbacks {
    std::function<void(double)> onScaleChange;
    std::function<void(QPointF)> onTranslateChange;
    std::function<void(QPointF)> onBoundsChange; // canvas top-left in window coordinates
    std::function<void(QSizeF)> onSizeChange;
    std::function<void()> onPointerEnter, onPointerLeave;
    std::function<void(QPointF)> onPointerMove; // window coordinates
    // A right press on empty canvas released without panning (where the menu belongs).
    std::function<void(QPointF windowPos)> onContextRelease;
};

// One graph drawn as a scene: items in graph units, the view transform alone pans and
// zooms (window = (graph − translate) × scale + canvas offset). Items follow the model
// when the project settles.
class GraphCanvas : public QGraphicsView {
public:
    GraphCanvas(EditorContext& context, Graph& graph, CanvasCallbacks callbacks,
                QWidget* parent = nullptr);
    ~GraphCanvas() override;

    // Re-reads the tab's view (translate, scale, selection).
    void syncView();
    const GraphViewState& view() const { return view_; }
    Graph& graph() const { return env_->graph; }

    // Escape: ends a pin drag, the connection-assign mode or the schema menu.
    bool cancelInteraction();
    // Renames a node or comment box in place, in a field over its header.
    void startRename(ItemRef item);
    // The drag-selection rectangle in graph coordinates; nothing hides it.
    void setSelectionRect(std::optional<QRectF> rect);

    // Zooms about a window point (reported through the callbacks).
    void zoomAt(QPointF windowPoint, double amount);
    // The canvas's top-left corner in window coordinates.
    QPointF windowOffset() const;

    NodeItem* nodeItem(int64_t nodeId) const;
    CommentBoxItem* commentBoxItem(int64_t boxId) const;
    const ConnectionLayerItem& connectionLayer() const { return *connections_; }
    const ConnectionLayerItem& dragLineLayer() const { return *dragLine_; }
    const RunOverlayItem& runOverlay() const { return *runOverlay_; }
    const FailureMarksItem& failureMarks() const { return *failureMarks_; }
    FieldEditorSession& fieldEditor() const { return *fieldEditor_; }
    // Brings the connection curves up to date now rather than on the next turn of the event
    // loop: those of the nodes whose pins moved, or all after a zoom.
    void refreshConnections();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Brings the items a settled change touched up to date; with none given, every item.
    void syncModel(const ChangeSet* changes);
    bool isEmptyGraph() const;
    void applyTransform();
    void scheduleConnections();
    void updateDragLine();
    void editField(int64_t nodeId, const QString& inputId);
    void followFieldEditor();
    void reportBounds();
    // Makes the shared pixmap cache large enough for the pictures of the canvas's items.
    void reservePictureRoom();
    // What lies under a viewport point, for the editing rules.
    Hit hitAt(QPointF viewportPos) const;
    Pointer pointerFor(const QMouseEvent& event) const;
    void trackPinUnderPointer(const Hit& hit);
    // Value fields and the expand button handle their own presses.
    bool sceneTakesPress(QPointF viewportPos) const;
    void openItemMenu(const Hit& hit, QPointF window);
    bool overFieldEditor(QPointF viewportPos) const;
    QPointF toWindow(QPointF viewportPos) const;
    bool handleGesture(QEvent* event);
    void showViewedRun();
    void paintRunBanner(QPainter& painter);
    // Says what the pin held in the shown run, beside the pointer.
    void tellRunValue(const std::optional<GraphPin>& pin);

    std::unique_ptr<CanvasEnvironment> env_;
    CanvasCallbacks callbacks_;
    std::unique_ptr<QGraphicsScene> scene_;
    std::unique_ptr<FlashClock> flashes_;
    std::unique_ptr<CanvasItems> items_;
    std::unique_ptr<FieldEditorSession> fieldEditor_;
    std::unique_ptr<InteractionController> rules_;
    ConnectionLayerItem* connections_;
    ConnectionLayerItem* dragLine_;
    SelectionRectItem* selectionRect_;
    RunOverlayItem* runOverlay_;
    FailureMarksItem* failureMarks_;
    GraphViewState view_;
    PanTracker pan_;
    PinchZoom pinch_;
    double nativePinchFactor_ = 1;
    QPointF pointer_; // window coordinates
    std::optional<GraphPin> pinUnderPointer_;
    QTimer connectionTimer_;
    // Nodes whose curves are out of date, or all of them.
    std::set<int64_t> staleCurves_;
    bool allCurvesStale_ = true;
    bool syncing_ = false;
    bool showedEmptyHint_ = false;
    // Changes settled while the canvas was syncing (an enum reset), taken in the same pass.
    std::optional<ChangeSet> resync_;
    std::vector<Subscription> subscriptions_;
};

} // namespace lattiscope::editor
