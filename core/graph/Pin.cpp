/*
 * Pin kinds get their shared queries here, and a data input's default value is kept fitting its
 * type. variant and isConnected dispatch on kind_. isConnected reads each kind's connection view:
 * a single pointer for data inputs, exec outputs and scope pins, and a list for data outputs and
 * exec inputs. The helpers see through wildcard types, and the constructor, setDefaultValue and
 * onResolutionChanged all pass the default through fittedDefault, so an enum input holds a variant
 * of its enum.
 */
#include "core/graph/Pin.h"

#include "core/graph/Node.h"
#include "core/graph/Project.h"

namespace lattiscope {

QString Pin::variant() const {
    switch (kind_) {
    case PinKind::DataInput:
    case PinKind::DataOutput:
        return "Data";
    case PinKind::ExecInput:
    case PinKind::ExecOutput:
        return "Exec";
    // Both scope kinds fall to the default case.
    default:
        return "Scope";
    }
}

PinRef Pin::ref() const {
    return {node_->id(), isInput() ? PinDirection::Input : PinDirection::Output, id_};
}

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
    return false;
}

namespace {
const BaseType* primitiveOf(const TypePtr& type) {
    // A wildcard counts only once it has resolved to a primitive; this gives the starting default.
    if (type->isPrimitive()) return type.get();
    if (type->kind() == TypeKind::Wildcard) {
        const auto& resolved = static_cast<const WildcardType&>(*type).resolved();
        if (resolved.isSomeAnd([](const TypePtr& t) { return t->isPrimitive(); }))
            return resolved.unwrap().get();
    }
    return nullptr;
}

// The type an input takes: its own, or its wildcard's resolution (nullptr while unresolved).
const BaseType* takenType(const TypePtr& type) {
    if (type->kind() != TypeKind::Wildcard) return type.get();
    const auto& resolved = static_cast<const WildcardType&>(*type).resolved();
    return resolved.isNone() ? nullptr : resolved.unwrap().get();
}

// An enum input's default naming no variant of its enum (a stored one from an older
// definition, or none yet) becomes the first variant's, which is what its field shows.
Value fittedDefault(const BaseType* type, Value value) {
    // Example: an enum with variants Red and Green and a stored Blue gives Red's default. An enum
    // with no variants leaves the value unchanged.
    if (!type || type->kind() != TypeKind::Enum) return value;
    const Enum& def = *static_cast<const EnumType&>(*type).enumDef();
    if (def.variants().empty()) return value;
    if (value.kind() == ValueKind::Enum && def.findVariant(value.toEnum().variant)) return value;
    return Value(Enum::variantDefault(def.variants().front()));
}
} // namespace

DataInput::DataInput(Node* node, QString id, TypePtr type, QString name)
    : Pin(PinKind::DataInput, node, std::move(id), std::move(name)), type_(std::move(type)) {
    // Non-primitive types start with an absent default, which fittedDefault then turns into an
    // enum's first variant.
    if (const BaseType* primitive = primitiveOf(type_)) defaultValue_ = primitive->defaultValue();
    defaultValue_ = fittedDefault(takenType(type_), std::move(defaultValue_));
}

void DataInput::setDefaultValue(Value value) {
    // The value is fitted before the comparison, so a value that fits to the current default
    // changes nothing and journals, notes and marks nothing.
    value = fittedDefault(takenType(type_), std::move(value));
    if (defaultValue_.identical(value)) return;
    node()->aboutToChange();
    defaultValue_ = std::move(value);
    node()->noteChanged();
    node()->project().markModified();
}

void DataInput::onResolutionChanged(const Option<TypePtr>& previous,
                                    const Option<TypePtr>& current) {
    // Once resolved to a non-primitive type, the default is refitted: an enum keeps its variant if
    // the new enum has one of that name, and any other type gets an absent default.
    if (current.isNone()) return; // unresolved: the default is kept
    const TypePtr& type = current.unwrap();
    if (!type->isPrimitive()) {
        // A variant of the new enum stays chosen; anything else goes.
        defaultValue_ =
            fittedDefault(type.get(), type->kind() == TypeKind::Enum ? defaultValue_ : Value());
        return;
    }
    // An unchanged primitive resolution keeps the default. After a change, only an absent default
    // is filled with the new type's default; for example, going from unresolved to Int with an
    // absent default gives Int's default.
    if (previous.isSomeAnd([&](const TypePtr& p) { return p->eq(*type); })) return;
    if (defaultValue_.isAbsent()) defaultValue_ = type->defaultValue();
}

const Scope* ScopeInput::scope() const {
    // nullptr while no scope output is connected.
    return connection_ ? &connection_->scope() : nullptr;
}

} // namespace lattiscope
