#pragma once

#include "core/graph/PinRef.h"
#include "core/values/Type.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace lattiscope {

class Node;

enum class PinKind { DataInput, DataOutput, ExecInput, ExecOutput, ScopeInput, ScopeOutput };

// One value a scope output passes when it fires.
struct ScopeOutputDef {
    QString id;
    QString name; // empty when not given
    TypePtr type;
};

// The record a scope output passes: its values in order.
struct Scope {
    std::vector<ScopeOutputDef> outputs;
};

class ScopeBuilder {
public:
    ScopeBuilder& output(QString id, TypePtr type, QString name = {}) {
        scope_.outputs.push_back({std::move(id), std::move(name), std::move(type)});
        return *this;
    }
    Scope build() { return std::move(scope_); }

private:
    Scope scope_;
};

// Pins are owned by their node and reused across IO rebuilds, so the connections that
// point at them survive. Their connection views are derived from the graph's table.
class Pin {
public:
    Pin(PinKind kind, Node* node, QString id, QString name)
        : kind_(kind), node_(node), id_(std::move(id)), name_(std::move(name)) {}
    virtual ~Pin() = default;
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    PinKind kind() const { return kind_; }
    Node* node() const { return node_; }
    const QString& id() const { return id_; }
    // The display name; empty when the pin has none.
    const QString& name() const { return name_; }
    void setName(QString name) { name_ = std::move(name); }

    bool isInput() const {
        return kind_ == PinKind::DataInput || kind_ == PinKind::ExecInput ||
               kind_ == PinKind::ScopeInput;
    }
    // "Data", "Exec" or "Scope".
    QString variant() const;
    PinRef ref() const;
    bool isConnected() const;

    // Data and scope outputs carry values through runs: each has a slot, numbered in its
    // graph when the pin is made and never given to another pin, by which a run keeps the
    // output's value. Other pins have none.
    static constexpr uint32_t kNoSlot = UINT32_MAX;
    uint32_t valueSlot() const { return valueSlot_; }

protected:
    uint32_t valueSlot_ = kNoSlot;

private:
    PinKind kind_;
    Node* node_;
    QString id_;
    QString name_;
};

using PinPtr = std::shared_ptr<Pin>;
class DataOutput;
class ExecOutput;
class ScopeOutput;

// Fetches suggested texts for an input's value field; answers through the callback.
using SuggestionsFn = std::function<void(std::function<void(QStringList)>)>;

class DataInput : public Pin {
public:
    DataInput(Node* node, QString id, TypePtr type, QString name);
    const TypePtr& type() const { return type_; }
    // The value used while unconnected; absent for non-primitive types.
    const Value& defaultValue() const { return defaultValue_; }
    // Emits "modified" on the project when the value changes.
    void setDefaultValue(Value value);
    DataOutput* connection() const { return connection_; }
    const SuggestionsFn& fetchSuggestions() const { return suggestions_; }
    void setFetchSuggestions(SuggestionsFn fn) { suggestions_ = std::move(fn); }

    // Keeps the default in step with a wildcard type's new resolution.
    void onResolutionChanged(const Option<TypePtr>& previous, const Option<TypePtr>& current);

private:
    friend class Graph;
    TypePtr type_;
    Value defaultValue_;
    SuggestionsFn suggestions_;
    DataOutput* connection_ = nullptr;
};

class DataOutput : public Pin {
public:
    DataOutput(Node* node, QString id, TypePtr type, QString name, uint32_t valueSlot)
        : Pin(PinKind::DataOutput, node, std::move(id), std::move(name)), type_(std::move(type)) {
        valueSlot_ = valueSlot;
    }
    const TypePtr& type() const { return type_; }
    const std::vector<DataInput*>& connections() const { return connections_; }

private:
    friend class Graph;
    TypePtr type_;
    std::vector<DataInput*> connections_;
};

class ExecInput : public Pin {
public:
    ExecInput(Node* node, QString id, QString name)
        : Pin(PinKind::ExecInput, node, std::move(id), std::move(name)) {}
    // In the order the connections came about.
    const std::vector<ExecOutput*>& connections() const { return connections_; }

private:
    friend class Graph;
    std::vector<ExecOutput*> connections_;
};

class ExecOutput : public Pin {
public:
    ExecOutput(Node* node, QString id, QString name)
        : Pin(PinKind::ExecOutput, node, std::move(id), std::move(name)) {}
    ExecInput* connection() const { return connection_; }

private:
    friend class Graph;
    ExecInput* connection_ = nullptr;
};

class ScopeInput : public Pin {
public:
    ScopeInput(Node* node, QString id, QString name)
        : Pin(PinKind::ScopeInput, node, std::move(id), std::move(name)) {}
    ScopeOutput* connection() const { return connection_; }
    // The connected output's scope, if any.
    const Scope* scope() const;

private:
    friend class Graph;
    ScopeOutput* connection_ = nullptr;
};

class ScopeOutput : public Pin {
public:
    ScopeOutput(Node* node, QString id, QString name, Scope scope, uint32_t valueSlot)
        : Pin(PinKind::ScopeOutput, node, std::move(id), std::move(name)),
          scope_(std::move(scope)) {
        valueSlot_ = valueSlot;
    }
    const Scope& scope() const { return scope_; }
    ScopeInput* connection() const { return connection_; }

private:
    friend class Graph;
    Scope scope_;
    ScopeInput* connection_ = nullptr;
};

// Typed views of a pin; nullptr when it is of another kind.
template <typename T> T* pinAs(Pin* pin);
template <> inline DataInput* pinAs(Pin* p) {
    return p && p->kind() == PinKind::DataInput ? static_cast<DataInput*>(p) : nullptr;
}
template <> inline DataOutput* pinAs(Pin* p) {
    return p && p->kind() == PinKind::DataOutput ? static_cast<DataOutput*>(p) : nullptr;
}
template <> inline ExecInput* pinAs(Pin* p) {
    return p && p->kind() == PinKind::ExecInput ? static_cast<ExecInput*>(p) : nullptr;
}
template <> inline ExecOutput* pinAs(Pin* p) {
    return p && p->kind() == PinKind::ExecOutput ? static_cast<ExecOutput*>(p) : nullptr;
}
template <> inline ScopeInput* pinAs(Pin* p) {
    return p && p->kind() == PinKind::ScopeInput ? static_cast<ScopeInput*>(p) : nullptr;
}
template <> inline ScopeOutput* pinAs(Pin* p) {
    return p && p->kind() == PinKind::ScopeOutput ? static_cast<ScopeOutput*>(p) : nullptr;
}
template <typename T> const T* pinAs(const Pin* pin) {
    return pinAs<T>(const_cast<Pin*>(pin));
}

} // namespace lattiscope
