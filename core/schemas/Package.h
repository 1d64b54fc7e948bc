#pragma once

#include "core/graph/Resource.h"
#include "core/schemas/NodeSchema.h"
#include "core/values/TypeDefinitions.h"

#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <vector>

namespace lattiscope {

class Core;

// A named library of node schemas with the types and resources its nodes use. Packages
// with state of their own (connections, accounts, settings) derive from it.
class Package {
public:
    explicit Package(QString name) : name_(std::move(name)) {}
    virtual ~Package() = default;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    const QString& name() const { return name_; }
    Core* core() const { return core_; }

    // Declares a schema of a kind; "exec" schemas get an unnamed exec input and output
    // before their own pins. A later schema of the same name replaces the earlier one.
    Package& createSchema(NodeSchema schema);
    // Declares a schema whose nodes run for each package event of the schema's event name.
    Package& createEventSchema(NodeSchema schema);
    const NodeSchema* schema(const QString& name) const;
    const std::vector<std::unique_ptr<NodeSchema>>& schemas() const { return schemas_; }
    // Marks the exec and flow schemas the rule picks by name as acting on the world (see
    // NodeSchema::actsOnWorld); each package says it once, after declaring them.
    Package& markActing(const std::function<bool(const QString& name)>& acts);
    static bool everyOne(const QString&) { return true; }

    // Hands an event to the core: every node bound to its name runs with the data.
    void emitEvent(const QString& name, Value data = {});

    StructPtr createStruct(QString name, const std::function<void(StructBuilder&)>& fields);
    EnumPtr createEnum(QString name, const std::function<void(EnumBuilder&)>& variants);
    void registerType(const StructPtr& def);
    void registerType(const EnumPtr& def);
    Option<StructPtr> findStruct(const QString& name) const;
    Option<EnumPtr> findEnum(const QString& name) const;
    const std::vector<StructPtr>& structs() const { return structs_; }
    const std::vector<EnumPtr>& enums() const { return enums_; }

    void registerResourceType(const std::shared_ptr<ResourceType>& type);
    const std::vector<std::shared_ptr<ResourceType>>& resources() const { return resources_; }

private:
    friend class Core;
    Package& addSchema(NodeSchema schema);

    QString name_;
    Core* core_ = nullptr;
    std::vector<std::unique_ptr<NodeSchema>> schemas_;
    std::vector<StructPtr> structs_;
    std::vector<EnumPtr> enums_;
    std::vector<std::shared_ptr<ResourceType>> resources_;
};

using PackageFactory = std::function<std::unique_ptr<Package>(Core&)>;

} // namespace lattiscope
