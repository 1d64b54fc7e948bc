#pragma once

#include "core/values/Value.h"

#include <QString>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lattiscope {

class BaseType;
using TypePtr = std::shared_ptr<BaseType>;

// Where a struct or enum definition came from; its stored form names it.
struct TypeSource {
    enum class Origin { Package, Custom };
    Origin origin = Origin::Package;
    QString package;      // Package: the package's name
    int64_t customId = 0; // Custom: the project's custom struct id

    static TypeSource fromPackage(QString name) { return {Origin::Package, std::move(name), 0}; }
    static TypeSource custom(int64_t id) { return {Origin::Custom, {}, id}; }
    boost::json::object serialize(const QString& name) const;
};

struct StructField {
    QString id;
    QString name;
    TypePtr type;
};

// Collects fields in declaration order; the id is the key the field is listed under.
class StructBuilder {
public:
    StructBuilder& field(QString id, QString name, TypePtr type) {
        fields_.push_back({std::move(id), std::move(name), std::move(type)});
        return *this;
    }
    std::vector<StructField> build() { return std::move(fields_); }

private:
    std::vector<StructField> fields_;
};

class Struct;
using StructPtr = std::shared_ptr<Struct>;

// A struct definition. Fields may be given lazily so a definition can refer to types
// declared after it, or to itself; the function runs on first access.
class Struct {
public:
    using FieldsFn = std::function<std::vector<StructField>()>;

    Struct(QString name, TypeSource source, std::vector<StructField> fields);
    Struct(QString name, TypeSource source, FieldsFn lazyFields);
    virtual ~Struct() = default;

    const QString& name() const { return name_; }
    void setName(QString name) { name_ = std::move(name); }
    const TypeSource& source() const { return source_; }
    void setSource(TypeSource source) { source_ = std::move(source); }
    virtual const std::vector<StructField>& fields() const;
    const StructField* field(const QString& id) const;

    // The constructor of struct values: the record as given.
    Record create(Record values) const { return values; }
    Record defaultValue() const;

protected:
    QString name_;
    TypeSource source_;
    mutable std::vector<StructField> fields_;
    mutable FieldsFn lazy_;
};

struct EnumDataField {
    QString id;
    TypePtr type;
};

struct EnumVariant {
    QString name;
    std::optional<std::vector<EnumDataField>> data; // nothing for variants without data
};

class EnumBuilder {
public:
    EnumBuilder& variant(QString name) {
        variants_.push_back({std::move(name), std::nullopt});
        return *this;
    }
    EnumBuilder& variant(QString name, std::vector<EnumDataField> data) {
        variants_.push_back({std::move(name), std::move(data)});
        return *this;
    }
    std::vector<EnumVariant> build() { return std::move(variants_); }

private:
    std::vector<EnumVariant> variants_;
};

class Enum;
using EnumPtr = std::shared_ptr<Enum>;

class Enum {
public:
    using VariantsFn = std::function<std::vector<EnumVariant>()>;

    Enum(QString name, TypeSource source, std::vector<EnumVariant> variants);
    Enum(QString name, TypeSource source, VariantsFn lazyVariants);

    const QString& name() const { return name_; }
    const TypeSource& source() const { return source_; }
    void setSource(TypeSource source) { source_ = std::move(source); }
    const std::vector<EnumVariant>& variants() const;
    const EnumVariant* findVariant(const QString& name) const;

    // Builds a value of the named variant, with or without data.
    EnumValue variant(const QString& name) const { return {name, std::nullopt}; }
    EnumValue variant(const QString& name, Record data) const { return {name, std::move(data)}; }
    // The default of the first variant.
    EnumValue defaultValue() const;
    static EnumValue variantDefault(const EnumVariant& variant);

private:
    QString name_;
    TypeSource source_;
    mutable std::vector<EnumVariant> variants_;
    mutable VariantsFn lazy_;
};

} // namespace lattiscope
