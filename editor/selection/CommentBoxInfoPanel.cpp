/*
 * Shows a comment box's text and lets the user set its tint: each pick from the TintPicker becomes
 * a history edit at once, and a single-shot timer that every pick restarts calls the save. The
 * graph and box are held as ids and looked up anew each time. A subscription to the project's
 * settled changes re-reads the box whenever a change set names it, and the destructor saves at
 * once if a save is still waiting.
 */
#include "editor/selection/CommentBoxInfoPanel.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"
#include "editor/selection/LabelledValue.h"
#include "editor/selection/TintPicker.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lattiscope::editor {

namespace {
constexpr int kSaveDelayMs = 200;
}

CommentBoxInfoPanel::CommentBoxInfoPanel(EditorContext& context, Graph& graph, int64_t boxId,
                                         QWidget* parent)
    : QWidget(parent), context_(context), graphId_(graph.id()), boxId_(boxId),
      picker_(new TintPicker(this)) {
    auto* layout = new QVBoxLayout(this);
    text_ = addLabelledText(*layout, "Text");
    addLabelledField(*layout, "Tint", picker_);
    layout->addStretch(1);

    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { context_.save(); });
    picker_->onPick = [this](const QColor& colour) { setTint(colour); };
    settled_ = graph.project().settled().connect([this](const ChangeSet& changes) {
        if (changes.boxes.count({graphId_, boxId_})) refresh();
    });
    refresh();
}

CommentBoxInfoPanel::~CommentBoxInfoPanel() {
    // A pick not saved yet is saved now rather than lost.
    if (saveTimer_.isActive()) context_.save();
}

void CommentBoxInfoPanel::refresh() {
    Graph* graph = context_.project().graph(graphId_);
    const CommentBox* box = graph ? graph->commentBox(boxId_) : nullptr;
    // If the graph or the box no longer exists, the panel keeps showing what it last read.
    if (!box) return;
    text_->setText(box->text);
    QColor tint(box->tint);
    // A tint that QColor cannot parse leaves the swatch marks as they were.
    if (tint.isValid()) picker_->setColour(tint);
}

void CommentBoxInfoPanel::setTint(const QColor& colour) {
    Graph* graph = context_.project().graph(graphId_);
    if (!graph || !graph->commentBox(boxId_)) return;
    QString tint = colour.name(QColor::HexRgb); // "#" and six hexadecimal digits
    context_.history().edit(
        "Tint",
        [&] {
            if (CommentBox* box = graph->editCommentBox(boxId_)) box->tint = tint;
        },
        "tint:" + QString::number(boxId_), EditHistory::Autosave::ByCaller);
    // Restarting the timer, rather than only starting it, moves the save back: picks at 0, 100 and
    // 250 ms save once, at 450 ms.
    saveTimer_.start();
}

} // namespace lattiscope::editor
