/*
 * Implements struct and enum definitions, whose field or variant lists are either given up front
 * or produced by a function on first access, after which the function is dropped and the stored
 * list reused. Lookups scan the list in order by id or name, and default values are built from
 * each field type's own default.
 */
#include "core/values/TypeDefinitions.h"

#include "core/values/Type.h"

namespace lattiscope {

// For example a custom source with id 7 and name "Point" gives
// {"variant":"custom","id":7,"name":"Point"}.
boost::json::object TypeSource::serialize(const QString& name) const {
    boost::json::object out;
    if (origin == Origin::Package) {
        out["variant"] = "package";
        out["package"] = package.toStdString();
    } else {
        out["variant"] = "custom";
        out["id"] = customId;
    }
    out["name"] = name.toStdString();
    return out;
}

Struct::Struct(QString name, TypeSource source, std::vector<StructField> fields)
    : name_(std::move(name)), source_(std::move(source)), fields_(std::move(fields)) {}

Struct::Struct(QString name, TypeSource source, FieldsFn lazyFields)
    : name_(std::move(name)), source_(std::move(source)), lazy_(std::move(lazyFields)) {}

const std::vector<StructField>& Struct::fields() const {
    // std::exchange empties lazy_ before the function runs, so a call to fields() made from inside
    // it returns the still-empty list instead of running the function again.
    if (lazy_) fields_ = std::exchange(lazy_, nullptr)();
    return fields_;
}

const StructField* Struct::field(const QString& id) const {
    for (const auto& f : fields())
        if (f.id == id) return &f;
    return nullptr;
}

Record Struct::defaultValue() const {
    Record out;
    for (const auto& f : fields())
        out.set(f.id, f.type->defaultValue());
    return out;
}

Enum::Enum(QString name, TypeSource source, std::vector<EnumVariant> variants)
    : name_(std::move(name)), source_(std::move(source)), variants_(std::move(variants)) {}

Enum::Enum(QString name, TypeSource source, VariantsFn lazyVariants)
    : name_(std::move(name)), source_(std::move(source)), lazy_(std::move(lazyVariants)) {}

const std::vector<EnumVariant>& Enum::variants() const {
    if (lazy_) variants_ = std::exchange(lazy_, nullptr)();
    return variants_;
}

const EnumVariant* Enum::findVariant(const QString& name) const {
    for (const auto& v : variants())
        if (v.name == name) return &v;
    return nullptr;
}

// A variant with a data list, even an empty one, gets a Record of defaults; only a variant without
// data gets no Record.
EnumValue Enum::variantDefault(const EnumVariant& variant) {
    if (!variant.data) return {variant.name, std::nullopt};
    Record data;
    for (const auto& f : *variant.data)
        data.set(f.id, f.type->defaultValue());
    return {variant.name, std::move(data)};
}

EnumValue Enum::defaultValue() const {
    const auto& all = variants();
    if (all.empty()) throw Error(QStringLiteral("Enum %1 has no variants").arg(name_));
    return variantDefault(all.front());
}

} // namespace lattiscope
