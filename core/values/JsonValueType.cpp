/*
 * Defines the self-referring JSON enum once and converts between it, typed graph values and
 * Boost.JSON data. jsonFromValue walks a value by its type into JSON variants, and jsonFromPlain
 * does the same for parsed data. jsonToPlain unwraps JSON into lists, records or typed maps, and
 * jsonToJsonData gives Boost.JSON data for writing. Each variant but Null holds its content in the
 * record field "value", which variant writes and payload reads.
 */
#include "core/values/JsonValueType.h"

#include "core/graph/Wildcard.h"
#include "core/values/JsonText.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope::json {

namespace {

Value variant(const char* name, Value v) {
    Record data;
    data.set("value", std::move(v));
    return EnumValue{name, std::move(data)};
}

// Returns a static empty Value when the variant has no data, as Null does, or has no "value"
// field.
const Value& payload(const EnumValue& e) {
    static const Value nothing;
    const Value* v = e.data ? e.data->find("value") : nullptr;
    return v ? *v : nothing;
}

// A wildcard type is swapped for the type it resolved to, through expect with the same message
// jsonFromValue throws. Other types, and null, pass as given.
const TypePtr& resolved(const TypePtr& type) {
    if (type && type->kind() == TypeKind::Wildcard)
        return static_cast<const WildcardType&>(*type).resolved().expect(
            "Wildcard value not found!");
    return type;
}

} // namespace

const EnumPtr& jsonEnum() {
    // The enum is first made without variants so that a weak pointer to it exists. The real
    // definition captures that pointer, which lets List and Map hold JSON itself without the enum
    // keeping itself alive.
    static const EnumPtr def = [] {
        auto e =
            std::make_shared<Enum>("JSON", TypeSource::fromPackage("JSON"), Enum::VariantsFn{});
        std::weak_ptr<Enum> self = e;
        *e = Enum("JSON", TypeSource::fromPackage("JSON"), [self] {
            TypePtr me = enumOf(self.lock());
            return EnumBuilder()
                .variant("Null")
                .variant("Bool", {{"value", boolType()}})
                .variant("Number", {{"value", floatType()}})
                .variant("String", {{"value", stringType()}})
                .variant("List", {{"value", listOf(me)}})
                .variant("Map", {{"value", mapOf(me)}})
                .build();
        });
        return e;
    }();
    return def;
}

TypePtr jsonType() {
    return enumOf(jsonEnum());
}

Value null() {
    return EnumValue{"Null", std::nullopt};
}
Value boolean(bool v) {
    return variant("Bool", v);
}
Value number(double v) {
    return variant("Number", v);
}
Value string(const QString& v) {
    return variant("String", v);
}
Value list(std::vector<Value> items) {
    return variant("List", ListValue::create(std::move(items)));
}
Value map(MapRef entries) {
    return variant("Map", std::move(entries));
}

Value jsonFromValue(const TypePtr& typePtr, const Value& value) {
    const TypePtr& type = resolved(typePtr);
    // No type: the value becomes Null.
    if (!type) return jsonFromPlain(nullptr);
    switch (type->kind()) {
    case TypeKind::Int:
    case TypeKind::Float:
        // Ints go through toFloat too, as Number holds a double.
        return number(value.toFloat());
    case TypeKind::String:
        return string(value.toStringValue());
    case TypeKind::Bool:
        return boolean(value.toBool());
    case TypeKind::Option: {
        auto held = value.toOption();
        return held.isNone()
                   ? null()
                   : jsonFromValue(static_cast<const OptionType&>(*type).inner(), held.unwrap());
    }
    case TypeKind::List: {
        const TypePtr& item = static_cast<const ListType&>(*type).item();
        std::vector<Value> items;
        for (const auto& v : value.toList()->items())
            items.push_back(jsonFromValue(item, v));
        return list(std::move(items));
    }
    case TypeKind::Map: {
        const TypePtr& item = static_cast<const MapType&>(*type).value();
        auto out = MapValue::create();
        for (const auto& e : value.toMap()->entries())
            out->set(e.id, jsonFromValue(item, e.value));
        return map(out);
    }
    case TypeKind::Enum: {
        const auto& def = static_cast<const EnumType&>(*type).enumDef();
        // A value already of the JSON enum passes unchanged.
        if (def == jsonEnum()) return value;
        const EnumValue& e = value.toEnum();
        // Another enum becomes a Map {"variant": name, "data": fields}, with "data" only when
        // fields exist. Each field uses the type its variant declares, and an undeclared field
        // becomes Null.
        auto out = MapValue::create();
        out->set("variant", string(e.variant));
        if (e.data) {
            const EnumVariant* declared = def->findVariant(e.variant);
            auto data = MapValue::create();
            for (const auto& f : e.data->fields()) {
                TypePtr fieldType;
                if (declared && declared->data)
                    for (const auto& d : *declared->data)
                        if (d.id == f.id) fieldType = d.type;
                data->set(f.id, fieldType ? jsonFromValue(fieldType, f.value) : null());
            }
            out->set("data", map(data));
        }
        return map(out);
    }
    case TypeKind::Struct: {
        const auto& def = static_cast<const StructType&>(*type).structDef();
        auto out = MapValue::create();
        // Fields come from the record itself; a field the struct lacks becomes Null.
        for (const auto& f : value.toRecord().fields()) {
            const StructField* field = def->field(f.id);
            out->set(f.id, field ? jsonFromValue(field->type, f.value) : null());
        }
        return map(out);
    }
    case TypeKind::Wildcard:
        break;
    }
    // The Wildcard case, and any kind the switch does not list, ends here.
    throw Error("Wildcard value not found!");
}

