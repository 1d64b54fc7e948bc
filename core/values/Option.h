/*
 * Holds a value that may be missing, and refuses to hold a null handle or an empty nested Option,
 * so a Some always carries a usable value. OptionTraits decides what counts as absent and what
 * counts as an empty option; some() throws Error on either, while fromNullable turns absent into
 * None. Every member is const: combinators such as map, andThen, filter, or_ and zip read the held
 * value through a const reference and return a new Option or a plain value. Two Nones compare
 * equal, and lt/le/gt/ge are false whenever either side is None.
 */
#pragma once

#include "core/values/Error.h"

#include <QString>
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace lattiscope {

template <typename T> class Option;

// The one shared empty option; converts to an empty Option of any type.
struct NoneType {
    constexpr bool operator==(const NoneType&) const = default;
};
// Converts to an empty Option of any T through the Option(NoneType) constructor.
inline constexpr NoneType None{};

// Tells Option which values count as absent (null pointers, an absent Value) and which are
// themselves empty options. Value specialises it.
template <typename T> struct OptionTraits {
    static bool isAbsent(const T& value) {
        // Raw pointers and nullptr_t are absent when null; any other type is absent when it has
        // get() and compares equal to nullptr, which matches std::shared_ptr; every other type is
        // never absent.
        if constexpr (std::is_pointer_v<T> || std::is_same_v<T, std::nullptr_t>)
            return value == nullptr;
        else if constexpr (requires {
                               value.get();
                               value == nullptr;
                           })
            return value == nullptr;
        else
            return false;
    }
    static bool isEmptyOption(const T&) { return false; }
};

// An Option is never absent, only possibly empty, so some(None) on an Option<Option<U>> fails on
// the isEmptyOption check with its own message.
template <typename U> struct OptionTraits<Option<U>> {
    static bool isAbsent(const Option<U>&) { return false; }
    static bool isEmptyOption(const Option<U>& value) { return value.isNone(); }
};

namespace detail {
// Lets andThen reject, at compile time, a callback that does not return an Option.
template <typename T> struct IsOption : std::false_type {};
template <typename U> struct IsOption<Option<U>> : std::true_type {};
} // namespace detail

// A value that is held (Some) or not (None). Never changed in use: every operation returns
// a new Option or the value.
template <typename T> class Option {
public:
    using value_type = T;

    Option() = default;
    Option(NoneType) {}

    // Both checks run before storing: Option<std::shared_ptr<X>>::some(nullptr) throws the null
    // message, and Option<Option<int>>::some(None) throws the None message.
    static Option some(T value) {
        if (OptionTraits<T>::isAbsent(value))
            throw Error("Tried to create Some() with a null or undefined value.");
        if (OptionTraits<T>::isEmptyOption(value))
            throw Error("Tried to create Some() with a None value.");
        return Option(std::in_place, std::move(value));
    }

    // The usual way to wrap a lookup: absent gives None.
    static Option fromNullable(T value) {
        // Only absent values become None; an empty nested Option is not absent, so it still
        // reaches some() and throws.
        if (OptionTraits<T>::isAbsent(value)) return None;
        return some(std::move(value));
    }

    bool isSome() const { return value_.has_value(); }
    bool isNone() const { return !value_.has_value(); }

    template <typename Pred> bool isSomeAnd(Pred&& pred) const {
        return isSome() && std::forward<Pred>(pred)(*value_);
    }

    // Returns a reference into this Option, valid only while this Option lives.
    const T& expect(const QString& message) const {
        if (isNone()) throw Error(message);
        return *value_;
    }
    const T& unwrap() const {
        if (isNone()) throw Error("Called `Option.unwrap()` on a `None` value");
        return *value_;
    }
    T unwrapOr(T fallback) const { return isSome() ? *value_ : std::move(fallback); }
    // The fallback runs only when None, and its result is converted to T.
    template <typename F> T unwrapOrElse(F&& fallback) const {
        return isSome() ? *value_ : T(std::forward<F>(fallback)());
    }

    // The result type is the decayed callback return, passed through fromNullable, so a callback
    // returning a null pointer gives None.
    template <typename F> auto map(F&& fn) const {
        // An empty option from the callback is refused like any absent result.
        using Out = Option<std::decay_t<std::invoke_result_t<F, const T&>>>;
        if (isNone()) return Out(None);
        return Out::fromNullable(std::forward<F>(fn)(*value_));
    }
    template <typename U, typename F> U mapOr(U fallback, F&& fn) const {
        return isSome() ? U(std::forward<F>(fn)(*value_)) : std::move(fallback);
    }
    // Both branches go through the conditional operator, so fallback() and fn(value) must have a
    // common type.
    template <typename D, typename F> auto mapOrElse(D&& fallback, F&& fn) const {
        return isSome() ? std::forward<F>(fn)(*value_) : std::forward<D>(fallback)();
    }

    template <typename U> Option<U> and_(const Option<U>& other) const {
        return isSome() ? other : Option<U>(None);
    }
    // The callback's Option is returned as-is, without the fromNullable check that map applies.
    template <typename F> auto andThen(F&& fn) const {
        using R = std::decay_t<std::invoke_result_t<F, const T&>>;
        static_assert(detail::IsOption<R>::value, "andThen's callback must return an Option");
        return isSome() ? std::forward<F>(fn)(*value_) : R(None);
    }
    template <typename Pred> Option filter(Pred&& pred) const {
        return isSomeAnd(std::forward<Pred>(pred)) ? *this : Option(None);
    }
    Option or_(const Option& other) const { return isSome() ? *this : other; }
    // Option has no public constructor from T, so fn must return an Option or None.
    template <typename F> Option orElse(F&& fn) const {
        return isSome() ? *this : Option(std::forward<F>(fn)());
    }
    // Some only when exactly one side is Some; two Somes give None, as do two Nones.
    Option xor_(const Option& other) const {
        if (isSome() && other.isNone()) return *this;
        if (isNone() && other.isSome()) return other;
        return None;
    }
    // The callback's result is ignored; returning this Option lets calls chain.
    template <typename F> const Option& peek(F&& fn) const {
        if (isSome()) std::forward<F>(fn)(*value_);
        return *this;
    }
    // Identity for handles, equality for plain values.
    bool contains(const T& value) const { return isSome() && *value_ == value; }

    // Both values are copied into the pair, which goes through some() and so is never absent.
    template <typename U> Option<std::pair<T, U>> zip(const Option<U>& other) const {
        if (isNone() || other.isNone()) return None;
        return Option<std::pair<T, U>>::some({*value_, other.unwrap()});
    }
    template <typename U, typename F> auto zipWith(const Option<U>& other, F&& fn) const {
        using R = std::decay_t<std::invoke_result_t<F, const T&, const U&>>;
        if (isNone() || other.isNone()) return Option<R>(None);
        return Option<R>::fromNullable(std::forward<F>(fn)(*value_, other.unwrap()));
    }

    // Two empty options are equal; an empty option is ordered against nothing.
    bool eq(const Option& other) const {
        // Between None and Some, eq is false and ne true.
        if (isNone() || other.isNone()) return isNone() && other.isNone();
        return *value_ == *other.value_;
    }
    bool ne(const Option& other) const { return !eq(other); }
    // Because these return false against None, lt and ge can both be false for the same pair.
    bool lt(const Option& other) const { return bothSome(other) && *value_ < *other.value_; }
    bool le(const Option& other) const { return bothSome(other) && *value_ <= *other.value_; }
    bool gt(const Option& other) const { return bothSome(other) && *value_ > *other.value_; }
    bool ge(const Option& other) const { return bothSome(other) && *value_ >= *other.value_; }
    bool operator==(const Option& other) const { return eq(other); }

    // The value, or absent.
    const T* toNullable() const { return isSome() ? &*value_ : nullptr; }
    const std::optional<T>& toStd() const { return value_; }

private:
    // Skips the absent and empty checks, so it is reached only through some().
    Option(std::in_place_t, T value) : value_(std::move(value)) {}
    bool bothSome(const Option& other) const { return isSome() && other.isSome(); }

    std::optional<T> value_;
};

// Deduces Option<decayed T> and throws exactly as some() does.
template <typename T> Option<std::decay_t<T>> Some(T&& value) {
    return Option<std::decay_t<T>>::some(std::forward<T>(value));
}

} // namespace lattiscope
