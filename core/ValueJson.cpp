/*
 * Converts values to and from JSON, guided by a type or by the JSON's own shape, and reshapes
 * values after their type changes. Wildcards resolve to their concrete type first. Writing lets
 * the value's kind lead and uses the type only for nested members, while reading lets the type
 * lead and throws Error on a mismatch. Structs follow their definition's field order both ways,
 * and enums are an object with a variant name and optional data.
 */
#include "core/ValueJson.h"

#include "core/JsonText.h"
#include "core/Wildcard.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace {

// A wildcard converts as what it resolved to; an unresolved one has no stored form of its own.
const BaseType* concrete(const TypePtr& type) {
    // An unresolved wildcard gives null, which reading rejects and writing treats as untyped.
    if (type && type->kind() == TypeKind::Wildcard) {
        const auto& resolved = static_cast<const WildcardType&>(*type).resolved();
        return resolved.isSome() ? resolved.unwrap().get() : nullptr;
    }
    return type.get();
}

// A pointer to the item, value or inner type only when the type is of the asked kind; null
// otherwise, so callers fall back to noType.
const TypePtr* innerOf(const BaseType* type, TypeKind kind) {
    if (!type || type->kind() != kind) return nullptr;
    switch (kind) {
    case TypeKind::List:
        return &static_cast<const ListType*>(type)->item();
    case TypeKind::Map:
        return &static_cast<const MapType*>(type)->value();
    case TypeKind::Option:
        return &static_cast<const OptionType*>(type)->inner();
    default:
        return nullptr;
    }
}

const TypePtr& noType() {
    // A static empty type lets callers get a reference even when no type is known.
    static const TypePtr none;
    return none;
}

const std::vector<EnumDataField>* variantData(const BaseType* type, const QString& variant) {
    if (!type || type->kind() != TypeKind::Enum) return nullptr;
    const auto* v = static_cast<const EnumType*>(type)->enumDef()->findVariant(variant);
    // Null for a non-enum type, an unknown variant, or a variant without data fields.
    return v && v->data ? &*v->data : nullptr;
}

const TypePtr& dataFieldType(const std::vector<EnumDataField>* fields, const QString& id) {
    if (fields)
        for (const auto& f : *fields)
            if (f.id == id) return f.type;
    return noType();
}

boost::json::object recordToJson(const Record& record,
                                 const std::vector<EnumDataField>* fieldTypes) {
    boost::json::object out;
    // Every field the record has is written, whether or not the field list names it; unnamed ones
    // convert untyped.
    for (const auto& f : record.fields())
        out[toJsonText(f.id)] = valueToJson(f.value, dataFieldType(fieldTypes, f.id));
    return out;
}

} // namespace

boost::json::value valueToJson(const Value& value, const TypePtr& typePtr) {
    const BaseType* type = concrete(typePtr);
    // Text, numbers and booleans are written as they are, whatever the type says.
    switch (value.kind()) {
    case ValueKind::Absent:
        // Absent writes as null, the same form a None option takes.
        return nullptr;
    case ValueKind::Int:
        return value.toInt();
    case ValueKind::Float:
        return value.toFloat();
    case ValueKind::String:
        return toJsonText(value.toStringValue());
    case ValueKind::Bool:
        return value.toBool();
    case ValueKind::List: {
        const TypePtr* item = innerOf(type, TypeKind::List);
        boost::json::array out;
        for (const auto& v : value.toList()->items())
            out.push_back(valueToJson(v, item ? *item : noType()));
        return out;
    }
    case ValueKind::Map: {
        const TypePtr* item = innerOf(type, TypeKind::Map);
        boost::json::object out;
        for (const auto& e : value.toMap()->entries())
            out[toJsonText(e.id)] = valueToJson(e.value, item ? *item : noType());
        return out;
    }
    case ValueKind::Option: {
        auto held = value.toOption();
        if (held.isNone()) return nullptr;
        const TypePtr* inner = innerOf(type, TypeKind::Option);
        // Some is written as its bare inner value, with no wrapper.
        return valueToJson(held.unwrap(), inner ? *inner : noType());
    }
    case ValueKind::Enum: {
        const auto& e = value.toEnum();
        boost::json::object out;
        out["variant"] = toJsonText(e.variant);
        // Data members are typed by the variant's declared fields when the type is the enum's;
        // data is written only when the value has it.
        if (e.data) out["data"] = recordToJson(*e.data, variantData(type, e.variant));
        return out;
    }
    case ValueKind::Struct: {
        const auto& record = value.toRecord();
        // A record without a struct type writes all its own fields; with one, only the
        // definition's fields in definition order, and a field the record lacks throws.
        if (!type || type->kind() != TypeKind::Struct) return recordToJson(record, nullptr);
        boost::json::object out;
        for (const auto& field : static_cast<const StructType*>(type)->structDef()->fields()) {
            const Value* v = record.find(field.id);
            if (!v) throw Error("Field " + field.id + " not found in data.");
            out[toJsonText(field.id)] = valueToJson(*v, field.type);
        }
        return out;
    }
    }
    return nullptr;
}

