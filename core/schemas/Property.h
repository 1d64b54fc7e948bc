#pragma once

#include "core/values/Type.h"
#include "core/values/Value.h"

#include <QString>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace lattiscope {

class Node;
class ResourceType;

// One choice of a source property. The id keeps its own type (variable and event ids are
// numbers), so choosing it stores a number and a file holding the number matches it.
struct SourceOption {
    Value id;
    QString display;

    // Whether a stored choice names this option: the same id, or a text spelling the same
    // whole number (the form older files hold numeric ids in).
    bool matches(const Value& stored) const;
};

// The stored choice of a resource property that means "the entry's default item".
struct UseDefault {
    bool operator==(const UseDefault&) const = default;
};

// What a node stores for one property: a value, a source option id, a resource item id
// (as an Int value) or UseDefault.
using PropertyValue = std::variant<Value, UseDefault>;

// A property a schema declares: a typed value, a choice among options computed from the
// node, or a choice of resource item.
struct PropertyDecl {
    enum class Kind { Value, Source, Resource };

    Kind kind = Kind::Value;
    QString id;
    QString name;
    TypePtr type;                                                 // value
    std::optional<Value> defaultValue;                            // value
    std::function<std::vector<SourceOption>(const Node&)> source; // source
    std::shared_ptr<const ResourceType> resource;                 // resource

    static PropertyDecl value(QString id, QString name, TypePtr type,
                              std::optional<Value> defaultValue = std::nullopt) {
        PropertyDecl d;
        d.kind = Kind::Value;
        d.id = std::move(id);
        d.name = std::move(name);
        d.type = std::move(type);
        d.defaultValue = std::move(defaultValue);
        return d;
    }
    static PropertyDecl sourceChoice(QString id, QString name,
                                     std::function<std::vector<SourceOption>(const Node&)> fn) {
        PropertyDecl d;
        d.kind = Kind::Source;
        d.id = std::move(id);
        d.name = std::move(name);
        d.source = std::move(fn);
        return d;
    }
    static PropertyDecl resourceChoice(QString id, QString name,
                                       std::shared_ptr<const ResourceType> type) {
        PropertyDecl d;
        d.kind = Kind::Resource;
        d.id = std::move(id);
        d.name = std::move(name);
        d.resource = std::move(type);
        return d;
    }
};

// A node's stored property values, in the order they were first set.
class PropertyValues {
public:
    const PropertyValue* find(const QString& id) const {
        for (const auto& [key, value] : values_)
            if (key == id) return &value;
        return nullptr;
    }
    void set(const QString& id, PropertyValue value) {
        for (auto& [key, existing] : values_)
            if (key == id) {
                existing = std::move(value);
                return;
            }
        values_.emplace_back(id, std::move(value));
    }
    const std::vector<std::pair<QString, PropertyValue>>& entries() const { return values_; }

private:
    std::vector<std::pair<QString, PropertyValue>> values_;
};

} // namespace lattiscope
