#pragma once

#include "core/graph/Pin.h"
#include "core/graph/Wildcard.h"

#include <vector>

namespace lattiscope {

// Collects the pins of one build of a node's IO. Each operation reuses a pin of the
// previous build when it fits, so connections and default values survive rebuilds.
class IOBuilder {
public:
    // An output that holds a value in a run (a data or scope output), by its place among the
    // outputs: a recorded run keeps these without looking through every pin.
    struct ValueOutput {
        uint32_t index;
        uint32_t slot;
    };

    IOBuilder(Node* node, const IOBuilder* previous) : node_(node), previous_(previous) {}

    // The previous build, or nullptr on the first; cleared once this build is applied.
    const IOBuilder* previous() const { return previous_; }
    const std::vector<PinPtr>& inputs() const { return inputs_; }
    const std::vector<PinPtr>& outputs() const { return outputs_; }
    const std::vector<WildcardPtr>& wildcards() const { return wildcards_; }
    const std::vector<ValueOutput>& valueOutputs() const { return valueOutputs_; }

    WildcardPtr wildcard(const QString& id = {});
    DataInput* dataInput(QString id, TypePtr type, QString name = {},
                         SuggestionsFn fetchSuggestions = {});
    DataOutput* dataOutput(QString id, TypePtr type, QString name = {});
    ExecInput* execInput(QString id, QString name = {});
    ExecOutput* execOutput(QString id, QString name = {});
    ScopeInput* scopeInput(QString id, QString name = {});
    ScopeOutput* scopeOutput(QString id, QString name,
                             const std::function<void(ScopeBuilder&)>& scope);

    // Whether this build made any pin anew.
    bool createdPins() const { return createdPins_; }
    void forgetPrevious() { previous_ = nullptr; }

private:
    PinPtr reuse(const std::vector<PinPtr>& previousPins, const QString& id, PinKind kind,
                 const TypePtr& type);
    void addValueOutput(PinPtr pin);

    Node* node_;
    const IOBuilder* previous_;
    std::vector<PinPtr> inputs_, outputs_;
    std::vector<ValueOutput> valueOutputs_;
    std::vector<WildcardPtr> wildcards_;
    std::vector<const Pin*> reused_;
    bool createdPins_ = false;
};

} // namespace lattiscope
