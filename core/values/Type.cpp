/*
 * Implements the type objects: primitive types are cached singletons, container types compare and
 * serialise by recursing into their element type, and struct and enum types compare by the
 * identity of their definition pointer. A primitive serialises to a bare string and every other
 * type to an object with "variant" plus one member; deserializeType reverses this, finding struct
 * and enum definitions through a caller-supplied DefinitionLookup. typesCompatible decides whether
 * two type trees may be connected, resolving wildcards first and letting an unresolved one match
 * anything.
 */
#include "core/values/Type.h"

#include "core/graph/Wildcard.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace lattiscope {

namespace {
// One function-local static per kind, so intType() returns the same shared pointer on every call;
// C++ initialises such statics once even with concurrent callers.
template <TypeKind K> TypePtr primitive() {
    static const TypePtr instance = std::make_shared<PrimitiveType>(K);
    return instance;
}

// For example variantObject("list", "item", "int") gives {"variant":"list","item":"int"}.
boost::json::value variantObject(const char* variant, const char* member,
                                 boost::json::value inner) {
    boost::json::object out;
    out["variant"] = variant;
    out[member] = std::move(inner);
    return out;
}
} // namespace

TypePtr intType() {
    return primitive<TypeKind::Int>();
}
TypePtr floatType() {
    return primitive<TypeKind::Float>();
}
TypePtr stringType() {
    return primitive<TypeKind::String>();
}
TypePtr boolType() {
    return primitive<TypeKind::Bool>();
}

// Any kind other than Int, Float or String falls to the default and reports "bool".
QString PrimitiveType::primitiveVariant() const {
    switch (kind()) {
    case TypeKind::Int:
        return "int";
    case TypeKind::Float:
        return "float";
    case TypeKind::String:
        return "string";
    default:
        return "bool";
    }
}

QString PrimitiveType::toString() const {
    switch (kind()) {
    case TypeKind::Int:
        return "Int";
    case TypeKind::Float:
        return "Float";
    case TypeKind::String:
        return "String";
    default:
        return "Bool";
    }
}

Value PrimitiveType::defaultValue() const {
    switch (kind()) {
    case TypeKind::Int:
        // The cast keeps the Int default an int64_t inside Value rather than letting 0 become
        // another alternative.
        return int64_t(0);
    case TypeKind::Float:
        return 0.0;
    case TypeKind::String:
        return QString();
    default:
        return false;
    }
}

// A bare string such as "float", matching the string branch of deserializeType.
boost::json::value PrimitiveType::serialize() const {
    return boost::json::string(primitiveVariant().toStdString());
}

bool ListType::eq(const BaseType& other) const {
    // The kind is compared before the static_cast, which relies on every List-kind type being a
    // ListType; item types are compared recursively, so two List<Int> built separately are eq.
    return other.kind() == TypeKind::List && item_->eq(*static_cast<const ListType&>(other).item_);
}

boost::json::value ListType::serialize() const {
    return variantObject("list", "item", item_->serialize());
}

bool MapType::eq(const BaseType& other) const {
    return other.kind() == TypeKind::Map && value_->eq(*static_cast<const MapType&>(other).value_);
}

boost::json::value MapType::serialize() const {
    return variantObject("map", "value", value_->serialize());
}

// inner() strips one level; here Option<Option<Int>> loops twice and returns Int.
TypePtr OptionType::getInner() const {
    TypePtr t = inner_;
    while (t->kind() == TypeKind::Option)
        t = static_cast<const OptionType&>(*t).inner_;
    return t;
}

// Compares one level at a time, so Option<Option<Int>> is not eq to Option<Int>.
bool OptionType::eq(const BaseType& other) const {
    return other.kind() == TypeKind::Option &&
           inner_->eq(*static_cast<const OptionType&>(other).inner_);
}

boost::json::value OptionType::serialize() const {
    return variantObject("option", "inner", inner_->serialize());
}

bool StructType::eq(const BaseType& other) const {
    // Compares definition pointers, so two definitions with the same name and fields are still
    // different types.
    return other.kind() == TypeKind::Struct &&
           static_cast<const StructType&>(other).struct_ == struct_;
}

