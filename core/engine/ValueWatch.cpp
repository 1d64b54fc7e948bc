/*
 * Keeps a ValueWatch registered on every list and map reachable inside one value, so it hears of
 * their changes. rewatch walks the value together with its declared type, collecting each
 * container once, and registers with each. A reported change triggers a fresh walk before changed_
 * is called, since the edit may have added or removed nested containers. The type lets the walk
 * skip the items of containers whose item type cannot hold further lists or maps.
 */
#include "core/engine/ValueWatch.h"

#include "core/graph/Wildcard.h"

#include <set>

namespace lattiscope {

namespace {

// Whether values of this type may hold lists or maps. An unknown type (an unresolved wildcard,
// a value not of its type) may. `seen` ends the walk through definitions that refer to
// themselves.
bool mayHoldContainers(const TypePtr& typePtr, std::set<const void*>& seen) {
    const BaseType* type = concreteType(typePtr);
    if (!type) return true;
    switch (type->kind()) {
    case TypeKind::List:
    case TypeKind::Map:
        return true;
    case TypeKind::Option:
        return mayHoldContainers(static_cast<const OptionType*>(type)->inner(), seen);
    case TypeKind::Struct: {
        const auto* def = static_cast<const StructType*>(type)->structDef().get();
        // A definition already on the walk adds nothing: its first occurrence answers for it, so a
        // struct that refers to itself ends here with false.
        if (!seen.insert(def).second) return false;
        for (const auto& field : def->fields())
            if (mayHoldContainers(field.type, seen)) return true;
        return false;
    }
    case TypeKind::Enum: {
        const auto* def = static_cast<const EnumType*>(type)->enumDef().get();
        if (!seen.insert(def).second) return false;
        for (const auto& variant : def->variants())
            if (variant.data)
                for (const auto& field : *variant.data)
                    if (mayHoldContainers(field.type, seen)) return true;
        return false;
    }
    default:
        return false;
    }
}

bool mayHoldContainers(const TypePtr& type) {
    std::set<const void*> seen;
    return mayHoldContainers(type, seen);
}

// The part of a type that describes one piece of a value: a list's items, a map's values.
TypePtr innerType(const TypePtr& typePtr, TypeKind kind) {
    const BaseType* type = concreteType(typePtr);
    // Null when the type is unknown or of another kind; the walk then goes on with a null type,
    // which mayHoldContainers treats as may-hold, so nothing below is skipped.
    if (!type || type->kind() != kind) return nullptr;
    switch (kind) {
    case TypeKind::List:
        return static_cast<const ListType*>(type)->item();
    case TypeKind::Map:
        return static_cast<const MapType*>(type)->value();
    case TypeKind::Option:
        return static_cast<const OptionType*>(type)->inner();
    default:
        return nullptr;
    }
}

TypePtr fieldType(const TypePtr& typePtr, const QString& id) {
    const BaseType* type = concreteType(typePtr);
    if (!type || type->kind() != TypeKind::Struct) return nullptr;
    for (const auto& field : static_cast<const StructType*>(type)->structDef()->fields())
        if (field.id == id) return field.type;
    return nullptr;
}

// An unknown variant or field gives null, so the walk beneath it goes untyped and descends into
// every item.
TypePtr dataType(const TypePtr& typePtr, const QString& variant, const QString& id) {
    const BaseType* type = concreteType(typePtr);
    if (!type || type->kind() != TypeKind::Enum) return nullptr;
    const EnumVariant* v = static_cast<const EnumType*>(type)->enumDef()->findVariant(variant);
    if (v && v->data)
        for (const auto& field : *v->data)
            if (field.id == id) return field.type;
    return nullptr;
}

// Collects the lists and maps of a value, each once.
struct Containers {
    std::vector<ListRef> lists;
    std::vector<MapRef> maps;
    std::set<const void*> seen;

    void collect(const Value& value, const TypePtr& type) {
        switch (value.kind()) {
        case ValueKind::List: {
            const ListRef& list = value.toList();
            // The identity check keeps a list shared in two places, or one that contains itself,
            // from being watched twice or walked forever.
            if (!seen.insert(list.get()).second) return;
            lists.push_back(list);
            TypePtr item = innerType(type, TypeKind::List);
            // With items of, say, a plain number type, their walk is skipped; only the list itself
            // is watched.
            if (!mayHoldContainers(item)) return;
            for (const auto& v : list->items())
                collect(v, item);
            return;
        }
        case ValueKind::Map: {
            const MapRef& map = value.toMap();
            if (!seen.insert(map.get()).second) return;
            maps.push_back(map);
            TypePtr item = innerType(type, TypeKind::Map);
            if (!mayHoldContainers(item)) return;
            for (const auto& entry : map->entries())
                collect(entry.value, item);
            return;
        }
        case ValueKind::Option:
            if (auto held = value.toOption(); held.isSome())
                collect(held.unwrap(), innerType(type, TypeKind::Option));
            return;
        // Structs and enums are walked each time they are reached; only lists and maps are
        // deduplicated.
        case ValueKind::Struct:
            for (const auto& field : value.toRecord().fields())
                collect(field.value, fieldType(type, field.id));
            return;
        case ValueKind::Enum:
            if (const auto& e = value.toEnum(); e.data)
                for (const auto& field : e.data->fields())
                    collect(field.value, dataType(type, e.variant, field.id));
            return;
        default:
            return;
        }
    }
};

} // namespace

// Unregisters from every container so none still holds this watch after it is gone.
ValueWatch::~ValueWatch() {
    unwatchAll();
}

// The old value's containers are released inside rewatch.
void ValueWatch::watch(Value value, TypePtr type) {
    value_ = std::move(value);
    type_ = std::move(type);
    rewatch();
}

void ValueWatch::containerChanged() {
    // The change may have added or taken out lists and maps.
    rewatch();
    changed_();
}

// Unregister first, then rebuild from scratch: a container that stays in the value is removed and
// added again.
void ValueWatch::rewatch() {
    unwatchAll();
    Containers found;
    found.collect(value_, type_);
    lists_ = std::move(found.lists);
    maps_ = std::move(found.maps);
    for (const auto& list : lists_)
        list->watchers().add(this);
    for (const auto& map : maps_)
        map->watchers().add(this);
}

void ValueWatch::unwatchAll() {
    for (const auto& list : lists_)
        list->watchers().remove(this);
    for (const auto& map : maps_)
        map->watchers().remove(this);
    lists_.clear();
    maps_.clear();
}

} // namespace lattiscope
