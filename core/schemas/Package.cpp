/*
 * Implements a package's registry of schemas, struct and enum types, and resource types, each
 * tagged with the package. createSchema and createEventSchema set the schema's kind and hand it to
 * addSchema, which replaces a schema of the same name in place. Types registered here take this
 * package as their source and displace any earlier type of the same name. markActing sets
 * actsOnWorld on exec and base schemas declared before it is called.
 */
#include "core/schemas/Package.h"

#include "core/engine/Core.h"
#include "core/graph/Node.h"

namespace lattiscope {

Package& Package::addSchema(NodeSchema schema) {
    // Set before the move, so a replacing schema also points at this package.
    schema.package = this;
    for (auto& existing : schemas_)
        if (existing->name == schema.name) {
            *existing = std::move(schema); // nodes keep pointing at the same schema object
            return *this;
        }
    schemas_.push_back(std::make_unique<NodeSchema>(std::move(schema)));
    return *this;
}

Package& Package::createSchema(NodeSchema schema) {
    // A schema with no kind becomes Exec. A Pure one must give runNow, so evaluating it never
    // waits.
    if (!schema.kind) schema.kind = SchemaKind::Exec;
    if (*schema.kind == SchemaKind::Pure && !schema.runNow)
        throw Error("Pure schema " + schema.name + " must run without waiting");
    if (*schema.kind == SchemaKind::Exec) {
        auto own = std::move(schema.createIO);
        // The schema's own createIO runs after the two exec pins, so they always come first.
        // Without it, the node gets only those pins and an empty custom part.
        schema.createIO = [own = std::move(own)](IOContext& ctx) -> std::any {
            // Every exec node builds these: one shared text, not a conversion per pin.
            static const QString exec = QStringLiteral("exec");
            ctx.io().execInput(exec);
            ctx.io().execOutput(exec);
            return own ? own(ctx) : std::any();
        };
    }
    return addSchema(std::move(schema));
}

Package& Package::createEventSchema(NodeSchema schema) {
    // An absent kind marks a schema bound to an event by name; isEventNode treats it as an event
    // schema.
    schema.kind.reset();
    return addSchema(std::move(schema));
}

const NodeSchema* Package::schema(const QString& name) const {
    for (const auto& s : schemas_)
        if (s->name == name) return s.get();
    return nullptr;
}

void Package::emitEvent(const QString& name, Value data) {
    // While core_ is null, the event is dropped.
    if (core_) core_->emitEvent(*this, name, std::move(data));
}

StructPtr Package::createStruct(QString name, const std::function<void(StructBuilder&)>& fields) {
    StructBuilder builder;
    fields(builder);
    auto def =
        std::make_shared<Struct>(std::move(name), TypeSource::fromPackage(name_), builder.build());
    registerType(def);
    return def;
}

EnumPtr Package::createEnum(QString name, const std::function<void(EnumBuilder&)>& variants) {
    EnumBuilder builder;
    variants(builder);
    auto def =
        std::make_shared<Enum>(std::move(name), TypeSource::fromPackage(name_), builder.build());
    registerType(def);
    return def;
}

void Package::registerType(const StructPtr& def) {
    def->setSource(TypeSource::fromPackage(name_));
    // Any earlier struct of the same name is removed, so the last registration is the one
    // findStruct returns.
    std::erase_if(structs_, [&](const StructPtr& s) { return s->name() == def->name(); });
    structs_.push_back(def);
}

void Package::registerType(const EnumPtr& def) {
    def->setSource(TypeSource::fromPackage(name_));
    std::erase_if(enums_, [&](const EnumPtr& e) { return e->name() == def->name(); });
    enums_.push_back(def);
}

Option<StructPtr> Package::findStruct(const QString& name) const {
    for (const auto& s : structs_)
        if (s->name() == name) return Some(s);
    return None;
}

Option<EnumPtr> Package::findEnum(const QString& name) const {
    for (const auto& e : enums_)
        if (e->name() == name) return Some(e);
    return None;
}

void Package::registerResourceType(const std::shared_ptr<ResourceType>& type) {
    type->package = name_;
    resources_.push_back(type);
}

Package& Package::markActing(const std::function<bool(const QString& name)>& acts) {
    for (const auto& schema : schemas_)
        if (schema->kind == SchemaKind::Exec || schema->kind == SchemaKind::Base)
            schema->actsOnWorld = acts(schema->name);
    return *this;
}

} // namespace lattiscope
