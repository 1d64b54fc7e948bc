/*
 * Converts OBS's JSON into values and back, led recursively by the pin type. `fromObs` walks
 * lists, maps, options and struct fields, calling itself once per element; `toObs` mirrors it for
 * sending. Enums go to `enumFromObs` and `enumToObs`, which compare the enum definition with the
 * JSON enum and with the package's alignment and monitor type enums to pick a mapping. Null is
 * treated as absent before any kind is examined, so one missing-value rule covers both.
 */
#include "packages/obs/ObsValues.h"

#include "core/values/JsonText.h"
#include "core/values/JsonValueType.h"
#include "core/values/JsonWriter.h"
#include "core/values/ValueFit.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace bj = boost::json;

namespace {

// Callers check is_number first. Doubles go through nearestInt, so 1919.9999 becomes 1920.
int64_t wholeNumber(const bj::value& v) {
    if (v.is_int64()) return v.get_int64();
    if (v.is_uint64()) return int64_t(v.get_uint64());
    return nearestInt(v.get_double());
}

} // namespace

Value ObsValues::fromObs(const bj::value* obs, const TypePtr& type) const {
    // Null becomes the same as a missing value, so an Option reads JSON null as None.
    if (obs && obs->is_null()) obs = nullptr;
    switch (type->kind()) {
    case TypeKind::Int:
        return obs && obs->is_number() ? wholeNumber(*obs) : int64_t(0);
    case TypeKind::Float:
        return obs && obs->is_number() ? obs->to_number<double>() : 0.0;
    case TypeKind::Bool:
        // Only a JSON true gives true; 1 or "true" reads as false.
        return obs && obs->is_bool() && obs->get_bool();
    case TypeKind::String:
        if (!obs) return QString();
        // A non-string is written out as JSON text: the number 5 becomes "5", and an object
        // becomes its JSON.
        return obs->is_string() ? fromJsonText(obs->get_string())
                                : QString::fromStdString(writeJson(*obs));
    case TypeKind::Option: {
        if (!obs) return Value(Option<Value>(None));
        // The inner value is read even when it has the wrong kind, so an OptionalInt given "abc"
        // becomes Some(0), not None.
        return Value(Some(fromObs(obs, static_cast<const OptionType&>(*type).inner())));
    }
    case TypeKind::List: {
        const TypePtr& item = static_cast<const ListType&>(*type).item();
        std::vector<Value> items;
        // Anything but an array gives an empty list.
        if (obs && obs->is_array())
            for (const bj::value& v : obs->get_array())
                items.push_back(fromObs(&v, item));
        return ListValue::create(std::move(items));
    }
    case TypeKind::Map: {
        const TypePtr& value = static_cast<const MapType&>(*type).value();
        MapRef map = MapValue::create();
        // Anything but an object gives an empty map; each key is converted from JSON text.
        if (obs && obs->is_object())
            for (const auto& [key, v] : obs->get_object())
                map->set(fromJsonText(key), fromObs(&v, value));
        return map;
    }
    case TypeKind::Struct: {
        // Every field of the definition is set, missing ones to their empty value, so each record
        // has all fields. Keys the struct does not declare are dropped.
        const bj::object* object = obs ? obs->if_object() : nullptr;
        Record record;
        for (const StructField& field : static_cast<const StructType&>(*type).structDef()->fields())
            record.set(
                field.id,
                fromObs(object ? object->if_contains(toJsonText(field.id)) : nullptr, field.type));
        return record;
    }
    case TypeKind::Enum:
        return enumFromObs(obs, static_cast<const EnumType&>(*type).enumDef());
    case TypeKind::Wildcard:
        // Wildcard has no conversion and falls through to the type's default value.
        break;
    }
    return type->defaultValue();
}

Value ObsValues::enumFromObs(const bj::value* obs, const EnumPtr& def) const {
    // The JSON enum takes the whole value; an absent one becomes JSON null.
    if (def == json::jsonEnum()) return json::jsonFromPlain(obs ? *obs : bj::value());
    QString text = obs && obs->is_string() ? fromJsonText(obs->get_string()) : QString();
    // Alignment is read from the number, not the text: 9 becomes "Bottom Left".
    if (def == types_.alignment)
        return def->variant(alignmentName(obs && obs->is_number() ? wholeNumber(*obs) : 0));
    if (def == types_.monitorType) return def->variant(monitorTypeName(text));
    // A string that names no variant gives the enum's default.
    if (def->findVariant(text)) return def->variant(text);
    return def->defaultValue();
}

bj::value ObsValues::toObs(const Value& value, const TypePtr& type) const {
    switch (type->kind()) {
    case TypeKind::Int:
        return value.toInt();
    case TypeKind::Float:
        return value.toFloat();
    case TypeKind::Bool:
        return value.toBool();
    case TypeKind::String:
        return toJsonText(value.toStringValue());
    case TypeKind::Option: {
        Option<Value> held = value.toOption();
        // None is sent as JSON null.
        return held.isSome() ? toObs(held.unwrap(), static_cast<const OptionType&>(*type).inner())
                             : bj::value();
    }
    case TypeKind::List: {
        bj::array array;
        for (const Value& item : value.toList()->items())
            array.push_back(toObs(item, static_cast<const ListType&>(*type).item()));
        return array;
    }
    case TypeKind::Map: {
        bj::object object;
        for (const auto& [key, v] : value.toMap()->entries())
            object[toJsonText(key)] = toObs(v, static_cast<const MapType&>(*type).value());
        return object;
    }
    case TypeKind::Struct: {
        bj::object object;
        // Fields the record lacks are left out of the object rather than sent empty.
        for (const StructField& field : static_cast<const StructType&>(*type).structDef()->fields())
            if (const Value* v = value.toRecord().find(field.id))
                object[toJsonText(field.id)] = toObs(*v, field.type);
        return object;
    }
    case TypeKind::Enum:
        return enumToObs(value, static_cast<const EnumType&>(*type).enumDef());
    case TypeKind::Wildcard:
        break;
    }
    // Wildcard, and anything unconverted, is sent as JSON null.
    return {};
}

bj::value ObsValues::enumToObs(const Value& value, const EnumPtr& def) const {
    if (def == json::jsonEnum()) return json::jsonToJsonData(value);
    const QString& variant = value.toEnum().variant;
    // The variant becomes its bit code: "Bottom Right" gives 10.
    if (def == types_.alignment) return alignmentCode(variant);
    if (def == types_.monitorType) return toJsonText(monitorTypeObs(variant));
    return toJsonText(variant);
}

} // namespace lattiscope
