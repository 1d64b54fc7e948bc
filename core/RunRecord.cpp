/*
 * Records what a run did cheaply and sizes it for the history's bound. Non-scalar output values go
 * into a held list, sized as they enter, while each kept output stores a scalar inline or an index
 * into that list; output() rebuilds the value either way. reset() empties a record for reuse but
 * keeps the storage its lists already grew.
 */
#include "core/RunRecord.h"

#include "core/Graph.h"
#include "core/Node.h"

namespace lattiscope {

namespace {

// Rough size of a value: a string counts two bytes per UTF-16 unit over the Value itself, so "abc"
// gives sizeof(Value) + 6; containers add their members, walked down while depth is below 2, after
// which each member counts as one bare Value.
size_t approximateBytes(const Value& value, int depth = 0) {
    constexpr size_t kValue = sizeof(Value);
    switch (value.kind()) {
    case ValueKind::String:
        return kValue + size_t(value.toStringValue().size()) * 2;
    case ValueKind::List: {
        size_t bytes = kValue;
        // Deep structures are counted by their first level only: a guess is enough for a bound.
        for (const auto& item : value.toList()->items())
            bytes += depth < 2 ? approximateBytes(item, depth + 1) : kValue;
        return bytes;
    }
    case ValueKind::Map: {
        size_t bytes = kValue;
        for (const auto& entry : value.toMap()->entries())
            bytes += entry.id.size() * 2 +
                     (depth < 2 ? approximateBytes(entry.value, depth + 1) : kValue);
        return bytes;
    }
    case ValueKind::Struct: {
        size_t bytes = kValue;
        for (const auto& field : value.toRecord().fields())
            bytes += depth < 2 ? approximateBytes(field.value, depth + 1) : kValue;
        return bytes;
    }
    default:
        return kValue;
    }
}

} // namespace

uint32_t RunRecord::hold(const Value& value) {
    // Qualified so the free function is found; unqualified, the name would resolve to the member
    // approximateBytes() inside this member function.
    heldBytes_ += lattiscope::approximateBytes(value);
    held_.push_back(value);
    // The returned index is what a kept output stores to find this value again.
    return uint32_t(held_.size() - 1);
}

RunOutput RunRecord::output(size_t at) const {
    const KeptOutput& kept = outputs_[at];
    // Absent, Int, Float and Bool outputs are rebuilt from fields kept inline; every other kind
    // reads the held list at the stored index.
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
    // No id when the node is gone, now has a different pin set than the one recorded, or has fewer
    // outputs than the index.
    if (!node || node->io() != pins || index >= node->state().outputs.size()) return std::nullopt;
    return node->state().outputs[index]->id();
}

void RunRecord::failAt(const Node& node, const QString& message) {
    if (failed()) return;
    failedNode = node.id();
    error = message;
}

void RunRecord::reset() {
    // Clears a list but hands it back with its capacity, so the reset record reuses that memory
    // instead of growing it again.
    auto keepRoom = [](auto& list) {
        list.clear();
        return std::move(list);
    };
    auto keptSteps = keepRoom(steps);
    auto keptOutputs = keepRoom(outputs_);
    auto keptHeld = keepRoom(held_);
    auto keptTaken = keepRoom(taken);
    // The table kept as the spare is eventData unless that is empty, in which case the previous
    // spare carries over.
    auto keptEventData = std::move(eventData.isEmpty() ? eventDataRoom_ : eventData);
    *this = RunRecord{};
    eventDataRoom_ = std::move(keptEventData);
    steps = std::move(keptSteps);
    outputs_ = std::move(keptOutputs);
    held_ = std::move(keptHeld);
    taken = std::move(keptTaken);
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
