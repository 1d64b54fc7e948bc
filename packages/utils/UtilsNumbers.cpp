/*
 * Declares the Utils number nodes, registered by declareNumbers in four groups: conversions, Int
 * and Float arithmetic, random values and comparisons. Each node is a pureNode whose function maps
 * the input Values, in pin order, to output Values, also in pin order, and is wrapped by described
 * with its user-facing text. Int arithmetic checks for overflow and division by zero and throws
 * Error naming the node. The Float arithmetic nodes follow IEEE rules and give infinities or NaN
 * instead of failing. Text-to-number conversions return an Option that is None when the text does
 * not parse, and every random node draws from one shared generator.
 */
#include "core/schemas/SchemaHelpers.h"
#include "core/values/NumberFormat.h"
#include "packages/utils/NumberFunctions.h"
#include "packages/utils/UtilsFamilies.h"

#include <cmath>
#include <random>

namespace lattiscope::utils {

namespace {

using numbers::toInt;

// Turns an optional result into the Option value that the optional outputs carry: some(v) when
// present, None when not. Separate overloads keep an Int result an Int and a Float result a Float.
Value maybe(std::optional<int64_t> v) {
    return v ? Value(Option<Value>::some(*v)) : Value(Option<Value>(None));
}
Value maybe(std::optional<double> v) {
    return v ? Value(Option<Value>::some(*v)) : Value(Option<Value>(None));
}

// Int arithmetic that leaves the range of an Int fails the node instead of wrapping.
[[noreturn]] void tooLarge(const char* node) {
    // The message starts with the node's name, so an overflow in Add Ints reads "Add Ints: the
    // result does not fit an Int".
    throw Error(QString(node) + ": the result does not fit an Int");
}

double random01() {
    // The engine is seeded once, on first use, from std::random_device, and every random node
    // shares it, so results differ from run to run and cannot be reproduced.
    static std::mt19937_64 engine{std::random_device{}()};
    // The range is [0, 1): 0 can occur and 1 cannot, and the range nodes below rely on that.
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// NaN wins, as in the usual min and max of floats.
double minOf(double a, double b) {
    // std::min and std::max alone would return one operand or the other depending on argument
    // order when one is NaN, because every comparison with NaN is false.
    return std::isnan(a) || std::isnan(b) ? NAN : std::min(a, b);
}
double maxOf(double a, double b) {
    return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b);
}

void declareConversions(Package& p) {
    const TypePtr S = stringType(), I = intType(), F = floatType(), B = boolType();
    p.createSchema(described(
        pureNode("Int to String", {{"int", I, {}, "A whole number"}},
                 {{"string", S, {}, "It as text"}},
                 [](const Values& in) -> Values { return {QString::number(in[0].toInt())}; }),
        "Writes a whole number as text, such as 42 or -7."));
    p.createSchema(described(pureNode("Int to String (specify base)",
                                      {{"int", I, {}, "A whole number"},
                                       {"base", I, "Base", "2 to 36; 16 writes hexadecimal"}},
                                      {{"string", S, {}, "It as text"}},
                                      [](const Values& in) -> Values {
                                          // Nothing checks the base here; the 2-to-36 rule is left
                                          // to numbers::intToString.
                                          return {
                                              numbers::intToString(in[0].toInt(), in[1].toInt())};
                                      }),
                             "Writes a whole number as text in another base, such as binary or "
                             "hexadecimal. Fails when the base is not between 2 and 36."));
    p.createSchema(described(
        pureNode("Float to String", {{"float", F, {}, "A number"}},
                 {{"string", S, {}, "It as text"}},
                 [](const Values& in) -> Values {
                     // formatNumber returns a std::string, hence the conversion to QString.
                     return {QString::fromStdString(formatNumber(in[0].toFloat()))};
                 }),
        "Writes a number as short text: 3 rather than 3.0, 0.1 rather than 0.1000000001."));
    p.createSchema(described(pureNode("Bool to String", {{"bool", B, {}, "A condition"}},
                                      {{"string", S, {}, "\"true\" or \"false\""}},
                                      [](const Values& in) -> Values {
                                          return {QString(in[0].toBool() ? "true" : "false")};
                                      }),
                             "Writes true or false as text."));
    p.createSchema(
        described(pureNode("String to Int", {{"string", S, {}, "Text holding a number"}},
                           {{"int", optionOf(I), {}, "The number, if the text is one"}},
                           [](const Values& in) -> Values {
                               // The output type is optionOf(I), so text that is not a number
                               // gives None rather than failing the node.
                               return {maybe(numbers::stringToInt(in[0].toStringValue()))};
                           }),
                  "Reads a whole number from text; gives nothing when the text is not one."));
    p.createSchema(described(pureNode("String to int (specify base)",
                                      {{"string", S, {}, "Text holding a number"},
                                       {"base", I, "Base", "2 to 36; 16 reads hexadecimal"}},
                                      {{"int", optionOf(I), {}, "The number, if the text is one"}},
                                      [](const Values& in) -> Values {
                                          // The base is passed through unchecked, just as in the
                                          // writing direction.
                                          return {maybe(numbers::stringToIntInBase(
                                              in[0].toStringValue(), in[1].toInt()))};
                                      }),
                             "Reads a whole number written in another base, such as ff in base 16; "
                             "gives nothing when the text is not one."));
    p.createSchema(
        described(pureNode("String to Float", {{"string", S, {}, "Text holding a number"}},
                           {{"float", optionOf(F), {}, "The number, if the text is one"}},
                           [](const Values& in) -> Values {
                               return {maybe(numbers::stringToFloat(in[0].toStringValue()))};
                           }),
                  "Reads a number, with or without decimals, from text; gives nothing when the "
                  "text is not one."));
    p.createSchema(described(
        pureNode("Float to Int", {{"in", F, {}, "A number"}}, {{"out", I, {}, "It rounded"}},
                 [](const Values& in) -> Values {
                     // Rounding happens first, so 2.5 reaches toInt as 3. toInt gets the node's
                     // name for its failure, which covers values out of range and NaN.
                     return {toInt(numbers::roundHalfUp(in[0].toFloat()), "Float to Int")};
                 }),
        "Rounds a number to the nearest whole number, halves up. Fails when it is too large for a "
        "whole number or not a number."));
    p.createSchema(described(pureNode("Int to Float", {{"in", I, {}, "A whole number"}},
                                      {{"out", F, {}, "The same number"}},
                                      [](const Values& in) -> Values { return {in[0].toFloat()}; }),
                             "Turns a whole number into a number that can hold decimals."));
}

void declareArithmetic(Package& p) {
    const TypePtr I = intType(), F = floatType();
    const PinSpec first{"one", I, {}, "The first number"},
        second{"two", I, {}, "The second number"};
    // Wraps a plain int64_t(int64_t, int64_t) function; the captureless lambdas below convert to
    // this pointer. Every Int node shares the "one" and "two" pin specs and an "output" pin.
    auto ints = [&](const char* name, const QString& description, int64_t (*op)(int64_t, int64_t)) {
        p.createSchema(described(pureNode(name, {first, second}, {{"output", I, {}, "The result"}},
                                          [op](const Values& in) -> Values {
                                              return {op(in[0].toInt(), in[1].toInt())};
                                          }),
                                 description));
    };
    // Uses the default "one" and "two" Float pins unless a caller passes its own, as Exponent
    // Floats does for its labels. Either way in[0] and in[1] are the two operands.
    auto floats = [&](const char* name, const QString& description, double (*op)(double, double),
                      std::vector<PinSpec> inputs = {}) {
        if (inputs.empty())
            inputs = {{"one", F, {}, "The first number"}, {"two", F, {}, "The second number"}};
        p.createSchema(
            described(pureNode(name, std::move(inputs), {{"output", F, {}, "The result"}},
                               [op](const Values& in) -> Values {
                                   return {op(in[0].toFloat(), in[1].toFloat())};
                               }),
                      description));
    };
    const QString tooLargeFails = " Fails when the result is too large for a whole number.";
    ints("Add Ints", "Adds two whole numbers." + tooLargeFails, [](int64_t a, int64_t b) {
        int64_t r;
        // The builtin stores the wrapped sum and reports whether it overflowed, so INT64_MAX + 1
        // fails instead of giving INT64_MIN.
        if (__builtin_add_overflow(a, b, &r)) tooLarge("Add Ints");
        return r;
    });
    floats("Add Floats", "Adds two numbers.", [](double a, double b) { return a + b; });
    ints("Subtract Ints", "Takes the second whole number from the first." + tooLargeFails,
         [](int64_t a, int64_t b) {
             int64_t r;
             if (__builtin_sub_overflow(a, b, &r)) tooLarge("Subtract Ints");
             return r;
         });
    floats("Subtract Floats", "Takes the second number from the first.",
           [](double a, double b) { return a - b; });
    ints("Multiply Ints", "Multiplies two whole numbers." + tooLargeFails,
         [](int64_t a, int64_t b) {
             int64_t r;
             if (__builtin_mul_overflow(a, b, &r)) tooLarge("Multiply Ints");
             return r;
         });
    floats("Multiply Floats", "Multiplies two numbers.", [](double a, double b) { return a * b; });
    // Toward minus infinity; an Int cannot hold the infinity of a division by zero.
    ints("Divide Ints",
         "Divides the first whole number by the second and rounds down to a whole number. "
         "Fails when dividing by zero.",
         [](int64_t a, int64_t b) -> int64_t {
             if (b == 0) throw Error("Divide Ints: division by zero");
             // INT64_MIN / -1 would be 2^63, one past INT64_MAX, which is undefined in C++, so it
             // fails like any other overflow.
             if (a == INT64_MIN && b == -1) tooLarge("Divide Ints");
             int64_t q = a / b;
             // C++ division truncates toward zero, so when there is a remainder and the signs
             // differ, the truncated quotient is one too high. Example: -7 / 2 gives q = -3 and
             // remainder -1; the signs differ, so the result is -4, while 7 / 2 stays 3.
             return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
         });
    // Both Ints become doubles before dividing, so a zero divisor gives an infinity or NaN instead
    // of failing, and Ints above 2^53 can lose precision first.
    p.createSchema(described(
        pureNode("Divide Ints Exact", {first, second},
                 {{"output", F, {}, "The result, with decimals"}},
                 [](const Values& in) -> Values { return {in[0].toFloat() / in[1].toFloat()}; }),
        "Divides the first whole number by the second, keeping the decimals."));
    floats("Divide Floats", "Divides the first number by the second.",
           [](double a, double b) { return a / b; });
    floats("Exponent Floats", "Raises a number to a power: 2 and 3 give 8.",
           [](double a, double b) { return std::pow(a, b); },
           {{"one", F, "Number", "The number"}, {"two", F, "Exponent", "The power"}});
    // These use minOf and maxOf, so a NaN in either input always gives NaN.
    floats("Min Floats", "Gives the smaller of two numbers.", minOf);
    floats("Max Floats", "Gives the larger of two numbers.", maxOf);
    // std::min and std::max on Ints cannot overflow, so these need no check.
    ints("Min ints", "Gives the smaller of two whole numbers.",
         [](int64_t a, int64_t b) { return std::min(a, b); });
    ints("Max ints", "Gives the larger of two whole numbers.",
         [](int64_t a, int64_t b) { return std::max(a, b); });
    // The pair's function-pointer type selects the double overload of std::sin, std::cos and
    // std::tan. The name is lower-cased for the text, giving "The sin of an angle given in
    // radians."
    for (auto [name, fn] : {std::pair<const char*, double (*)(double)>{"Sin", std::sin},
                            {"Cos", std::cos},
                            {"Tan", std::tan}})
        p.createSchema(described(
            pureNode(name, {{"one", F, {}, "An angle in radians"}},
                     {{"output", F, {}, "The result"}},
                     [fn](const Values& in) -> Values { return {fn(in[0].toFloat())}; }),
            QString("The %1 of an angle given in radians.").arg(QString(name).toLower())));
    p.createSchema(
        described(pureNode("Round Float",
                           {{"input", F, {}, "A number"},
                            {"decimal", I, "Decimal Places", "How many decimals to keep"}},
                           {{"output", F, {}, "It rounded"}},
                           [](const Values& in) -> Values {
                               // The scale is 10 raised to the number of decimals. Example: 1.25
                               // with 1 decimal becomes 12.5, rounds half up to 13 and divides
                               // back to 1.3. A negative count rounds to the left of the decimal
                               // point.
                               double scale = std::pow(10.0, double(in[1].toInt()));
                               return {numbers::roundHalfUp(in[0].toFloat() * scale) / scale};
                           }),
                  "Rounds a number to a number of decimals, halves up."));
    p.createSchema(described(pureNode("Floor Float", {{"input", F, {}, "A number"}},
                                      {{"output", I, {}, "It rounded down"}},
                                      [](const Values& in) -> Values {
                                          // Floors before the range check, so -1.5 gives -2. A
                                          // value out of range or NaN fails through toInt.
                                          return {
                                              toInt(std::floor(in[0].toFloat()), "Floor Float")};
                                      }),
                             "Rounds a number down to a whole number. Fails when it is too large "
                             "for a whole number or not a number."));
    // The sign follows the dividend, as truncating division leaves it.
    p.createSchema(described(pureNode("Remainder Float",
                                      {{"input", F, "Number", "The number to divide"},
                                       {"divisor", F, "Divisor", "What to divide by"}},
                                      {{"remainder", F, "Remainder", "What is left over"}},
                                      [](const Values& in) -> Values {
                                          // Example: -7 and 2 give -1, and 7 and -2 give 1. A zero
                                          // divisor gives NaN rather than failing.
                                          return {std::fmod(in[0].toFloat(), in[1].toFloat())};
                                      }),
                             "Gives what is left over when dividing one number by another; it has "
                             "the sign of the number divided."));
    p.createSchema(described(pureNode("Remainder Int",
                                      {{"input", I, "Number", "The number to divide"},
                                       {"divisor", I, "Divisor", "What to divide by"}},
                                      {{"remainder", I, "Remainder", "What is left over"}},
                                      [](const Values& in) -> Values {
                                          int64_t a = in[0].toInt(), b = in[1].toInt();
                                          if (b == 0)
                                              throw Error("Remainder Int: division by zero");
                                          // Any Int modulo -1 is 0, and returning 0 directly
                                          // avoids INT64_MIN % -1, which overflows in C++. %
                                          // truncates, so -7 remainder 2 is -1, the same sign rule
                                          // as Remainder Float.
                                          return {b == -1 ? int64_t(0) : a % b};
                                      }),
                             "Gives what is left over when dividing one whole number by another. "
                             "Fails when dividing by zero."));
}

void declareRandom(Package& p) {
    const TypePtr I = intType(), F = floatType();
    p.createSchema(described(
        pureNode("Random Float", {}, {{"output", F, {}, "A number from 0 up to 1"}},
                 [](const Values&) -> Values { return {random01()}; }),
        "Gives a new random number from 0 up to (not including) 1 each time it is read."));
    p.createSchema(described(pureNode("Random Float In Range",
                                      {{"min", F, "Min", "The lowest number"},
                                       {"max", F, "Max", "The number it stays below"}},
                                      {{"output", F, {}, "A random number"}},
                                      [](const Values& in) -> Values {
                                          double min = in[0].toFloat(), max = in[1].toFloat();
                                          // The result stays in [min, max) when min < max. When
                                          // min is greater than max it falls in (max, min], and
                                          // equal bounds always give min.
                                          return {min + random01() * (max - min)};
                                      }),
                             "Gives a random number from Min up to Max."));
    p.createSchema(described(
        pureNode("Random Integer", {}, {{"output", I, {}, "0 or 1"}},
                 [](const Values&) -> Values { return {int64_t(random01() < 0.5 ? 0 : 1)}; }),
        "Gives 0 or 1 at random, like a coin toss."));
    p.createSchema(described(
        pureNode("Random Integer In Range",
                 {{"min", I, "Min", "The lowest number"}, {"max", I, "Max", "The highest number"}},
                 {{"output", I, {}, "A random whole number"}},
                 [](const Values& in) -> Values {
                     // The bounds become doubles, and floor(r * (max + 1 - min)) gives 0 to max -
                     // min. Example: Min 1 and Max 6 give r * 6, which floors to 0..5, so the
                     // result is 1..6.
                     double min = in[0].toFloat(), max = in[1].toFloat();
                     return {toInt(min + std::floor(random01() * (max + 1 - min)),
                                   "Random Integer In Range")};
                 }),
        "Gives a random whole number from Min to Max, both included."));
}

void declareComparisons(Package& p) {
    const TypePtr B = boolType();
    for (auto [name, type] : {std::pair<const char*, TypePtr>{"Compare Float", floatType()},
                              {"Compare Int", intType()}}) {
        bool ints = type->kind() == TypeKind::Int;
        p.createSchema(
            described(pureNode(name,
                               {{"number", type, "Number", "The number to compare"},
                                {"compare", type, "Compare against", "What to compare it with"}},
                               {{"outputE", B, "Equal", "True when they are equal"},
                                {"outputG", B, "Greater", "True when the number is greater"},
                                {"outputL", B, "Less", "True when the number is less"}},
                               [ints](const Values& in) -> Values {
                                   // Int compares stay on int64_t because doubles cannot hold
                                   // every Int exactly; 2^53 and 2^53 + 1 would compare equal as
                                   // floats.
                                   if (ints) {
                                       int64_t a = in[0].toInt(), b = in[1].toInt();
                                       return {a == b, a > b, a < b};
                                   }
                                   // A NaN in either input makes all three outputs false.
                                   double a = in[0].toFloat(), b = in[1].toFloat();
                                   return {a == b, a > b, a < b};
                               }),
                      "Tells whether a number is equal to, greater than or less than another."));
    }
}

} // namespace

void declareNumbers(Package& p) {
    declareConversions(p);
    declareArithmetic(p);
    declareRandom(p);
    declareComparisons(p);
}

} // namespace lattiscope::utils
