#pragma once

#include "core/Property.h"

#include <any>
#include <functional>
#include <optional>
#include <vector>

namespace lattiscope {

class IOContext;
class Package;

enum class SchemaKind { Exec, Pure, Base, Event };

// One node kind a package declares.
class NodeSchema {
public:
    QString name;
    // Absent for schemas bound to a package event by name.
    std::optional<SchemaKind> kind;
    std::vector<PropertyDecl> properties;
    // Builds the node's pins; its result (the custom part) is handed to the node's runs.
    std::function<std::any(IOContext&)> createIO;
    const Package* package = nullptr;

    const PropertyDecl* property(const QString& id) const {
        for (const auto& p : properties)
            if (p.id == id) return &p;
        return nullptr;
    }
};

} // namespace lattiscope
