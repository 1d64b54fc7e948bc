#include "core/NumberFormat.h"
#include "core/SchemaHelpers.h"
#include "packages/utils/NumberFunctions.h"
#include "packages/utils/UtilsFamilies.h"

#include <cmath>
#include <random>

namespace lattiscope::utils {

namespace {

using numbers::toInt;

Value maybe(std::optional<int64_t> v) {
    return v ? Value(Option<Value>::some(*v)) : Value(Option<Value>(None));
}
Value maybe(std::optional<double> v) {
    return v ? Value(Option<Value>::some(*v)) : Value(Option<Value>(None));
}

// Int arithmetic that leaves the range of an Int fails the node instead of wrapping.
[[noreturn]] void tooLarge(const char* node) {
    throw Error(QString(node) + ": the result does not fit an Int");
}

double random01() {
    static std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// NaN wins, as in the usual min and max of floats.
double minOf(double a, double b) {
    return std::isnan(a) || std::isnan(b) ? NAN : std::min(a, b);
}
double maxOf(double a, double b) {
    return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b);
}

void declareConversions(Package& p) {
    const TypePtr S = stringType(), I = intType(), F = floatType(), B = boolType();
    p.createSchema(
        pureNode("Int to String", {{"int", I}}, {{"string", S}},
                 [](const Values& in) -> Values { return {QString::number(in[0].toInt())}; }));
    p.createSchema(pureNode("Int to String (specify base)", {{"int", I}, {"base", I, "Base"}},
                            {{"string", S}}, [](const Values& in) -> Values {
                                return {numbers::intToString(in[0].toInt(), in[1].toInt())};
                            }));
    p.createSchema(pureNode("Float to String", {{"float", F}}, {{"string", S}},
                            [](const Values& in) -> Values {
                                return {QString::fromStdString(formatNumber(in[0].toFloat()))};
                            }));
    p.createSchema(
        pureNode("Bool to String", {{"bool", B}}, {{"string", S}}, [](const Values& in) -> Values {
            return {QString(in[0].toBool() ? "true" : "false")};
        }));
    p.createSchema(pureNode("String to Int", {{"string", S}}, {{"int", optionOf(I)}},
                            [](const Values& in) -> Values {
                                return {maybe(numbers::stringToInt(in[0].toStringValue()))};
                            }));
    p.createSchema(pureNode(
        "String to int (specify base)", {{"string", S}, {"base", I, "Base"}},
        {{"int", optionOf(I)}}, [](const Values& in) -> Values {
            return {maybe(numbers::stringToIntInBase(in[0].toStringValue(), in[1].toInt()))};
        }));
    p.createSchema(pureNode("String to Float", {{"string", S}}, {{"float", optionOf(F)}},
                            [](const Values& in) -> Values {
                                return {maybe(numbers::stringToFloat(in[0].toStringValue()))};
                            }));
    p.createSchema(
        pureNode("Float to Int", {{"in", F}}, {{"out", I}}, [](const Values& in) -> Values {
            return {toInt(numbers::roundHalfUp(in[0].toFloat()), "Float to Int")};
        }));
    p.createSchema(pureNode("Int to Float", {{"in", I}}, {{"out", F}},
                            [](const Values& in) -> Values { return {in[0].toFloat()}; }));
}

void declareArithmetic(Package& p) {
    const TypePtr I = intType(), F = floatType();
    auto ints = [&](const char* name, int64_t (*op)(int64_t, int64_t)) {
        p.createSchema(pureNode(
            name, {{"one", I}, {"two", I}}, {{"output", I}},
            [op](const Values& in) -> Values { return {op(in[0].toInt(), in[1].toInt())}; }));
    };
    auto floats = [&](const char* name, double (*op)(double, double),
                      std::vector<PinSpec> inputs = {}) {
        if (inputs.empty()) inputs = {{"one", F}, {"two", F}};
        p.createSchema(
            pureNode(name, std::move(inputs), {{"output", F}}, [op](const Values& in) -> Values {
                return {op(in[0].toFloat(), in[1].toFloat())};
            }));
    };
    ints("Add Ints", [](int64_t a, int64_t b) {
        int64_t r;
        if (__builtin_add_overflow(a, b, &r)) tooLarge("Add Ints");
        return r;
    });
    floats("Add Floats", [](double a, double b) { return a + b; });
    ints("Subtract Ints", [](int64_t a, int64_t b) {
        int64_t r;
        if (__builtin_sub_overflow(a, b, &r)) tooLarge("Subtract Ints");
        return r;
    });
    floats("Subtract Floats", [](double a, double b) { return a - b; });
    ints("Multiply Ints", [](int64_t a, int64_t b) {
        int64_t r;
        if (__builtin_mul_overflow(a, b, &r)) tooLarge("Multiply Ints");
        return r;
    });
    floats("Multiply Floats", [](double a, double b) { return a * b; });
    // Toward minus infinity; an Int cannot hold the infinity of a division by zero.
    ints("Divide Ints", [](int64_t a, int64_t b) -> int64_t {
        if (b == 0) throw Error("Divide Ints: division by zero");
        if (a == INT64_MIN && b == -1) tooLarge("Divide Ints");
        int64_t q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    });
    p.createSchema(
        pureNode("Divide Ints Exact", {{"one", I}, {"two", I}}, {{"output", F}},
                 [](const Values& in) -> Values { return {in[0].toFloat() / in[1].toFloat()}; }));
    floats("Divide Floats", [](double a, double b) { return a / b; });
    floats("Exponent Floats", [](double a, double b) { return std::pow(a, b); },
           {{"one", F, "Number"}, {"two", F, "Exponent"}});
    floats("Min Floats", minOf);
    floats("Max Floats", maxOf);
    ints("Min ints", [](int64_t a, int64_t b) { return std::min(a, b); });
    ints("Max ints", [](int64_t a, int64_t b) { return std::max(a, b); });
    for (auto [name, fn] : {std::pair<const char*, double (*)(double)>{"Sin", std::sin},
                            {"Cos", std::cos},
                            {"Tan", std::tan}})
        p.createSchema(
            pureNode(name, {{"one", F}}, {{"output", F}},
                     [fn](const Values& in) -> Values { return {fn(in[0].toFloat())}; }));
    p.createSchema(pureNode("Round Float", {{"input", F}, {"decimal", I, "Decimal Places"}},
                            {{"output", F}}, [](const Values& in) -> Values {
                                double scale = std::pow(10.0, double(in[1].toInt()));
                                return {numbers::roundHalfUp(in[0].toFloat() * scale) / scale};
                            }));
    p.createSchema(
        pureNode("Floor Float", {{"input", F}}, {{"output", I}}, [](const Values& in) -> Values {
            return {toInt(std::floor(in[0].toFloat()), "Floor Float")};
        }));
    // The sign follows the dividend, as truncating division leaves it.
    p.createSchema(pureNode("Remainder Float", {{"input", F, "Number"}, {"divisor", F, "Divisor"}},
                            {{"remainder", F, "Remainder"}}, [](const Values& in) -> Values {
                                return {std::fmod(in[0].toFloat(), in[1].toFloat())};
                            }));
    p.createSchema(pureNode("Remainder Int", {{"input", I, "Number"}, {"divisor", I, "Divisor"}},
                            {{"remainder", I, "Remainder"}}, [](const Values& in) -> Values {
                                int64_t a = in[0].toInt(), b = in[1].toInt();
                                if (b == 0) throw Error("Remainder Int: division by zero");
                                return {b == -1 ? int64_t(0) : a % b};
                            }));
}

void declareRandom(Package& p) {
    const TypePtr I = intType(), F = floatType();
    p.createSchema(pureNode("Random Float", {}, {{"output", F}},
                            [](const Values&) -> Values { return {random01()}; }));
    p.createSchema(pureNode("Random Float In Range", {{"min", F, "Min"}, {"max", F, "Max"}},
                            {{"output", F}}, [](const Values& in) -> Values {
                                double min = in[0].toFloat(), max = in[1].toFloat();
                                return {min + random01() * (max - min)};
                            }));
    p.createSchema(pureNode("Random Integer", {}, {{"output", I}}, [](const Values&) -> Values {
        return {int64_t(random01() < 0.5 ? 0 : 1)};
    }));
    p.createSchema(pureNode("Random Integer In Range", {{"min", I, "Min"}, {"max", I, "Max"}},
                            {{"output", I}}, [](const Values& in) -> Values {
                                double min = in[0].toFloat(), max = in[1].toFloat();
                                return {toInt(min + std::floor(random01() * (max + 1 - min)),
                                              "Random Integer In Range")};
                            }));
}

void declareComparisons(Package& p) {
    const TypePtr B = boolType();
    for (auto [name, type] : {std::pair<const char*, TypePtr>{"Compare Float", floatType()},
                              {"Compare Int", intType()}}) {
        bool ints = type->kind() == TypeKind::Int;
        p.createSchema(
            pureNode(name, {{"number", type, "Number"}, {"compare", type, "Compare against"}},
                     {{"outputE", B, "Equal"}, {"outputG", B, "Greater"}, {"outputL", B, "Less"}},
                     [ints](const Values& in) -> Values {
                         if (ints) {
                             int64_t a = in[0].toInt(), b = in[1].toInt();
                             return {a == b, a > b, a < b};
                         }
                         double a = in[0].toFloat(), b = in[1].toFloat();
                         return {a == b, a > b, a < b};
                     }));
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
