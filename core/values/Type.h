/*
 * Declares the type hierarchy: BaseType holds a TypeKind fixed at construction and virtual methods
 * for display text, default value, structural equality, the wildcard check and the stored JSON
 * form. Each subclass wraps the type or definition it was built from. Types cannot be copied and
 * are passed as TypePtr, built through the primitive getters or the listOf, mapOf, optionOf,
 * structOf and enumOf helpers. DefinitionLookup gives deserializeType the callbacks that find
 * struct and enum definitions.
 */
#pragma once

#include "core/values/TypeDefinitions.h"
#include "core/values/Value.h"

#include <QString>
#include <boost/json/value.hpp>
#include <memory>

namespace lattiscope {

// isPrimitive tests kind_ <= Bool, so the four primitive kinds must stay first in this order.
enum class TypeKind { Int, Float, String, Bool, List, Map, Option, Struct, Enum, Wildcard };

// A type object. Primitive types are shared singletons; all others are built per use and
// have identity (a pin's type, the links of its connections).
class BaseType : public std::enable_shared_from_this<BaseType> {
public:
    explicit BaseType(TypeKind kind) : kind_(kind) {}
    virtual ~BaseType() = default;
    // Copying is deleted so a type object keeps its identity and is only shared by pointer.
    BaseType(const BaseType&) = delete;
    BaseType& operator=(const BaseType&) = delete;

    TypeKind kind() const { return kind_; }
    bool isPrimitive() const { return kind_ <= TypeKind::Bool; }

    // "primitive", "list", "map", "struct", "enum" or "wildcard"; an option reports its
    // inner type's variant.
    virtual QString variant() const = 0;
    virtual QString toString() const = 0;
    virtual Value defaultValue() const = 0;
    virtual bool eq(const BaseType& other) const = 0;
    // Containers and options forward to their element; primitives, structs and enums keep false,
    // so a struct's field types are not searched.
    virtual bool hasUnconnectedWildcard() const { return false; }
    virtual boost::json::value serialize() const = 0;

private:
    TypeKind kind_;
};

class PrimitiveType : public BaseType {
public:
    using BaseType::BaseType;
    QString variant() const override { return "primitive"; }
    // "int", "float", "string" or "bool".
    QString primitiveVariant() const;
    QString toString() const override;
    Value defaultValue() const override;
    // Primitives compare by kind only, which agrees with their being singletons.
    bool eq(const BaseType& other) const override { return other.kind() == kind(); }
    boost::json::value serialize() const override;
};

TypePtr intType();
TypePtr floatType();
TypePtr stringType();
TypePtr boolType();

class ListType : public BaseType {
public:
    explicit ListType(TypePtr item) : BaseType(TypeKind::List), item_(std::move(item)) {}
    const TypePtr& item() const { return item_; }
    QString variant() const override { return "list"; }
    QString toString() const override { return "List<" + item_->toString() + ">"; }
    Value defaultValue() const override { return ListValue::create(); }
    bool eq(const BaseType& other) const override;
    bool hasUnconnectedWildcard() const override { return item_->hasUnconnectedWildcard(); }
    boost::json::value serialize() const override;

private:
    TypePtr item_;
};

class MapType : public BaseType {
public:
    explicit MapType(TypePtr value) : BaseType(TypeKind::Map), value_(std::move(value)) {}
    const TypePtr& value() const { return value_; }
    QString variant() const override { return "map"; }
    QString toString() const override { return "Map<" + value_->toString() + ">"; }
    Value defaultValue() const override { return MapValue::create(); }
    bool eq(const BaseType& other) const override;
    bool hasUnconnectedWildcard() const override { return value_->hasUnconnectedWildcard(); }
    boost::json::value serialize() const override;

private:
    TypePtr value_;
};

class OptionType : public BaseType {
public:
    explicit OptionType(TypePtr inner) : BaseType(TypeKind::Option), inner_(std::move(inner)) {}
    const TypePtr& inner() const { return inner_; }
    // Strips any number of nested options.
    TypePtr getInner() const;
    // Nested options recurse, so Option<Option<List<Int>>> reports "list".
    QString variant() const override { return inner_->variant(); }
    QString toString() const override { return "Option<" + inner_->toString() + ">"; }
    // Every option defaults to None whatever its inner type, so Option<Int> does not default to 0.
    Value defaultValue() const override { return Value(Option<Value>(None)); }
    bool eq(const BaseType& other) const override;
    bool hasUnconnectedWildcard() const override { return inner_->hasUnconnectedWildcard(); }
    boost::json::value serialize() const override;

private:
    TypePtr inner_;
};

class StructType : public BaseType {
public:
    explicit StructType(StructPtr def) : BaseType(TypeKind::Struct), struct_(std::move(def)) {}
    const StructPtr& structDef() const { return struct_; }
    QString variant() const override { return "struct"; }
    QString toString() const override { return "Struct(" + struct_->name() + ")"; }
    // Delegates to the definition, which builds a Record of each field's default.
    Value defaultValue() const override { return struct_->defaultValue(); }
    bool eq(const BaseType& other) const override;
    boost::json::value serialize() const override;

private:
    StructPtr struct_;
};

class EnumType : public BaseType {
public:
    explicit EnumType(EnumPtr def) : BaseType(TypeKind::Enum), enum_(std::move(def)) {}
    const EnumPtr& enumDef() const { return enum_; }
    QString variant() const override { return "enum"; }
    QString toString() const override { return "Enum(" + enum_->name() + ")"; }
    // The first variant's default; the definition throws if it has no variants.
    Value defaultValue() const override { return enum_->defaultValue(); }
    bool eq(const BaseType& other) const override;
    boost::json::value serialize() const override;

private:
    EnumPtr enum_;
};

// Each helper makes a new object, so two listOf(intType()) calls give distinct pointers that are
// still eq.
inline TypePtr listOf(TypePtr item) {
    return std::make_shared<ListType>(std::move(item));
}
inline TypePtr mapOf(TypePtr value) {
    return std::make_shared<MapType>(std::move(value));
}
inline TypePtr optionOf(TypePtr inner) {
    return std::make_shared<OptionType>(std::move(inner));
}
inline TypePtr structOf(StructPtr def) {
    return std::make_shared<StructType>(std::move(def));
}
inline TypePtr enumOf(EnumPtr def) {
    return std::make_shared<EnumType>(std::move(def));
}

// Whether a data output of type `a` may feed a data input of type `b` (symmetric).
bool typesCompatible(const TypePtr& a, const TypePtr& b);

// Finds struct and enum definitions by their stored reference (the source plus "name").
struct DefinitionLookup {
    // Either function may be left empty; deserializeType then treats that kind of reference as not
    // found.
    std::function<Option<StructPtr>(const boost::json::object&)> findStruct;
    std::function<Option<EnumPtr>(const boost::json::object&)> findEnum;
};

TypePtr deserializeType(const boost::json::value& stored, const DefinitionLookup& lookup);

} // namespace lattiscope
