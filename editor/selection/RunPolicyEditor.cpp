/*
 * Edits an event node's run policy through six fields whose callbacks all go through change.
 * change copies the node's policy, applies one edit and records a history step only when the
 * result differs. refresh writes the policy back into the fields and rebuilds the key list from
 * the node's data outputs; the properties panel that owns this editor calls it on each of its own
 * refreshes.
 */
#include "editor/selection/RunPolicyEditor.h"

#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/graph/Pin.h"
#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"
#include "editor/panels/DropDown.h"
#include "editor/panels/TextField.h"
#include "editor/panels/ValueEditorSlot.h"
#include "editor/selection/LabelledValue.h"

#include <QVBoxLayout>

namespace lattiscope::editor {

namespace {

QStringList modeLabels() {
    QStringList labels;
    // The order must follow RunMode's numbering, because refresh selects int(policy.mode) and
    // choosing index i stores RunMode(i).
    for (RunMode mode : {RunMode::Parallel, RunMode::Queue, RunMode::Drop, RunMode::Restart})
        labels << runModeLabel(mode);
    return labels;
}

int64_t millisecondsIn(const Value& value) {
    // A non-number becomes 0, and a number is held to the range 0 to kMaxPolicyMs, so -50 stores
    // 0.
    return value.isNumber() ? std::clamp<int64_t>(value.toInt(), 0, kMaxPolicyMs) : 0;
}

} // namespace

RunPolicyEditor::RunPolicyEditor(EditorContext& context, int64_t graphId, int64_t nodeId,
                                 QWidget* parent)
    : QWidget(parent), context_(context), graphId_(graphId), nodeId_(nodeId), mode_(new DropDown),
      lane_(new TextField) {
    mode_->setObjectName("run-mode");
    mode_->setToolTip("Parallel: every event runs at once. Queue: one run at a time, in order. "
                      "Drop: events during a run are dropped. Restart: a new event cancels the "
                      "run going.");
    lane_->setObjectName("run-lane");
    lane_->setPlaceholderText("Its own");
    lane_->setToolTip("Nodes naming the same lane share it across graphs");
    cooldown_ = new ValueEditorSlot([this](Value value) {
        change([&](RunPolicy& policy) { policy.cooldownMs = millisecondsIn(value); });
    });
    debounce_ = new ValueEditorSlot([this](Value value) {
        change([&](RunPolicy& policy) { policy.debounceMs = millisecondsIn(value); });
    });
    maxWaiting_ = new ValueEditorSlot([this](Value value) {
        change([&](RunPolicy& policy) {
            // A number is held to the range 1 to kMostMaxWaiting, so 0 stores 1; a non-number
            // falls back to kDefaultMaxWaiting.
            policy.maxWaiting = value.isNumber()
                                    ? std::clamp<int64_t>(value.toInt(), 1, kMostMaxWaiting)
                                    : kDefaultMaxWaiting;
        });
    });
    maxWaiting_->setToolTip("Events a queue holds at most; past it the oldest waiting is dropped");
    key_ = new DropDown;
    key_->setObjectName("run-key");
    key_->setToolTip("Each value of this output gets the policy apart: each viewer their own "
                     "cooldown and queue");
    key_->onChoose = [this](int index) {
        if (index >= 0 && index < keyIds_.size())
            change([&](RunPolicy& policy) { policy.key = keyIds_[index]; });
    };
    mode_->onChoose = [this](int index) {
        if (index >= 0 && index <= int(RunMode::Restart))
            change([&](RunPolicy& policy) { policy.mode = RunMode(index); });
    };
    // The lane is stored trimmed when editing ends, so "  a " stores "a"; an empty lane shows the
    // placeholder.
    connect(lane_, &QLineEdit::editingFinished, this,
            [this] { change([&](RunPolicy& policy) { policy.lane = lane_->text().trimmed(); }); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    addLabelledField(*layout, "Run Policy", mode_);
    addLabelledField(*layout, "Lane", lane_);
    addLabelledField(*layout, "Cooldown (ms)", cooldown_);
    addLabelledField(*layout, "Debounce (ms)", debounce_);
    addLabelledField(*layout, "Most Waiting", maxWaiting_);
    addLabelledField(*layout, "Per", key_);
    refresh();
}

Node* RunPolicyEditor::node() const {
    Graph* graph = context_.project().graph(graphId_);
    return graph ? graph->node(nodeId_) : nullptr;
}

void RunPolicyEditor::refresh() {
    Node* n = node();
    if (!n) return;
    const RunPolicy& policy = n->state().runPolicy;
    mode_->setOptions(modeLabels(), int(policy.mode));
    // A focused lane field is left alone so that a refresh during typing does not overwrite the
    // text.
    if (!lane_->hasFocus()) lane_->setText(policy.lane);
    cooldown_->showValue(intType(), Value(policy.cooldownMs));
    debounce_->showValue(intType(), Value(policy.debounceMs));
    maxWaiting_->showValue(intType(), Value(policy.maxWaiting));
    // Index 0 is the empty key, meaning no key; each data output follows, labelled by its name or
    // else its id.
    keyIds_ = {QString()};
    QStringList labels{"Everyone together"};
    for (const auto& pin : n->state().outputs)
        if (pinAs<DataOutput>(pin.get())) {
            keyIds_ << pin->id();
            labels << (pin->name().isEmpty() ? pin->id() : pin->name());
        }
    // A vanished key is kept as an extra entry so the drop-down can still select the stored value:
    // with key "v" and no such output, the list ends with "v (missing)" and that entry is
    // selected.
    if (!keyIds_.contains(policy.key)) { // an output the node no longer has
        keyIds_ << policy.key;
        labels << policy.key + " (missing)";
    }
    key_->setOptions(labels, int(keyIds_.indexOf(policy.key)));
}

void RunPolicyEditor::change(const std::function<void(RunPolicy&)>& edit) {
    Node* n = node();
    if (!n) return;
    RunPolicy policy = n->state().runPolicy;
    edit(policy);
    // An edit that changes nothing, such as choosing the current mode or a value clamped to the
    // stored one, records no undo step.
    if (policy == n->state().runPolicy) return;
    context_.history().edit("Change Run Policy", [&] { n->setRunPolicy(policy); });
}

} // namespace lattiscope::editor
