/*
 * Holds a project or graph variable's value and type and tells the project when either changes. A
 * list value is watched, so edits inside it also mark the project modified.
 */
#include "core/Variable.h"

#include "core/Graph.h"
#include "core/Project.h"
#include "core/ValueJson.h"

namespace lattiscope {

Variable::Variable(int64_t id, QString name, TypePtr type, Value value, Project& project,
                   Graph* graph)
    : id_(id), name_(std::move(name)), type_(std::move(type)), value_(std::move(value)),
      project_(project), graph_(graph) {
    watch(true);
}

Variable::~Variable() {
    watch(false);
}

void Variable::watch(bool on) {
    // Only list values take watchers; other kinds are skipped.
    if (value_.kind() != ValueKind::List) return;
    if (on)
        value_.toList()->addWatcher(this);
    else
        value_.toList()->removeWatcher(this);
}

void Variable::setValue(Value value) {
    // The old list is unwatched before it is replaced, so its later edits no longer reach this
    // variable.
    watch(false);
    value_ = std::move(value);
    watch(true);
    project_.emit("modified");
    changed_.emit();
}

void Variable::setType(TypePtr type, Value value) {
    type_ = std::move(type);
    setValue(std::move(value));
    touch();
}

void Variable::rename(QString name) {
    name_ = std::move(name);
    touch();
}

void Variable::conform() {
    // Conforming marks the project modified but emits no changed signal.
    if (conformToType(value_, type_)) project_.emit("modified");
}

void Variable::listChanged() {
    project_.emit("modified");
    changed_.emit();
}

void Variable::touch() const {
    // A graph's variable touches that graph's variables topic; a project variable touches the
    // project-wide one.
    project_.touch(graph_ ? DataTopic{DataTopic::Kind::GraphVariables, graph_->id()}
                          : DataTopic{DataTopic::Kind::ProjectVariables, DataTopic::kAny});
}

} // namespace lattiscope
