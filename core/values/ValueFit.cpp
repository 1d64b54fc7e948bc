/*
 * Checks a runtime value against a type and reports the first place where it does not fit, as a
 * path plus a message such as "[2].name: expected String, found Int". One checker walks the value
 * and the resolved type together. It recurses into list items, map values, the value of a
 * some-option, struct fields and enum data, and builds the path as it goes. It stops at the first
 * misfit. It keeps a set of containers already entered, so a list or map reached twice in one
 * call, including one that holds itself, is checked only once. The file also rounds numbers to
 * Ints.
 */
#include "core/values/ValueFit.h"

#include "core/graph/Wildcard.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace lattiscope {

namespace {

class FitCheck {
public:
    // Returns nullopt when the value fits. A type that concreteType does not resolve takes any
    // value. Int and Float accept either numeric kind, so a Float 2.5 fits Int.
    std::optional<QString> check(const Value& value, const TypePtr& typePtr, const QString& at) {
        const BaseType* type = concreteType(typePtr);
        if (!type) return std::nullopt;
        switch (type->kind()) {
        case TypeKind::Int:
        case TypeKind::Float:
            return value.isNumber() ? std::nullopt : expected(*type, value, at);
        case TypeKind::String:
            return is(value, ValueKind::String, *type, at);
        case TypeKind::Bool:
            return is(value, ValueKind::Bool, *type, at);
        case TypeKind::List: {
            if (auto wrong = is(value, ValueKind::List, *type, at)) return wrong;
            const ListRef& list = value.toList();
            // A container already seen in this call counts as fitting. The set is keyed by
            // address, which ends the walk on cycles.
            if (!enter(list.get())) return std::nullopt;
            for (size_t i = 0; i < list->size(); ++i)
                if (auto wrong = check(list->at(i), static_cast<const ListType&>(*type).item(),
                                       at + "[" + QString::number(i) + "]"))
                    return wrong;
            return std::nullopt;
        }
        case TypeKind::Map: {
            if (auto wrong = is(value, ValueKind::Map, *type, at)) return wrong;
            const MapRef& map = value.toMap();
            if (!enter(map.get())) return std::nullopt;
            for (const auto& entry : map->entries())
                if (auto wrong = check(entry.value, static_cast<const MapType&>(*type).value(),
                                       member(at, entry.id)))
                    return wrong;
            return std::nullopt;
        }
        case TypeKind::Option: {
            if (auto wrong = is(value, ValueKind::Option, *type, at)) return wrong;
            auto held = value.toOption();
            if (held.isNone()) return std::nullopt;
            return check(held.unwrap(), static_cast<const OptionType&>(*type).inner(), at);
        }
        case TypeKind::Struct: {
            if (auto wrong = is(value, ValueKind::Struct, *type, at)) return wrong;
            // Fields are checked in definition order. Record fields that the definition lacks are
            // not looked at.
            for (const auto& field : static_cast<const StructType&>(*type).structDef()->fields()) {
                const Value* v = value.toRecord().find(field.id);
                if (!v) return member(at, field.id) + ": missing";
                if (auto wrong = check(*v, field.type, member(at, field.id))) return wrong;
            }
            return std::nullopt;
        }
        case TypeKind::Enum: {
            if (auto wrong = is(value, ValueKind::Enum, *type, at)) return wrong;
            const EnumValue& e = value.toEnum();
            const auto* variant =
                static_cast<const EnumType&>(*type).enumDef()->findVariant(e.variant);
            // An unknown variant, or one that declares no data, fits whatever data it carries. A
            // variant that declares data but has none stored reports its first field as missing,
            // at a path like "status.Done.code".
            if (!variant || !variant->data) return std::nullopt;
            for (const auto& field : *variant->data) {
                const Value* v = e.data ? e.data->find(field.id) : nullptr;
                QString fieldAt = member(member(at, e.variant), field.id);
                if (!v) return fieldAt + ": missing";
                if (auto wrong = check(*v, field.type, fieldAt)) return wrong;
            }
            return std::nullopt;
        }
        case TypeKind::Wildcard:
            break;
        }
        return std::nullopt;
    }

private:
    // An empty path yields the bare id, so messages about top-level members do not start with a
    // dot.
    static QString member(const QString& at, const QString& id) {
        return at.isEmpty() ? id : at + "." + id;
    }
    // The path and ": " are put in front only when there is a path, giving "expected <type>, found
    // <kind>" at the top level.
    static std::optional<QString> expected(const BaseType& type, const Value& value,
                                           const QString& at) {
        return (at.isEmpty() ? QString() : at + ": ") + "expected " + type.toString() + ", found " +
               Value::kindName(value.kind());
    }
    static std::optional<QString> is(const Value& value, ValueKind kind, const BaseType& type,
                                     const QString& at) {
        if (value.kind() == kind) return std::nullopt;
        return expected(type, value, at);
    }

    // A list or map met again (one that holds itself) has been checked already.
    bool enter(const void* container) { return seen_.insert(container).second; }

    std::set<const void*> seen_;
};

} // namespace

std::optional<QString> misfitOf(const Value& value, const TypePtr& type) {
    return FitCheck().check(value, type, {});
}

// Non-finite input gives 0. Clamping to ±9.2e18, just inside Int's range of about ±9.22e18, keeps
// llround from overflowing: 1e19 gives 9200000000000000000, 2.5 gives 3 and -2.5 gives -3.
int64_t nearestInt(double number) {
    if (!std::isfinite(number)) return 0;
    return std::llround(std::clamp(number, -9.2e18, 9.2e18));
}

} // namespace lattiscope