namespace {

[[noreturn]] void mismatch(const boost::json::value& json, const BaseType& type) {
    // Indexed by boost::json::kind, whose three numeric kinds (int64, uint64, double) all read as
    // number.
    static const char* kinds[] = {"null",   "bool", "number", "number",
                                  "number", "text", "list",   "object"};
    throw Error(QStringLiteral("Expected a value of type %1, found %2")
                    .arg(type.toString(), kinds[int(json.kind())]));
}

Value primitiveFromJson(const boost::json::value& json, const BaseType& type) {
    switch (type.kind()) {
    case TypeKind::Int:
        // An Int accepts either integer form, the unsigned one cast to int64, and also a double,
        // which is kept as a float value.
        if (json.is_int64()) return json.as_int64();
        if (json.is_uint64()) return int64_t(json.as_uint64());
        if (json.is_double()) return json.as_double();
        break;
    case TypeKind::Float:
        // A Float accepts any JSON number, integers included.
        if (json.is_number()) return json.to_number<double>();
        break;
    case TypeKind::String:
        if (json.is_string()) return fromJsonText(json.get_string());
        break;
    default:
        // Any other primitive type reads a boolean.
        if (json.is_bool()) return json.get_bool();
        break;
    }
    // Reached when the JSON kind does not fit, with that kind named in the message.
    mismatch(json, type);
}

Record recordFromJson(const boost::json::object& object, const std::vector<EnumDataField>& fields) {
    Record out;
    // Only declared fields are read: a missing member leaves the field out, undeclared members are
    // ignored.
    for (const auto& f : fields)
        if (const auto* member = object.if_contains(toJsonText(f.id)))
            out.set(f.id, valueFromJson(*member, f.type));
    return out;
}

} // namespace

Value valueFromJson(const boost::json::value& json, const TypePtr& typePtr) {
    const BaseType* type = concrete(typePtr);
    // Reading needs a type, so a wildcard not resolved to one is rejected.
    if (!type) throw Error("Cannot read a value of an unconnected wildcard");
    switch (type->kind()) {
    case TypeKind::List: {
        if (!json.is_array()) mismatch(json, *type);
        const auto& item = static_cast<const ListType*>(type)->item();
        std::vector<Value> items;
        items.reserve(json.get_array().size());
        for (const auto& v : json.get_array())
            items.push_back(valueFromJson(v, item));
        // Each item reads with the list's item type, so one bad item fails the whole list.
        return ListValue::create(std::move(items));
    }
    case TypeKind::Map: {
        if (!json.is_object()) mismatch(json, *type);
        const auto& valueType = static_cast<const MapType*>(type)->value();
        auto map = MapValue::create();
        for (const auto& [key, v] : json.get_object())
            map->set(fromJsonText(key), valueFromJson(v, valueType));
        return map;
    }
    case TypeKind::Option:
        // Null is None; anything else is read as the inner type and wrapped in Some, so for an
        // option of an option a null always reads as the outer None.
        if (json.is_null()) return Value(Option<Value>(None));
        return Value(Option<Value>::some(
            valueFromJson(json, static_cast<const OptionType*>(type)->inner())));
    case TypeKind::Enum: {
        const auto* object = json.if_object();
        const auto* variantName = object ? object->if_contains("variant") : nullptr;
        // An enum must be an object with a string variant member; a non-object fails before the
        // variant lookup.
        if (!variantName || !variantName->is_string()) mismatch(json, *type);
        const auto& def = *static_cast<const EnumType*>(type)->enumDef();
        QString name = fromJsonText(variantName->get_string());
        const EnumVariant* variant = def.findVariant(name);
        if (!variant) throw Error("Unknown variant " + name + " of enum " + def.name());
        EnumValue out{name, std::nullopt};
        // Data is optional; when present it must be an object, read by the variant's data fields,
        // or to an empty record when the variant declares none.
        if (const auto* data = object->if_contains("data")) {
            if (!data->is_object()) mismatch(*data, *type);
            out.data = recordFromJson(
                data->get_object(), variant->data ? *variant->data : std::vector<EnumDataField>{});
        }
        return out;
    }
    case TypeKind::Struct: {
        if (!json.is_object()) mismatch(json, *type);
        const auto& object = json.get_object();
        Record out;
        // Every defined field must be present; members the definition lacks are ignored.
        for (const auto& field : static_cast<const StructType*>(type)->structDef()->fields()) {
            const auto* member = object.if_contains(toJsonText(field.id));
            if (!member) throw Error("Field '" + field.id + "' not found in data.");
            out.set(field.id, valueFromJson(*member, field.type));
        }
        return out;
    }
    default:
        return primitiveFromJson(json, *type);
    }
}

} // namespace lattiscope

