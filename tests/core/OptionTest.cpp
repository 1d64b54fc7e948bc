/*
 * Tests Option<T>, a value that is either Some or None, for its exact error texts, accessors,
 * combinators and comparisons. errorOf runs a callable and returns the message of the Error it
 * throws, or "no error", so expected messages are compared as whole strings.
 */
#include "core/values/Option.h"

#include "core/values/Value.h"

#include <gtest/gtest.h>
#include <memory>

using namespace lattiscope;

namespace {
// Only Error is caught here. Any other exception escapes and fails the test.
QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.message();
    }
    return "no error";
}
} // namespace

// some() refuses a null pointer, a default Value(), None, and a Value that wraps None, each with
// its own message. fromNullable turns null and a default Value() into None, but it still refuses a
// Value that wraps None.
TEST(Option, SomeRefusesAbsentAndEmptyOptions) {
    EXPECT_EQ(errorOf([] { Option<int*>::some(nullptr); }),
              "Tried to create Some() with a null or undefined value.");
    EXPECT_EQ(errorOf([] { Option<Value>::some(Value()); }),
              "Tried to create Some() with a null or undefined value.");
    EXPECT_EQ(errorOf([] { Option<Option<int>>::some(None); }),
              "Tried to create Some() with a None value.");
    EXPECT_EQ(errorOf([] { Option<Value>::some(Value(Option<Value>(None))); }),
              "Tried to create Some() with a None value.");
    EXPECT_EQ(errorOf([] { Option<Value>::fromNullable(Value(Option<Value>(None))); }),
              "Tried to create Some() with a None value.");
    EXPECT_TRUE(Option<std::shared_ptr<int>>::fromNullable(std::shared_ptr<int>()).isNone());
    EXPECT_TRUE(Option<Value>::fromNullable(Value()).isNone());
    // A Some holding a Some is fine.
    EXPECT_TRUE(Option<Value>::some(Value(Option<Value>::some(Value(1)))).isSome());
}

TEST(Option, AccessorsAndFallbacks) {
    Option<int> some = Some(4);
    Option<int> none = None;
    EXPECT_EQ(some.unwrap(), 4);
    // unwrap on None throws a fixed message, while expect throws exactly the text it is given.
    EXPECT_EQ(errorOf([&] { none.unwrap(); }), "Called `Option.unwrap()` on a `None` value");
    EXPECT_EQ(errorOf([&] { none.expect("custom"); }), "custom");
    EXPECT_EQ(none.unwrapOr(7), 7);
    EXPECT_EQ(none.unwrapOrElse([] { return 8; }), 8);
    EXPECT_TRUE(some.isSomeAnd([](int v) { return v == 4; }));
    EXPECT_FALSE(none.isSomeAnd([](int) { return true; }));
    EXPECT_EQ(some.mapOr(0, [](int v) { return v * 2; }), 8);
    EXPECT_EQ(none.mapOrElse([] { return -1; }, [](int v) { return v; }), -1);
    EXPECT_TRUE(some.contains(4));
    // toNullable gives a pointer to the held value, or nullptr for None.
    EXPECT_EQ(*some.toNullable(), 4);
    EXPECT_EQ(none.toNullable(), nullptr);
}

TEST(Option, CombinatorsFollowFromNullable) {
    Option<int> some = Some(4);
    Option<int> none = None;
    // A callback returning nothing yields None.
    EXPECT_TRUE(some.map([](int) { return std::shared_ptr<int>(); }).isNone());
    EXPECT_EQ(some.map([](int v) { return v + 1; }).unwrap(), 5);
    EXPECT_EQ(errorOf([&] { some.map([](int) { return Option<int>(None); }); }),
              "Tried to create Some() with a None value.");
    // zipWith calls the callback only when both sides are Some. Otherwise the result is None.
    EXPECT_TRUE(some.zipWith(none, [](int a, int b) { return a + b; }).isNone());
    EXPECT_EQ(some.zipWith(Some(1), [](int a, int b) { return a + b; }).unwrap(), 5);
    EXPECT_EQ(some.zip(Some(QString("x"))).unwrap().second, "x");

    // and_ is None when either side is None.
    EXPECT_TRUE(some.and_(Option<QString>(None)).isNone());
    EXPECT_TRUE(none.and_(Some(1)).isNone());
    EXPECT_EQ(some.andThen([](int v) { return Some(v * 3); }).unwrap(), 12);
    EXPECT_TRUE(some.filter([](int v) { return v > 5; }).isNone());
    EXPECT_EQ(none.or_(Some(9)).unwrap(), 9);
    EXPECT_EQ(none.orElse([] { return Some(3); }).unwrap(), 3);
    // xor_ is Some only when exactly one side is Some, and then it returns that side.
    EXPECT_EQ(some.xor_(none).unwrap(), 4);
    EXPECT_EQ(none.xor_(some).unwrap(), 4);
    EXPECT_TRUE(some.xor_(some).isNone());
    EXPECT_TRUE(none.xor_(none).isNone());
    int seen = 0;
    some.peek([&](int v) { seen = v; });
    EXPECT_EQ(seen, 4);
}

TEST(Option, Comparisons) {
    Option<int> one = Some(1), two = Some(2), none = None;
    EXPECT_TRUE(none.eq(Option<int>(None)));
    EXPECT_TRUE(none.ne(one));
    EXPECT_TRUE(one.lt(two) && one.le(one) && two.gt(one) && two.ge(two));
    // Ordered comparisons involving None are all false, even none.le(none), while eq still treats
    // two Nones as equal.
    EXPECT_FALSE(none.lt(one) || one.gt(none) || none.le(none));
}
