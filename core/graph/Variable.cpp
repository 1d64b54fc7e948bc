/*
 * Holds a variable's value and type and reports each change to the project: the journal call
 * first, then the change, then the topic notes and the modified mark. A ValueWatch follows the
 * current value for edits made inside it, which arrive through changedInPlace.
 */
#include "core/graph/Variable.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "core/values/ValueJson.h"

namespace lattiscope {

Variable::Variable(int64_t id, QString name, TypePtr type, Value value, Project& project,
                   Graph* graph)
    : id_(id), name_(std::move(name)), type_(std::move(type)), value_(std::move(value)),
      project_(project), graph_(graph) {
    watch_.watch(value_, type_);
}

void Variable::setValue(Value value) {
    project_.journalData();
    value_ = std::move(value);
    // Views that list variables show the value; nodes do not read it, so none rebuild.
    project_.noteTopic(graph_ ? DataTopic{DataTopic::Kind::GraphVariables, graph_->id()}
                              : DataTopic{DataTopic::Kind::ProjectVariables, DataTopic::kAny});
    // The watch is re-armed on every new value, since it was following the value just replaced.
    watch_.watch(value_, type_);
    project_.markModified();
    changed_.emit();
}

void Variable::setType(TypePtr type, Value value) {
    project_.journalData();
    type_ = std::move(type);
    // Assigning the type before setValue lets the watch use the new type.
    setValue(std::move(value));
    touch();
}

void Variable::rename(QString name) {
    project_.journalData();
    name_ = std::move(name);
    touch();
}

void Variable::conform() {
    // Nothing happens when conformToType reports no change. Unlike setValue, this emits no changed
    // signal and makes no journal call.
    if (!conformToType(value_, type_)) return;
    watch_.watch(value_, type_); // new fields may hold lists
    project_.markModified();
}

void Variable::changedInPlace() {
    project_.markModified();
    changed_.emit();
}

void Variable::touch() const {
    project_.touch(graph_ ? DataTopic{DataTopic::Kind::GraphVariables, graph_->id()}
                          : DataTopic{DataTopic::Kind::ProjectVariables, DataTopic::kAny});
}

} // namespace lattiscope
