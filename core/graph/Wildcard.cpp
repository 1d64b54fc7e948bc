#include "core/graph/Wildcard.h"

#include "core/services/Log.h"

#include <algorithm>

namespace lattiscope {

// A link between two types while a data connection joins them. When the wildcard side is
// resolved, the link carries that resolution on to the far side (into wildcards nested in
// lists, maps and options there): `derived` is the pair linked on its behalf.
struct TypeLink {
    BaseType* a;
    BaseType* b;
    TypePtr derivedA, derivedB;
    bool alive = true;
};

namespace {

WildcardType* asWildcard(const BaseType* t) {
    return t && t->kind() == TypeKind::Wildcard
               ? static_cast<WildcardType*>(const_cast<BaseType*>(t))
               : nullptr;
}

template <typename T> void eraseOne(std::vector<T>& items, const T& item) {
    auto it = std::find(items.begin(), items.end(), item);
    if (it != items.end()) items.erase(it);
}

// Links propagate through nested types; a pathological graph (types that contain the
// wildcards resolving them) must not overflow the stack.
constexpr int kMaxLinkDepth = 256;
int linkDepth = 0;

struct DepthGuard {
    DepthGuard() { ++linkDepth; }
    ~DepthGuard() { --linkDepth; }
    bool exceeded() const {
        if (linkDepth <= kMaxLinkDepth) return false;
        qCWarning(lcTypes) << "Type links nest too deeply; stopped propagating a wildcard";
        return true;
    }
};

std::pair<TypePtr, TypePtr> wantedDerived(const TypeLink& link) {
    auto* wa = asWildcard(link.a);
    auto* wb = asWildcard(link.b);
    if (wa && wb) {
        if (wa->resolved().isSome() && wb->resolved().isSome())
            return {wa->resolved().unwrap(), wb->resolved().unwrap()};
        return {};
    }
    auto* w = wa ? wa : wb;
    BaseType* other = wa ? link.b : link.a;
    if (w->resolved().isSome() && w->resolved().unwrap().get() != other)
        return {w->resolved().unwrap(), other->shared_from_this()};
    return {};
}

void refreshDerived(const std::shared_ptr<TypeLink>& link) {
    if (!link->alive) return;
    auto [a, b] = wantedDerived(*link);
    if (a == link->derivedA && b == link->derivedB) return;
    TypePtr oldA = std::exchange(link->derivedA, a);
    TypePtr oldB = std::exchange(link->derivedB, b);
    if (oldA) unlinkTypes(oldA, oldB);
    // Unlinking may have moved resolutions on again; link only what is still wanted.
    if (a && link->alive && link->derivedA == a && link->derivedB == b) linkTypes(a, b);
}

// Two lists, maps or options link (or unlink) through their item, value or inner types.
void forNestedTypes(const TypePtr& a, const TypePtr& b,
                    void (*apply)(const TypePtr&, const TypePtr&)) {
    if (a->kind() != b->kind()) return;
    switch (a->kind()) {
    case TypeKind::List:
        apply(static_cast<ListType&>(*a).item(), static_cast<ListType&>(*b).item());
        break;
    case TypeKind::Map:
        apply(static_cast<MapType&>(*a).value(), static_cast<MapType&>(*b).value());
        break;
    case TypeKind::Option:
        apply(static_cast<OptionType&>(*a).inner(), static_cast<OptionType&>(*b).inner());
        break;
    default:
        break;
    }
}

// Whether the type holds the wildcard, inside lists, maps and options or through the
// resolutions of the wildcards it holds. A wildcard resolved to a type holding itself would
// make a type without end, which every walk over types would follow for ever.
bool holds(const BaseType& type, const Wildcard& wildcard, int depth = 0) {
    if (depth > kMaxLinkDepth) return true;
    switch (type.kind()) {
    case TypeKind::Wildcard: {
        const auto& w = static_cast<const WildcardType&>(type);
        if (w.wildcard().get() == &wildcard) return true;
        return w.resolved().isSome() && holds(*w.resolved().unwrap(), wildcard, depth + 1);
    }
    case TypeKind::List:
        return holds(*static_cast<const ListType&>(type).item(), wildcard, depth + 1);
    case TypeKind::Map:
        return holds(*static_cast<const MapType&>(type).value(), wildcard, depth + 1);
    case TypeKind::Option:
        return holds(*static_cast<const OptionType&>(type).inner(), wildcard, depth + 1);
    default:
        return false;
    }
}

void unlinkDerived(TypeLink& link) {
    link.alive = false;
    TypePtr a = std::exchange(link.derivedA, nullptr);
    TypePtr b = std::exchange(link.derivedB, nullptr);
    if (a) unlinkTypes(a, b);
}

} // namespace

std::shared_ptr<Wildcard> Wildcard::create(QString id) {
    return std::shared_ptr<Wildcard>(new Wildcard(std::move(id)));
}

Wildcard::~Wildcard() = default;

void Wildcard::dispose() {
    observer_ = nullptr;
    beforeChange_ = nullptr;
    for (auto* t : std::vector<WildcardType*>(types_))
        t->unlinkAll();
}

void Wildcard::recompute() {
    // The first direct source wins, unless it still holds an unresolved wildcard and a later
    // one does not: so the first source without one, else the very first.
    Option<TypePtr> next;
    for (auto* t : types_) {
        for (const auto& source : t->sources_) {
            if (holds(*source, *this)) continue;
            if (!source->hasUnconnectedWildcard()) {
                next = Option<TypePtr>::some(source);
                goto chosen;
            }
            if (next.isNone()) next = Option<TypePtr>::some(source);
        }
    }
chosen:
    if (next.eq(resolved_)) return;
    if (beforeChange_) beforeChange_();
    Option<TypePtr> previous = std::exchange(resolved_, next);

    std::vector<std::shared_ptr<TypeLink>> links;
    for (auto* t : types_)
        for (const auto& entry : t->links_)
            links.push_back(entry.second);
    for (const auto& link : links)
        refreshDerived(link);

    if (observer_) observer_(previous);
}

WildcardType::WildcardType(WildcardPtr wildcard)
    : BaseType(TypeKind::Wildcard), wildcard_(std::move(wildcard)) {
    wildcard_->types_.push_back(this);
}

WildcardType::~WildcardType() {
    eraseOne(wildcard_->types_, this);
    unlinkAll();
}

QString WildcardType::variant() const {
    return resolved().mapOr(QString("wildcard"), [](const TypePtr& t) { return t->variant(); });
}

QString WildcardType::toString() const {
    return resolved().mapOr(QString("Wildcard"),
                            [](const TypePtr& t) { return "Wildcard(" + t->toString() + ")"; });
}

Value WildcardType::defaultValue() const {
    return resolved().expect("Cannot get default of unconnected wildcard!")->defaultValue();
}

bool WildcardType::eq(const BaseType& other) const {
    return other.kind() == TypeKind::Wildcard &&
           static_cast<const WildcardType&>(other).wildcard_ == wildcard_;
}

boost::json::value WildcardType::serialize() const {
    throw Error("Wildcard cannot be serialized!");
}

std::shared_ptr<TypeLink> WildcardType::findLink(const BaseType* opposite) const {
    for (const auto& [other, link] : links_)
        if (other == opposite) return link;
    return nullptr;
}

void WildcardType::removeLink(const BaseType* opposite) {
    std::erase_if(links_, [&](const auto& entry) { return entry.first == opposite; });
}

void WildcardType::unlinkAll() {
    auto links = std::exchange(links_, {});
    for (auto& [opposite, link] : links) {
        if (auto* other = asWildcard(opposite)) {
            other->removeLink(this);
            eraseOne(other->wildcardLinks_, this);
        }
        unlinkDerived(*link);
    }
    wildcardLinks_.clear();
    if (!sources_.empty()) {
        sources_.clear();
        wildcard_->recompute();
    }
}

void linkTypes(const TypePtr& a, const TypePtr& b) {
    if (!a || !b || a == b) return;
    DepthGuard guard;
    if (guard.exceeded()) return;
    auto* wa = asWildcard(a.get());
    auto* wb = asWildcard(b.get());
    if (wa || wb) {
        if ((wa && wa->findLink(b.get())) || (wb && wb->findLink(a.get()))) return;
        auto link = std::make_shared<TypeLink>(TypeLink{a.get(), b.get(), nullptr, nullptr});
        if (wa) wa->links_.emplace_back(b.get(), link);
        if (wb) wb->links_.emplace_back(a.get(), link);
        if (wa && wb) {
            wa->wildcardLinks_.push_back(wb);
            wb->wildcardLinks_.push_back(wa);
        } else {
            WildcardType* w = wa ? wa : wb;
            w->sources_.push_back(wa ? b : a);
            w->wildcard_->recompute();
        }
        refreshDerived(link);
        return;
    }
    forNestedTypes(a, b, linkTypes);
}

void unlinkTypes(const TypePtr& a, const TypePtr& b) {
    if (!a || !b || a == b) return;
    DepthGuard guard;
    if (guard.exceeded()) return;
    auto* wa = asWildcard(a.get());
    auto* wb = asWildcard(b.get());
    if (wa || wb) {
        auto link = wa ? wa->findLink(b.get()) : wb->findLink(a.get());
        if (!link) return;
        if (wa) wa->removeLink(b.get());
        if (wb) wb->removeLink(a.get());
        unlinkDerived(*link);
        if (wa && wb) {
            eraseOne(wa->wildcardLinks_, wb);
            eraseOne(wb->wildcardLinks_, wa);
        } else {
            WildcardType* w = wa ? wa : wb;
            eraseOne(w->sources_, wa ? b : a);
            w->wildcard_->recompute();
        }
        return;
    }
    forNestedTypes(a, b, unlinkTypes);
}

} // namespace lattiscope
