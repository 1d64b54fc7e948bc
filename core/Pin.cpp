/*
 * Gives a pin its family name, its reference and whether it is connected by switching on its kind
 * and casting to the subclass that kind belongs to. It also keeps a data input's default value in
 * step with its type: the default starts from the type's primitive default, and each time a
 * wildcard's resolution changes it is cleared, kept or filled in.
 */
#include "core/Pin.h"

#include "core/Node.h"
#include "core/Project.h"

namespace lattiscope {

// Both directions of a kind share one family name; the scope kinds fall to the default branch.
QString Pin::variant() const {
    switch (kind_) {
    case PinKind::DataInput:
    case PinKind::DataOutput:
        return "Data";
    case PinKind::ExecInput:
    case PinKind::ExecOutput:
        return "Exec";
    default:
        return "Scope";
    }
}

PinRef Pin::ref() const {
    return {node_->id(), isInput() ? PinDirection::Input : PinDirection::Output, id_};
}

// Data inputs and exec or scope pins hold at most one connection, so for them connected means
// non-null; data outputs and exec inputs hold a list, so for them it means non-empty.
bool Pin::isConnected() const {
    switch (kind_) {
    case PinKind::DataInput:
        return static_cast<const DataInput*>(this)->connection();
    case PinKind::DataOutput:
        return !static_cast<const DataOutput*>(this)->connections().empty();
    case PinKind::ExecInput:
        return !static_cast<const ExecInput*>(this)->connections().empty();
    case PinKind::ExecOutput:
        return static_cast<const ExecOutput*>(this)->connection();
    case PinKind::ScopeInput:
        return static_cast<const ScopeInput*>(this)->connection();
    case PinKind::ScopeOutput:
        return static_cast<const ScopeOutput*>(this)->connection();
    }
    // Reached only when kind_ holds a value outside the six enumerators.
    return false;
}

namespace {
// A wildcard counts only once it has resolved to a primitive type; an unresolved wildcard or a
// non-primitive type gives nullptr.
const BaseType* primitiveOf(const TypePtr& type) {
    if (type->isPrimitive()) return type.get();
    if (type->kind() == TypeKind::Wildcard) {
        const auto& resolved = static_cast<const WildcardType&>(*type).resolved();
        if (resolved.isSomeAnd([](const TypePtr& t) { return t->isPrimitive(); }))
            return resolved.unwrap().get();
    }
    return nullptr;
}
} // namespace

DataInput::DataInput(Node* node, QString id, TypePtr type, QString name)
    : Pin(PinKind::DataInput, node, std::move(id), std::move(name)), type_(std::move(type)) {
    // When the type is non-primitive or unresolved, the default stays an empty Value.
    if (const BaseType* primitive = primitiveOf(type_)) defaultValue_ = primitive->defaultValue();
}

void DataInput::setDefaultValue(Value value) {
    // An identical value returns early, so no change note and no "modified" event fire for a value
    // that did not change.
    if (defaultValue_.identical(value)) return;
    defaultValue_ = std::move(value);
    node()->noteChanged();
    node()->project().emit("modified");
}

void DataInput::onResolutionChanged(const Option<TypePtr>& previous,
                                    const Option<TypePtr>& current) {
    if (current.isNone()) return; // unresolved: the default is kept
    const TypePtr& type = current.unwrap();
    if (!type->isPrimitive()) {
        defaultValue_ = Value();
        return;
    }
    // When it resolves to the type it had before, the default is left exactly as it is, even if it
    // is absent; only a new primitive type fills an absent default, for example with number's
    // default.
    if (previous.isSomeAnd([&](const TypePtr& p) { return p->eq(*type); })) return;
    if (defaultValue_.isAbsent()) defaultValue_ = type->defaultValue();
}

const Scope* ScopeInput::scope() const {
    return connection_ ? &connection_->scope() : nullptr;
}

} // namespace lattiscope
