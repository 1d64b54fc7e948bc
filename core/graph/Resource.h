#pragma once

#include "core/engine/Signal.h"
#include "core/values/Type.h"
#include "core/values/Value.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace lattiscope {

// One current choice a package offers for a resource (a connected account, an instance).
struct ResourceSource {
    QString id;
    QString display;
    Value value; // what nodes receive
};

// A kind of resource a package declares: either backed by the package's current sources,
// or holding a value of a type.
class ResourceType {
public:
    using SourcesFn = std::function<std::vector<ResourceSource>()>;

    static std::shared_ptr<ResourceType> fromSources(QString name, SourcesFn sources) {
        auto t = std::make_shared<ResourceType>();
        t->name = std::move(name);
        t->sources = std::move(sources);
        return t;
    }
    static std::shared_ptr<ResourceType> ofType(QString name, TypePtr type) {
        auto t = std::make_shared<ResourceType>();
        t->name = std::move(name);
        t->type = std::move(type);
        return t;
    }

    QString name;
    QString package; // set when the package registers it
    SourcesFn sources;
    TypePtr type;
    // A source id as a project file names it, to the id the package offers now (an older file
    // may name a source by something it no longer stores, such as a secret); none drops the
    // choice. Applied as the project is read, so every later save writes the new id.
    std::function<std::optional<QString>(const QString&)> readSourceId;

    // What the package offers changed (an instance connected, an account came or went): the
    // core's current project rebuilds what reads this type.
    void announceChanged() const { changed_.emit(); }
    Signal<>& changed() { return changed_; }

private:
    Signal<> changed_;
};

struct ResourceItem {
    int64_t id = 0;
    QString name;
    std::optional<QString> sourceId; // source-backed types
    Value value;                     // value types
    bool operator==(const ResourceItem&) const = default;
};

struct ResourceEntry {
    std::vector<ResourceItem> items;
    std::optional<int64_t> defaultId;
    bool operator==(const ResourceEntry&) const = default;
};

} // namespace lattiscope
