/*
 * Builds a node's pin lists, reusing a previous build's pin object when one with the same id and
 * kind is still free and, for typed data pins, has an equal type. Every pin method asks reuse
 * first, then either renames the reused pin or constructs a fresh one, and appends it to inputs_
 * or outputs_. Data and scope outputs also record their place and value slot, and only newly made
 * ones take a slot from the graph. Wildcards are shared by id within one build and carried over
 * from the previous one.
 */
#include "core/schemas/IOBuilder.h"

#include "core/graph/Graph.h"

#include <algorithm>

namespace lattiscope {

// The search tries this build's wildcards first, then the previous build's, and makes a new one
// only if neither has the id; the result is stored so later calls with that id get the same
// object.
WildcardPtr IOBuilder::wildcard(const QString& id) {
    for (const auto& w : wildcards_)
        if (w->id() == id) return w;
    WildcardPtr found;
    if (previous_)
        for (const auto& w : previous_->wildcards_)
            if (w->id() == id) found = w;
    if (!found) found = Wildcard::create(id);
    wildcards_.push_back(found);
    return found;
}

PinPtr IOBuilder::reuse(const std::vector<PinPtr>& previousPins, const QString& id, PinKind kind,
                        const TypePtr& type) {
    // The first previous pin matching id and kind that was not yet handed out wins; with no match,
    // createdPins_ is set and null is returned.
    for (const auto& pin : previousPins) {
        if (pin->id() != id || pin->kind() != kind) continue;
        // Skipping pins already reused keeps two requests for the same id from sharing one pin
        // object.
        if (std::find(reused_.begin(), reused_.end(), pin.get()) != reused_.end()) continue;
        if (type) {
            // Only data pins pass a type here, so the kind decides the cast; a null type skips the
            // type check.
            const TypePtr& old = kind == PinKind::DataInput ? static_cast<DataInput&>(*pin).type()
                                                            : static_cast<DataOutput&>(*pin).type();
            if (!old->eq(*type)) continue;
        }
        reused_.push_back(pin.get());
        return pin;
    }
    createdPins_ = true;
    return nullptr;
}

DataInput* IOBuilder::dataInput(QString id, TypePtr type, QString name,
                                SuggestionsFn fetchSuggestions) {
    PinPtr pin =
        reuse(previous_ ? previous_->inputs_ : std::vector<PinPtr>{}, id, PinKind::DataInput, type);
    // A reused input keeps its object but takes the new name, and its suggestions function is
    // replaced either way.
    if (pin)
        pin->setName(std::move(name));
    else
        pin = std::make_shared<DataInput>(node_, std::move(id), std::move(type), std::move(name));
    auto* input = static_cast<DataInput*>(pin.get());
    input->setFetchSuggestions(std::move(fetchSuggestions));
    inputs_.push_back(std::move(pin));
    return input;
}

DataOutput* IOBuilder::dataOutput(QString id, TypePtr type, QString name) {
    PinPtr pin = reuse(previous_ ? previous_->outputs_ : std::vector<PinPtr>{}, id,
                       PinKind::DataOutput, type);
    // A reused output keeps the value slot it already had, so only a new output draws a slot from
    // the graph.
    if (pin)
        pin->setName(std::move(name));
    else
        pin = std::make_shared<DataOutput>(node_, std::move(id), std::move(type), std::move(name),
                                           node_->graph().takeValueSlot());
    addValueOutput(pin);
    return static_cast<DataOutput*>(pin.get());
}

void IOBuilder::addValueOutput(PinPtr pin) {
    // The place is read before appending: with two outputs already listed, this entry records
    // place 2.
    valueOutputs_.push_back({uint32_t(outputs_.size()), pin->valueSlot()});
    outputs_.push_back(std::move(pin));
}

namespace {
template <typename T>
T* reuseOrMake(PinPtr pin, std::vector<PinPtr>& into, Node* node, QString id, QString name) {
    if (pin)
        pin->setName(std::move(name));
    else
        pin = std::make_shared<T>(node, std::move(id), std::move(name));
    into.push_back(pin);
    return static_cast<T*>(pin.get());
}
} // namespace

ExecInput* IOBuilder::execInput(QString id, QString name) {
    PinPtr pin = reuse(previous_ ? previous_->inputs_ : std::vector<PinPtr>{}, id,
                       PinKind::ExecInput, nullptr);
    return reuseOrMake<ExecInput>(pin, inputs_, node_, std::move(id), std::move(name));
}

ExecOutput* IOBuilder::execOutput(QString id, QString name) {
    PinPtr pin = reuse(previous_ ? previous_->outputs_ : std::vector<PinPtr>{}, id,
                       PinKind::ExecOutput, nullptr);
    return reuseOrMake<ExecOutput>(pin, outputs_, node_, std::move(id), std::move(name));
}

ScopeInput* IOBuilder::scopeInput(QString id, QString name) {
    PinPtr pin = reuse(previous_ ? previous_->inputs_ : std::vector<PinPtr>{}, id,
                       PinKind::ScopeInput, nullptr);
    return reuseOrMake<ScopeInput>(pin, inputs_, node_, std::move(id), std::move(name));
}

ScopeOutput* IOBuilder::scopeOutput(QString id, QString name,
                                    const std::function<void(ScopeBuilder&)>& scope) {
    PinPtr pin = reuse(previous_ ? previous_->outputs_ : std::vector<PinPtr>{}, id,
                       PinKind::ScopeOutput, nullptr);
    if (pin) {
        // A reused scope output keeps its scope; the function is not run again.
        pin->setName(std::move(name));
    } else {
        // A new scope output runs the scope function, if one is given, to build its scope, and
        // then takes a fresh value slot.
        ScopeBuilder builder;
        if (scope) scope(builder);
        pin = std::make_shared<ScopeOutput>(node_, std::move(id), std::move(name), builder.build(),
                                            node_->graph().takeValueSlot());
    }
    // Scope outputs are listed among the value outputs whether reused or new.
    addValueOutput(pin);
    return static_cast<ScopeOutput*>(pin.get());
}

} // namespace lattiscope
