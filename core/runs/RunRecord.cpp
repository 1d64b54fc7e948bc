#include "core/runs/RunRecord.h"

#include "core/graph/Graph.h"
#include "core/graph/Node.h"

namespace lattiscope {

namespace {

// Counts a value's size at any depth. Huge or deep values are walked up to a budget of
// items; the rest of a list or map is counted at the average of what was walked of it, and
// what lies deeper at a value's own size. A list holding itself ends with the budget.
class ValueSize {
public:
    size_t of(const Value& value, int depth = 0) {
        constexpr size_t kValue = sizeof(Value);
        if (budget_ == 0 || depth > kMaxDepth) return kValue;
        --budget_;
        switch (value.kind()) {
        case ValueKind::String:
            return kValue + size_t(value.toStringValue().size()) * 2;
        case ValueKind::List:
            return kValue + ofItems(value.toList()->items(), depth);
        case ValueKind::Map:
            return kValue + ofItems(value.toMap()->entries(), depth);
        case ValueKind::Struct:
            return kValue + ofItems(value.toRecord().fields(), depth);
        case ValueKind::Enum: {
            const auto& data = value.toEnum().data;
            return kValue + (data ? ofItems(data->fields(), depth) : 0);
        }
        case ValueKind::Option: {
            Option<Value> inner = value.toOption();
            return kValue + (inner.isSome() ? of(inner.unwrap(), depth + 1) : 0);
        }
        default:
            return kValue;
        }
    }

private:
    static constexpr int kMaxDepth = 64;
    template <typename Items> size_t ofItems(const Items& items, int depth) {
        size_t bytes = 0, walked = 0;
        for (const auto& item : items) {
            if (budget_ == 0) break;
            bytes += ofItem(item, depth + 1);
            ++walked;
        }
        const size_t left = items.size() - walked;
        return bytes + (walked ? bytes / walked * left : left * sizeof(Value));
    }
    size_t ofItem(const Value& item, int depth) { return of(item, depth); }
    size_t ofItem(const RecordField& field, int depth) {
        return size_t(field.id.size()) * 2 + of(field.value, depth);
    }
    size_t budget_ = 4096;
};

size_t approximateBytes(const Value& value) {
    return ValueSize().of(value);
}

// Whether a kept output of that kind is in the held values rather than in place.
bool kindIsHeld(ValueKind kind) {
    return kind != ValueKind::Absent && kind != ValueKind::Int && kind != ValueKind::Float &&
           kind != ValueKind::Bool;
}

} // namespace

uint32_t RunRecord::hold(const Value& value) {
    heldBytes_ += lattiscope::approximateBytes(value);
    held_.push_back(value);
    return uint32_t(held_.size() - 1);
}

RunOutput RunRecord::output(size_t at) const {
    const KeptOutput& kept = outputs_[at];
    switch (kept.kind) {
    case ValueKind::Absent:
        return {kept.index, Value()};
    case ValueKind::Int:
        return {kept.index, Value(kept.integer)};
    case ValueKind::Float:
        return {kept.index, Value(kept.real)};
    case ValueKind::Bool:
        return {kept.index, Value(kept.truth)};
    default:
        return {kept.index, held_[kept.held]};
    }
}

RunOutput RunOutputs::iterator::operator*() const {
    return run_->output(at_);
}

const QString& RunStep::name() const {
    return schema->name;
}

std::optional<QString> outputIdIn(const Graph& graph, int64_t nodeId, const void* pins,
                                  uint32_t index) {
    const Node* node = graph.node(nodeId);
    if (!node || node->io() != pins || index >= node->state().outputs.size()) return std::nullopt;
    return node->state().outputs[index]->id();
}

void RunRecord::failAt(const Node& node, const QString& message) {
    if (failed()) return;
    failedNode = node.id();
    error = message;
}

void RunRecord::reset() {
    auto keepRoom = [](auto& list) {
        list.clear();
        return std::move(list);
    };
    auto keptSteps = keepRoom(steps);
    auto keptOutputs = keepRoom(outputs_);
    auto keptHeld = keepRoom(held_);
    auto keptTaken = keepRoom(taken);
    auto keptEventData = std::move(eventData.isEmpty() ? eventDataRoom_ : eventData);
    *this = RunRecord{};
    eventDataRoom_ = std::move(keptEventData);
    steps = std::move(keptSteps);
    outputs_ = std::move(keptOutputs);
    held_ = std::move(keptHeld);
    taken = std::move(keptTaken);
}

void RunRecord::dropEarliestSteps(size_t bytes) {
    while (steps.size() > 1 && approximateBytes() > bytes) {
        const size_t drop = steps.size() / 2;
        // Outputs are kept in the order steps went on, which a loop's step may pass: only
        // those before every kept step's first are dropped.
        auto firstOutput = uint32_t(outputs_.size());
        for (size_t i = drop; i < steps.size(); ++i)
            if (steps[i].outputsKept()) firstOutput = std::min(firstOutput, steps[i].firstOutput);
        auto firstHeld = uint32_t(held_.size());
        for (size_t i = firstOutput; i < outputs_.size(); ++i)
            if (kindIsHeld(outputs_[i].kind)) {
                firstHeld = outputs_[i].held;
                break;
            }
        for (uint32_t i = 0; i < firstHeld; ++i)
            heldBytes_ -= std::min(heldBytes_, lattiscope::approximateBytes(held_[i]));
        held_.erase(held_.begin(), held_.begin() + firstHeld);
        outputs_.erase(outputs_.begin(), outputs_.begin() + firstOutput);
        for (KeptOutput& kept : outputs_)
            if (kindIsHeld(kept.kind)) kept.held -= firstHeld;
        steps.erase(steps.begin(), steps.begin() + long(drop));
        for (RunStep& step : steps)
            if (step.outputsKept()) step.firstOutput -= firstOutput;
        stepsDropped += int64_t(drop);
        // Connections taken are not tied to steps; the earliest go in the same share.
        taken.erase(taken.begin(), taken.begin() + long(taken.size() / 2));
    }
}

size_t RunRecord::approximateBytes() const {
    size_t bytes =
        sizeof(RunRecord) + size_t(graphName.size() + eventName.size() + error.size()) * 2;
    // The event data's values are the ones its node's step keeps (shared, not copied): they
    // are counted there, and walking the table here would cost every run its whole span.
    bytes += size_t(eventData.size()) * (sizeof(QString) + sizeof(Value));
    return bytes + steps.size() * sizeof(RunStep) + outputs_.size() * sizeof(KeptOutput) +
           heldBytes_ + taken.size() * sizeof(TakenExec);
}

QString runStatusName(RunStatus status) {
    switch (status) {
    case RunStatus::Running:
        return "running";
    case RunStatus::Finished:
        return "finished";
    case RunStatus::Failed:
        return "failed";
    case RunStatus::Cancelled:
        return "cancelled";
    }
    return {};
}

} // namespace lattiscope