namespace lattiscope {

Value plainValueFromJson(const boost::json::value& json) {
    // Integers of both JSON forms give integer values and doubles give floats; objects give maps,
    // never structs.
    switch (json.kind()) {
    case boost::json::kind::null:
        return Value();
    case boost::json::kind::bool_:
        return json.get_bool();
    case boost::json::kind::int64:
        return json.get_int64();
    case boost::json::kind::uint64:
        return int64_t(json.get_uint64());
    case boost::json::kind::double_:
        return json.get_double();
    case boost::json::kind::string:
        return fromJsonText(json.get_string());
    case boost::json::kind::array: {
        std::vector<Value> items;
        for (const auto& v : json.get_array())
            items.push_back(plainValueFromJson(v));
        return ListValue::create(std::move(items));
    }
    case boost::json::kind::object: {
        auto map = MapValue::create();
        for (const auto& [key, v] : json.get_object())
            map->set(fromJsonText(key), plainValueFromJson(v));
        return map;
    }
    }
    return Value();
}

bool conformToType(Value& value, const TypePtr& typePtr) {
    const BaseType* type = concrete(typePtr);
    // An unresolved wildcard leaves the value unchanged.
    if (!type) return false;
    switch (value.kind()) {
    case ValueKind::Struct: {
        if (type->kind() != TypeKind::Struct) return false;
        const Record& old = value.toRecord();
        Record next;
        bool changed = false;
        // The record is rebuilt in definition order: kept fields are conformed in turn, missing
        // ones take their type's default.
        for (const auto& field : static_cast<const StructType*>(type)->structDef()->fields()) {
            const Value* existing = old.find(field.id);
            Value v = existing ? *existing : field.type->defaultValue();
            changed |= !existing || conformToType(v, field.type);
            next.set(field.id, std::move(v));
        }
        // Catches dropped fields: definition {a, b} with record {a, b, c} keeps a and b, drops c,
        // and reports a change.
        changed |= next.fields().size() != old.fields().size();
        if (changed) value = std::move(next);
        return changed;
    }
    case ValueKind::List: {
        const TypePtr* item = innerOf(type, TypeKind::List);
        if (!item) return false;
        bool changed = false;
        const ListRef& list = value.toList();
        // Changed items are set back on the list object the value refers to, one set per changed
        // item.
        for (size_t i = 0; i < list->size(); ++i) {
            Value v = list->at(i);
            if (conformToType(v, *item)) {
                list->set(i, std::move(v));
                changed = true;
            }
        }
        return changed;
    }
    case ValueKind::Map: {
        const TypePtr* item = innerOf(type, TypeKind::Map);
        if (!item) return false;
        bool changed = false;
        const MapRef& map = value.toMap();
        // The entries are copied first so setting changed entries does not disturb the loop.
        for (const auto& entry : std::vector<RecordField>(map->entries())) {
            Value v = entry.value;
            if (conformToType(v, *item)) {
                map->set(entry.id, std::move(v));
                changed = true;
            }
        }
        return changed;
    }
    case ValueKind::Option: {
        const TypePtr* inner = innerOf(type, TypeKind::Option);
        auto held = value.toOption();
        // None, or an option whose type is not an option type, is left alone.
        if (!inner || held.isNone()) return false;
        Value v = held.unwrap();
        if (!conformToType(v, *inner)) return false;
        value = Value(Option<Value>::some(std::move(v)));
        return true;
    }
    default:
        // Scalars, enums and other kinds never change.
        return false;
    }
}

} // namespace lattiscope
