#pragma once

#include "core/values/Type.h"

#include <functional>
#include <memory>
#include <vector>

namespace lattiscope {

class WildcardType;
struct TypeLink;

// A type variable owned by one node's IO. Every WildcardType built over it resolves together,
// to the first suitable type linked to any of them.
class Wildcard : public std::enable_shared_from_this<Wildcard> {
public:
    using Observer = std::function<void(const Option<TypePtr>& previous)>;

    static std::shared_ptr<Wildcard> create(QString id = {});
    ~Wildcard();

    const QString& id() const { return id_; }
    const Option<TypePtr>& resolved() const { return resolved_; }
    // `observer` is called after each change of the resolution, with the one before it;
    // `beforeChange` just before it.
    void setObserver(Observer observer, std::function<void()> beforeChange = {}) {
        observer_ = std::move(observer);
        beforeChange_ = std::move(beforeChange);
    }
    // Drops every link of every type built over this wildcard.
    void dispose();

private:
    friend class WildcardType;
    friend void linkTypes(const TypePtr&, const TypePtr&);
    friend void unlinkTypes(const TypePtr&, const TypePtr&);

    explicit Wildcard(QString id) : id_(std::move(id)) {}
    void recompute();

    QString id_;
    std::vector<WildcardType*> types_; // in creation order
    Option<TypePtr> resolved_;
    Observer observer_;
    std::function<void()> beforeChange_;
};

using WildcardPtr = std::shared_ptr<Wildcard>;

class WildcardType : public BaseType {
public:
    explicit WildcardType(WildcardPtr wildcard);
    ~WildcardType() override;

    const WildcardPtr& wildcard() const { return wildcard_; }
    const Option<TypePtr>& resolved() const { return wildcard_->resolved(); }
    const std::vector<TypePtr>& directSources() const { return sources_; }

    QString variant() const override;
    QString toString() const override;
    Value defaultValue() const override;
    bool eq(const BaseType& other) const override;
    bool hasUnconnectedWildcard() const override { return resolved().isNone(); }
    boost::json::value serialize() const override;

private:
    friend class Wildcard;
    friend void linkTypes(const TypePtr&, const TypePtr&);
    friend void unlinkTypes(const TypePtr&, const TypePtr&);

    std::shared_ptr<TypeLink> findLink(const BaseType* opposite) const;
    void removeLink(const BaseType* opposite);
    void unlinkAll();

    WildcardPtr wildcard_;
    std::vector<TypePtr> sources_;             // non-wildcard types, in link order
    std::vector<WildcardType*> wildcardLinks_; // other wildcard types linked to this one
    std::vector<std::pair<const BaseType*, std::shared_ptr<TypeLink>>> links_;
};

inline TypePtr wildcardOf(WildcardPtr w) {
    return std::make_shared<WildcardType>(std::move(w));
}

// The type a value of this type has: a wildcard's resolution, or nullptr while it has none.
inline const BaseType* concreteType(const TypePtr& type) {
    if (type && type->kind() == TypeKind::Wildcard) {
        const auto& resolved = static_cast<const WildcardType&>(*type).resolved();
        return resolved.isSome() ? resolved.unwrap().get() : nullptr;
    }
    return type.get();
}

// Called for the output and input types of every data connection while it exists.
void linkTypes(const TypePtr& a, const TypePtr& b);
void unlinkTypes(const TypePtr& a, const TypePtr& b);

} // namespace lattiscope