Value jsonFromPlain(const boost::json::value& plain) {
    switch (plain.kind()) {
    case boost::json::kind::null:
        return null();
    case boost::json::kind::bool_:
        return boolean(plain.get_bool());
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
        // All three number kinds become a double, so 5 and 5.0 give the same Number.
        return number(plain.to_number<double>());
    case boost::json::kind::string:
        return string(fromJsonText(plain.get_string()));
    case boost::json::kind::array: {
        std::vector<Value> items;
        for (const auto& v : plain.get_array())
            items.push_back(jsonFromPlain(v));
        return list(std::move(items));
    }
    case boost::json::kind::object: {
        auto out = MapValue::create();
        for (const auto& [key, v] : plain.get_object())
            out->set(fromJsonText(key), jsonFromPlain(v));
        return map(out);
    }
    }
    return null();
}

Value jsonToPlain(const Value& json, const TypePtr& typePtr) {
    const EnumValue& e = json.toEnum();
    // Items are converted without a type, so maps inside a list always become records.
    if (e.variant == "List") {
        std::vector<Value> items;
        for (const auto& v : payload(e).toList()->items())
            items.push_back(jsonToPlain(v));
        return ListValue::create(std::move(items));
    }
    if (e.variant == "Map") {
        const TypePtr* type = &typePtr;
        // An unresolved wildcard leaves no type, so the map becomes a record.
        if (*type && (*type)->kind() == TypeKind::Wildcard) {
            const auto& r = static_cast<const WildcardType&>(**type).resolved();
            type = r.isSome() ? &r.unwrap() : nullptr;
        }
        const auto& entries = payload(e).toMap()->entries();
        // Only a Map type keeps a map, handing its value type to each entry. Otherwise entries
        // become record fields, so {"a": Number 1} gives a record with a = 1.0.
        if (type && *type && (*type)->kind() == TypeKind::Map) {
            const TypePtr& item = static_cast<const MapType&>(**type).value();
            auto out = MapValue::create();
            for (const auto& entry : entries)
                out->set(entry.id, jsonToPlain(entry.value, item));
            return out;
        }
        Record out;
        for (const auto& entry : entries)
            out.set(entry.id, jsonToPlain(entry.value));
        return out;
    }
    // Null gives an empty Value; Bool, Number and String give their content as it stands.
    if (e.variant == "Null") return Value();
    return payload(e);
}

boost::json::value jsonToJsonData(const Value& json) {
    const EnumValue& e = json.toEnum();
    const Value& v = payload(e);
    if (e.variant == "Bool") return v.toBool();
    if (e.variant == "Number") {
        double d = v.toFloat();
        // Whole numbers are written as integers, as JSON text shows them.
        if (d == double(int64_t(d)) && std::abs(d) < 9007199254740992.0) return int64_t(d);
        return d;
    }
    if (e.variant == "String") return toJsonText(v.toStringValue());
    if (e.variant == "List") {
        boost::json::array out;
        for (const auto& item : v.toList()->items())
            out.push_back(jsonToJsonData(item));
        return out;
    }
    if (e.variant == "Map") {
        boost::json::object out;
        for (const auto& entry : v.toMap()->entries())
            out[toJsonText(entry.id)] = jsonToJsonData(entry.value);
        return out;
    }
    // Null, and any variant not matched above, becomes JSON null.
    return nullptr;
}

} // namespace lattiscope::json