boost::json::value StructType::serialize() const {
    // The nested reference is the definition's TypeSource object, including its name, which is
    // what DefinitionLookup receives when reading it back.
    return variantObject("struct", "struct", struct_->source().serialize(struct_->name()));
}

bool EnumType::eq(const BaseType& other) const {
    return other.kind() == TypeKind::Enum && static_cast<const EnumType&>(other).enum_ == enum_;
}

boost::json::value EnumType::serialize() const {
    return variantObject("enum", "enum", enum_->source().serialize(enum_->name()));
}

namespace {
// Returns a reference into the wildcard's resolved Option, so the result is only valid while t's
// object lives.
const TypePtr& resolvedOrSelf(const TypePtr& t) {
    if (t->kind() == TypeKind::Wildcard) {
        const auto& resolved = static_cast<const WildcardType&>(*t).resolved();
        if (resolved.isSome()) return resolved.unwrap();
    }
    return t;
}
} // namespace

// For example List<Int> against List<unresolved wildcard> recurses into the items and returns
// true; List<Int> against Map<Int>, or Int against Float, returns false on the kind comparison.
bool typesCompatible(const TypePtr& typeA, const TypePtr& typeB) {
    const TypePtr& a = resolvedOrSelf(typeA);
    const TypePtr& b = resolvedOrSelf(typeB);
    // Checked before comparing kinds, so an unresolved wildcard matches containers, structs and
    // enums as well as primitives.
    if (a->kind() == TypeKind::Wildcard || b->kind() == TypeKind::Wildcard) return true;
    if (a->kind() != b->kind()) return false;
    switch (a->kind()) {
    case TypeKind::List:
        return typesCompatible(static_cast<const ListType&>(*a).item(),
                               static_cast<const ListType&>(*b).item());
    case TypeKind::Map:
        return typesCompatible(static_cast<const MapType&>(*a).value(),
                               static_cast<const MapType&>(*b).value());
    case TypeKind::Option:
        return typesCompatible(static_cast<const OptionType&>(*a).inner(),
                               static_cast<const OptionType&>(*b).inner());
    case TypeKind::Struct:
    // Structs and enums have no element type to recurse into, so they fall back to definition
    // identity.
    case TypeKind::Enum:
        return a->eq(*b);
    default:
        return true; // the same primitive
    }
}

// Strings other than the four primitive names, and objects whose "variant" is missing or unknown,
// fall through to the final throw, which quotes the stored JSON.
TypePtr deserializeType(const boost::json::value& stored, const DefinitionLookup& lookup) {
    if (const auto* name = stored.if_string()) {
        if (*name == "int") return intType();
        if (*name == "float") return floatType();
        if (*name == "string") return stringType();
        if (*name == "bool") return boolType();
    } else if (const auto* obj = stored.if_object()) {
        const auto* variant = obj->if_contains("variant");
        // Throws instead of returning null, so each branch can use the member directly.
        auto member = [&](const char* key) -> const boost::json::value& {
            if (const auto* v = obj->if_contains(key)) return *v;
            throw Error(QStringLiteral("Type is missing \"%1\"").arg(key));
        };
        auto reference = [&](const char* key) -> const boost::json::object& {
            if (const auto* o = member(key).if_object()) return *o;
            throw Error(QStringLiteral("Type member \"%1\" must be an object").arg(key));
        };
        if (variant && *variant == "list") return listOf(deserializeType(member("item"), lookup));
        if (variant && *variant == "map") return mapOf(deserializeType(member("value"), lookup));
        if (variant && *variant == "option")
            return optionOf(deserializeType(member("inner"), lookup));
        if (variant && *variant == "struct") {
            // An empty findStruct gives None, so expect throws "Struct not found!" just as for an
            // unknown reference.
            auto found = lookup.findStruct ? lookup.findStruct(reference("struct")) : None;
            return structOf(found.expect("Struct not found!"));
        }
        if (variant && *variant == "enum") {
            auto found = lookup.findEnum ? lookup.findEnum(reference("enum")) : None;
            return enumOf(found.expect("Enum not found!"));
        }
    }
    throw Error(QStringLiteral("Unknown type: %1")
                    .arg(QString::fromStdString(boost::json::serialize(stored))));
}

} // namespace lattiscope
