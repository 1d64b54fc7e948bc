/*
 * Moves values between the engine and JSON. Writing walks a value together with its type where one
 * is known, so list items, map values and enum data are written under their own types, and a
 * struct with a known type is written as its defined fields. Reading under a type uses a reader
 * that either throws on the first misfit or repairs it, by a plain conversion or by the type's
 * default, and logs each repair with its path. Untyped reading maps JSON kinds straight to values.
 * conformToType brings an existing value in line with a type and changes shared lists and maps in
 * place.
 */
#include "core/values/ValueJson.h"

#include "core/graph/Wildcard.h"
#include "core/services/Log.h"
#include "core/values/JsonText.h"
#include "core/values/NumberFormat.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cmath>

namespace lattiscope {

namespace {

// Gives the element type of a list, map or option type. Gives nullptr when the type is missing or
// of another kind, and then the elements are written untyped.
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

// A shared empty type for places where no element or field type is known. It is returned by
// reference, so it can stand in for the TypePtr references that the helpers return.
const TypePtr& noType() {
    static const TypePtr none;
    return none;
}

// Gives the declared data fields of the named variant. Gives nullptr when the type is not an enum,
// the variant is unknown or the variant carries no data.
const std::vector<EnumDataField>* variantData(const BaseType* type, const QString& variant) {
    if (!type || type->kind() != TypeKind::Enum) return nullptr;
    const auto* v = static_cast<const EnumType*>(type)->enumDef()->findVariant(variant);
    return v && v->data ? &*v->data : nullptr;
}

// Finds the field by a linear scan. A null list, or an id the list lacks, gets the empty type.
const TypePtr& dataFieldType(const std::vector<EnumDataField>* fields, const QString& id) {
    if (fields)
        for (const auto& f : *fields)
            if (f.id == id) return f.type;
    return noType();
}

// Writes every field the record holds, typed where the variant declares the field and untyped
// otherwise, so the data of unknown variants survives a write.
boost::json::object recordToJson(const Record& record,
                                 const std::vector<EnumDataField>* fieldTypes) {
    boost::json::object out;
    for (const auto& f : record.fields())
        out[toJsonText(f.id)] = valueToJson(f.value, dataFieldType(fieldTypes, f.id));
    return out;
}

} // namespace

// A None option and an Absent value both become null, and Some(x) is written as x itself, so an
// option leaves no wrapper in the JSON.
boost::json::value valueToJson(const Value& value, const TypePtr& typePtr) {
    const BaseType* type = concreteType(typePtr);
    // Text, numbers and booleans are written as they are, whatever the type says.
    switch (value.kind()) {
    case ValueKind::Absent:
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
        return valueToJson(held.unwrap(), inner ? *inner : noType());
    }
    // An enum becomes an object with "variant" set to its name. It gets "data" only when the value
    // carries a data record.
    case ValueKind::Enum: {
        const auto& e = value.toEnum();
        boost::json::object out;
        out["variant"] = toJsonText(e.variant);
        if (e.data) out["data"] = recordToJson(*e.data, variantData(type, e.variant));
        return out;
    }
    case ValueKind::Struct: {
        const auto& record = value.toRecord();
        // Without a struct type, the record is written field by field as it is. With one, only the
        // defined fields are written, in definition order: extra fields are dropped and a missing
        // field throws.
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

// Names the kind of a JSON value for messages by its position in boost::json::kind (null, bool,
// int64, uint64, double, string, array, object), so all three numeric kinds read as "number".
const char* jsonKindName(const boost::json::value& json) {
    static const char* kinds[] = {"null",   "bool", "number", "number",
                                  "number", "text", "list",   "object"};
    return kinds[int(json.kind())];
}

// For example, "" and "a" give "a", while "x" and "a" give "x.a".
QString memberAt(const QString& path, const QString& key) {
    return path.isEmpty() ? key : path + "." + key;
}

// The Int a number spells when it is whole (2.0, 0e94) and within Int's range.
std::optional<int64_t> wholeNumber(double number) {
    // The floor test rejects fractions and NaN. The bound rejects infinities and values near the
    // ends of Int's range, so the cast cannot overflow: 2.0 gives 2, while 2.5 and 1e19 give
    // nothing.
    if (std::floor(number) != number || std::fabs(number) >= 9.2e18) return std::nullopt;
    return int64_t(number);
}

// A stored value that does not fit its type, converted where the conversion is plain (a number
// or a boolean to its text, a text holding a number or a boolean back to it).
std::optional<Value> converted(const boost::json::value& json, const BaseType& type) {
    // Only the pairs below convert. Any other mismatch gets nullopt, and the caller then falls
    // back to the type's default.
    switch (type.kind()) {
    case TypeKind::String:
        if (json.is_int64()) return QString::number(json.get_int64());
        // Signed integers are printed exactly. Unsigned and floating numbers go through
        // formatNumber.
        if (json.is_number()) return QString::fromStdString(formatNumber(json.to_number<double>()));
        if (json.is_bool()) return QString(json.get_bool() ? "true" : "false");
        break;
    case TypeKind::Int:
    case TypeKind::Float:
        if (json.is_string()) {
            bool ok = false;
            // Text is trimmed before parsing. " 7 " under Int gives Int 7, "2.5" under Int gives
            // Float 2.5, and "3" under Float gives 3.0. Text that does not parse, or that parses
            // to a non-finite number, is not converted.
            double number = fromJsonText(json.get_string()).trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(number)) break;
            if (auto whole = wholeNumber(number); whole && type.kind() == TypeKind::Int)
                return *whole;
            return number;
        }
        break;
    case TypeKind::Bool:
        // Only the exact texts "true" and "false" convert. "True" or "1" stay a misfit.
        if (json == "true" || json == "false") return json == "true";
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Whether building the type's default ends: a struct that holds itself by value (directly or
// through the data of an enum's first variant) has no default. `open` holds the definitions
// being built.
bool defaultEnds(const BaseType* type, std::vector<const void*>& open) {
    // A definition is marked open while its field types are checked, so meeting it again below
    // means it holds itself. Popping it afterwards lets the same definition appear in sibling
    // fields without being taken for a cycle. Only structs and enums are followed, so struct Node
    // with a field of type Node fails, while a Node reached through a list or an option ends.
    auto within = [&](const void* def, const auto& fieldTypes) {
        if (std::find(open.begin(), open.end(), def) != open.end()) return false;
        open.push_back(def);
        bool ends = std::all_of(fieldTypes.begin(), fieldTypes.end(), [&](const auto& f) {
            return defaultEnds(concreteType(f.type), open);
        });
        open.pop_back();
        return ends;
    };
    if (type && type->kind() == TypeKind::Struct) {
        const auto& def = *static_cast<const StructType*>(type)->structDef();
        return within(&def, def.fields());
    }
    if (type && type->kind() == TypeKind::Enum) {
        const auto& def = *static_cast<const EnumType*>(type)->enumDef();
        const auto& variants = def.variants();
        // An enum's default is its first variant, so only that variant's data matters. A first
        // variant without data, or no variants at all, ends at once.
        if (variants.empty() || !variants.front().data) return true;
        return within(&def, *variants.front().data);
    }
    return true;
}

Value defaultOf(const BaseType& type) {
    std::vector<const void*> open;
    // The check runs before defaultValue is called, so a type that holds itself turns into an
    // Error that names the type.
    if (!defaultEnds(&type, open))
        throw Error(type.toString() + " holds itself and has no default value");
    return type.defaultValue();
}

// A struct field or enum datum the stored record lacks: its default, said in the log.
Value missingMember(const QString& at, const TypePtr& type) {
    // Logs under lcTypes. defaultOf throws when the member's type has no default.
    qCWarning(lcTypes).noquote() << at + ": missing; read as its default";
    return defaultOf(*type);
}

// Reads stored values by their type; what does not fit fails the read or is repaired.
class StoredValueReader {
public:
    // The misfit mode stays fixed for the reader's life, and each valueFromJson call builds a
    // fresh reader.
    explicit StoredValueReader(Misfit misfit) : misfit_(misfit) {}

    Value read(const boost::json::value& json, const TypePtr& typePtr, const QString& path) {
        const BaseType* type = concreteType(typePtr);
        // Throws in either mode, because no value can be read without a type.
        if (!type) throw Error("Cannot read a value of an unconnected wildcard");
        switch (type->kind()) {
        case TypeKind::List: {
            if (!json.is_array()) return mismatch(json, *type, path);
            const auto& item = static_cast<const ListType*>(type)->item();
            const auto& array = json.get_array();
            std::vector<Value> items;
            items.reserve(array.size());
            // Each item's path gets its index, such as "items[3]", so warnings point at the
            // element.
            for (size_t i = 0; i < array.size(); ++i)
                items.push_back(read(array[i], item, path + "[" + QString::number(i) + "]"));
            return ListValue::create(std::move(items));
        }
        case TypeKind::Map: {
            if (!json.is_object()) return mismatch(json, *type, path);
            const auto& valueType = static_cast<const MapType*>(type)->value();
            auto map = MapValue::create();
            // Keys keep their stored order. map->set replaces an earlier entry with the same key
            // in place.
            for (const auto& [key, v] : json.get_object()) {
                QString name = fromJsonText(key);
                map->set(name, read(v, valueType, memberAt(path, name)));
            }
            return map;
        }
        case TypeKind::Option:
            // A null always means None here, so under Option<Option<T>> a stored null is the outer
            // None. Anything else becomes Some of the value read under the inner type.
            if (json.is_null()) return Value(Option<Value>(None));
            return Value(Option<Value>::some(
                read(json, static_cast<const OptionType*>(type)->inner(), path)));
        case TypeKind::Enum:
            return enumValue(json, *static_cast<const EnumType*>(type), path);
        case TypeKind::Struct:
            return structValue(json, *static_cast<const StructType*>(type), path);
        default:
            return primitive(json, *type, path);
        }
    }

private:
    Value primitive(const boost::json::value& json, const BaseType& type, const QString& path) {
        switch (type.kind()) {
        case TypeKind::Int:
            if (json.is_int64()) return json.get_int64();
            if (json.is_uint64()) return int64_t(json.get_uint64());
            if (json.is_double()) {
                // A whole number written with a fraction or an exponent (2.0, 0e94) is the
                // Int it spells, so it reads back the same after it was written as "2".
                double number = json.get_double();
                if (auto whole = wholeNumber(number)) return *whole;
                // A fractional number under Int is kept as a Float rather than treated as a
                // misfit.
                return number;
            }
            break;
        case TypeKind::Float:
            if (json.is_number()) return json.to_number<double>();
            break;
        case TypeKind::String:
            if (json.is_string()) return fromJsonText(json.get_string());
            break;
        // Bool reaches this branch, as does any other kind that read does not route elsewhere.
        default:
            if (json.is_bool()) return json.get_bool();
            break;
        }
        return mismatch(json, type, path);
    }

    // An enum value keeps a variant its definition does not know, with its data as stored:
    // a file from a newer version of a package still reads and saves unchanged.
    Value enumValue(const boost::json::value& json, const EnumType& type, const QString& path) {
        const auto* object = json.if_object();
        const auto* variantName = object ? object->if_contains("variant") : nullptr;
        // A value that is not an object, or an object without a text "variant", is a mismatch of
        // the whole value. It is converted or defaulted like any other.
        if (!variantName || !variantName->is_string()) return mismatch(json, type, path);
        QString name = fromJsonText(variantName->get_string());
        QString dataPath = memberAt(path, "data");
        const auto* data = object->if_contains("data");
        // Malformed data throws in Fail mode. Under Repair it is logged and treated as absent, and
        // a known variant's fields then take their defaults below.
        if (data && !data->is_object()) {
            QString problem = dataPath + ": expected an object, found " + jsonKindName(*data);
            fail(problem);
            qCWarning(lcTypes).noquote() << problem + "; read as its default";
            data = nullptr;
        }
        EnumValue out{name, std::nullopt};
        const EnumVariant* variant = type.enumDef()->findVariant(name);
        if (data) {
            Record record;
            for (const auto& [key, member] : data->get_object()) {
                QString id = fromJsonText(key);
                // For an unknown variant, every stored field is kept untyped. For a known one,
                // only the fields the variant declares are read under their types and the rest are
                // dropped, leaving an empty record if the variant declares no data.
                if (!variant)
                    record.set(id, plainValueFromJson(member));
                else if (const TypePtr& fieldType =
                             dataFieldType(variant->data ? &*variant->data : nullptr, id))
                    record.set(id, read(member, fieldType, memberAt(dataPath, id)));
            }
            out.data = std::move(record);
        }
        // Missing data fields are filled with defaults only under Repair. In Fail mode, a known
        // variant's incomplete data is kept as read and raises no error.
        if (misfit_ == Misfit::Repair && variant && variant->data)
            out.data =
                withDefaults(std::move(out.data).value_or(Record()), *variant->data, dataPath);
        return out;
    }

    // Data fields missing from a stored enum value take their defaults.
    static Record withDefaults(Record record, const std::vector<EnumDataField>& fields,
                               const QString& path) {
        // Each missing field is logged at its own path, such as "shape.data.radius".
        for (const auto& f : fields) {
            if (!record.find(f.id)) record.set(f.id, missingMember(memberAt(path, f.id), f.type));
        }
        return record;
    }

    Value structValue(const boost::json::value& json, const StructType& type, const QString& path) {
        if (!json.is_object()) return mismatch(json, type, path);
        const auto& object = json.get_object();
        Record out;
        // Only defined fields are read, in definition order. Stored members that the definition
        // lacks are ignored.
        for (const auto& field : type.structDef()->fields()) {
            const auto* member = object.if_contains(toJsonText(field.id));
            if (member) {
                out.set(field.id, read(*member, field.type, memberAt(path, field.id)));
                continue;
            }
            // Throws in Fail mode. Under Repair the field takes its default and the read goes on.
            fail("Field '" + field.id + "' not found in data.");
            out.set(field.id, missingMember(memberAt(path, field.id), field.type));
        }
        return out;
    }

    // Under Repair, the message is logged at the path and the value is converted if a plain
    // conversion exists, and defaulted otherwise. A stored "12" under Int becomes Int 12, and a
    // list under Int becomes the Int type's default.
    Value mismatch(const boost::json::value& json, const BaseType& type, const QString& path) {
        QString problem = QStringLiteral("Expected a value of type %1, found %2")
                              .arg(type.toString(), jsonKindName(json));
        fail(problem);
        std::optional<Value> value = converted(json, type);
        qCWarning(lcTypes).noquote()
            << path + ": " + problem + (value ? "; converted" : "; read as its default");
        return value ? *value : defaultOf(type);
    }

    // Does nothing under Repair, so callers can report a problem and keep repairing.
    void fail(const QString& problem) const {
        if (misfit_ == Misfit::Fail) throw Error(problem);
    }

    Misfit misfit_;
};

} // namespace

Value valueFromJson(const boost::json::value& json, const TypePtr& type, Misfit misfit,
                    const QString& path) {
    return StoredValueReader(misfit).read(json, type, path);
}

} // namespace lattiscope

namespace lattiscope {

// Maps JSON without a type: null becomes Absent, numbers become Int or Float by their stored kind,
// arrays become new lists, and objects become new maps in stored order.
Value plainValueFromJson(const boost::json::value& json) {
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

// Returns whether the value changed. Structs are rebuilt. Lists and maps are changed in place
// through their shared handles, so every holder sees the change. Options are rewrapped, because a
// boxed option is shared and never changed. Enums and plain values are left alone.
bool conformToType(Value& value, const TypePtr& typePtr) {
    const BaseType* type = concreteType(typePtr);
    if (!type) return false;
    switch (value.kind()) {
    case ValueKind::Struct: {
        if (type->kind() != TypeKind::Struct) return false;
        const Record& old = value.toRecord();
        Record next;
        bool changed = false;
        for (const auto& field : static_cast<const StructType*>(type)->structDef()->fields()) {
            const Value* existing = old.find(field.id);
            // A missing field takes its type's default, which needs no conforming. A present field
            // is conformed recursively.
            Value v = existing ? *existing : field.type->defaultValue();
            changed |= !existing || conformToType(v, field.type);
            next.set(field.id, std::move(v));
        }
        // Every defined field is set once, so a size difference means the old record had fields
        // the definition lacks, and dropping them counts as a change. The same fields in another
        // order count as unchanged and keep the old order.
        changed |= next.fields().size() != old.fields().size();
        if (changed) value = std::move(next);
        return changed;
    }
    case ValueKind::List: {
        const TypePtr* item = innerOf(type, TypeKind::List);
        if (!item) return false;
        bool changed = false;
        const ListRef& list = value.toList();
        for (size_t i = 0; i < list->size(); ++i) {
            Value v = list->at(i);
            // Only changed items are written back, so a list that needs no change does not bump
            // its revision.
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
        // Loops over a copy of the entries, because map->set changes the vector being walked.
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
        if (!inner || held.isNone()) return false;
        Value v = held.unwrap();
        if (!conformToType(v, *inner)) return false;
        // A new box holds the conformed value, and the old box is left as it was.
        value = Value(Option<Value>::some(std::move(v)));
        return true;
    }
    default:
        return false;
    }
}

} // namespace lattiscope
