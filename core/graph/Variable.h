#pragma once

#include "core/engine/Signal.h"
#include "core/engine/ValueWatch.h"
#include "core/values/Type.h"
#include "core/values/Value.h"

#include <QString>

namespace lattiscope {

class Graph;
class Project;

// A graph or project variable. Changes of its value (also in place, inside any list or map it
// holds at any depth) and of its type emit "modified" on the project.
class Variable final {
public:
    Variable(int64_t id, QString name, TypePtr type, Value value, Project& project, Graph* graph);
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

    int64_t id() const { return id_; }
    const QString& name() const { return name_; }
    const TypePtr& type() const { return type_; }
    const Value& value() const { return value_; }
    // The owning graph; nullptr for project variables.
    Graph* graph() const { return graph_; }

    void setValue(Value value);
    // Changes the type; the editor passes the new type's default as the value.
    void setType(TypePtr type, Value value);
    void rename(QString name);
    // Keeps the value in step with its type after a struct definition changed.
    void conform();
    // Every change of the value, also in place inside a list or map it holds.
    Signal<>& changed() { return changed_; }

private:
    void changedInPlace();
    void touch() const;

    int64_t id_;
    QString name_;
    TypePtr type_;
    Value value_;
    Project& project_;
    Graph* graph_;
    Signal<> changed_;
    ValueWatch watch_{[this] { changedInPlace(); }};
};

} // namespace lattiscope
