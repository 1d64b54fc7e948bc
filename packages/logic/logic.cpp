/*
 * Builds the "Logic" package. Each node is a NodeSchema whose createIO declares the node's pins
 * and returns a small struct of pin pointers, and the run functions get that struct back through
 * nodeIO with the same type. Pure nodes compute their outputs at once in runNow. Branch, the loops
 * and Switch drive execution by firing exec outputs and loop-body scopes; the loops and Switch are
 * coroutines that await each step. The five two-input boolean operators come from one builder and
 * differ only in the function passed to it. Wildcard pins tie together the types of the
 * Conditional, For Each and Switch pins.
 */
#include "packages/logic/logic.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/values/ValueCompare.h"

namespace lattiscope {

namespace {

// IO must be the struct that the same schema's createIO returned inside its std::any.
template <typename IO> const IO& pins(const RunArgs& args) {
    return nodeIO<IO>(args);
}

// Filled in createIO in the order one, two, value.
struct BinaryIO {
    DataInput* one;
    DataInput* two;
    DataOutput* value;
};

// op decides the result: for XOR with one = true and two = true, true != true gives false on
// value.
void addBooleanOperator(Package& package, const char* name, const char* description,
                        bool (*op)(bool, bool)) {
    NodeSchema s;
    s.name = name;
    s.description = description;
    s.pinDescriptions = {
        {"one", "The first condition"}, {"two", "The second condition"}, {"value", "The result"}};
    s.kind = SchemaKind::Pure;
    s.createIO = [](IOContext& ctx) -> std::any {
        return BinaryIO{ctx.io().dataInput("one", boolType()),
                        ctx.io().dataInput("two", boolType()),
                        ctx.io().dataOutput("value", boolType())};
    };
    // op is captured by value; both inputs are read as booleans on every run.
    s.runNow = [op](RunArgs& args) {
        const auto& io = pins<BinaryIO>(args);
        args.ctx.setOutput(
            io.value, op(args.ctx.getInput(io.one).toBool(), args.ctx.getInput(io.two).toBool()));
    };
    package.createSchema(std::move(s));
}

// The exec input is declared but not kept, because the run never reads it.
struct BranchIO {
    DataInput* condition;
    ExecOutput* onTrue;
    ExecOutput* onFalse;
};

struct ConditionalIO {
    DataInput* condition;
    DataInput* trueValue;
    DataInput* falseValue;
    DataOutput* output;
};

// Shared by For Each and For Loop: input is the list for one and the count for the other.
struct LoopIO {
    DataInput* input; // the list, or the number of loops
    ScopeOutput* body;
    ExecOutput* completed;
};

// Each pair joins a key's data input to the exec output that has the same id.
struct SwitchIO {
    DataInput* switchOn;
    DataOutput* switchOut;
    ExecOutput* fallback;
    std::vector<std::pair<DataInput*, ExecOutput*>> keys;
};

void addControlFlow(Package& p) {
    NodeSchema branch;
    branch.name = "Branch";
    branch.kind = SchemaKind::Base;
    branch.description = "Goes on through True when the condition holds, through False otherwise.";
    branch.pinDescriptions = {{"condition", "Which way to go on"}};
    branch.createIO = [](IOContext& ctx) -> std::any {
        auto& io = ctx.io();
        io.execInput("exec");
        auto* condition = io.dataInput("condition", boolType(), "Condition");
        return BranchIO{condition, io.execOutput("true", "True"), io.execOutput("false", "False")};
    };
    // Runs through runNow rather than as a coroutine, so the node returns as soon as the chosen
    // path is started.
    branch.runNow = [](RunArgs& args) {
        const auto& io = pins<BranchIO>(args);
        bool holds = args.ctx.getInput(io.condition).toBool();
        // What follows goes on by itself: a loop around the branch does not wait for it.
        spawnDetached(args.ctx.exec(holds ? io.onTrue : io.onFalse));
    };
    p.createSchema(std::move(branch));

    NodeSchema wait;
    wait.name = "Wait";
    wait.kind = SchemaKind::Exec;
    wait.description = "Pauses this run for a number of milliseconds, then goes on. Other runs "
                       "carry on meanwhile; a negative time does not wait.";
    wait.pinDescriptions = {{"delay", "How long to wait, in milliseconds"}};
    wait.createIO = [](IOContext& ctx) -> std::any {
        return ctx.io().dataInput("delay", intType(), "Wait in ms");
    };
    wait.run = [](RunArgs& args) -> Task<void> {
        // Only this run's coroutine is suspended for the delay.
        co_await delayMs(args.ctx.getInput(nodeIO<DataInput*>(args)).toInt());
    };
    p.createSchema(std::move(wait));
}

void addConditional(Package& p) {
    NodeSchema s;
    s.name = "Conditional";
    s.kind = SchemaKind::Pure;
    s.description = "Gives one of two values: the True value when the condition holds, the "
                    "False value otherwise.";
    s.pinDescriptions = {{"condition", "Which value to give"},
                         {"trueValue", "Given when the condition holds"},
                         {"falseValue", "Given when it does not"},
                         {"output", "The chosen value"}};
    s.createIO = [](IOContext& ctx) -> std::any {
        auto& io = ctx.io();
        // One wildcard ties both values and the output, so connecting an int to True makes False
        // and the output int as well.
        auto w = io.wildcard("");
        auto* condition = io.dataInput("condition", boolType(), "Condition");
        auto* whenTrue = io.dataInput("trueValue", wildcardOf(w), "True");
        auto* whenFalse = io.dataInput("falseValue", wildcardOf(w), "False");
        return ConditionalIO{condition, whenTrue, whenFalse,
                             io.dataOutput("output", wildcardOf(w))};
    };
    s.runNow = [](RunArgs& args) {
        const auto& io = pins<ConditionalIO>(args);
        bool holds = args.ctx.getInput(io.condition).toBool();
        // Only the chosen input is read: with the condition false, the output is the False value.
        args.ctx.setOutput(io.output, args.ctx.getInput(holds ? io.trueValue : io.falseValue));
    };
    p.createSchema(std::move(s));
}

void addLoops(Package& p) {
    NodeSchema forEach;
    forEach.name = "For Each";
    forEach.kind = SchemaKind::Base;
    forEach.description = "Runs the loop body once for every element of a list, in order, then "
                          "goes on through Completed. Elements added by the body are visited too.";
    forEach.pinDescriptions = {{"array", "The list to go through"}};
    forEach.createIO = [](IOContext& ctx) -> std::any {
        auto& io = ctx.io();
        auto w = io.wildcard("");
        io.execInput("exec");
        // The element output shares the list's wildcard, so a list of strings gives string
        // elements.
        auto* array = io.dataInput("array", listOf(wildcardOf(w)), "Array");
        auto* body = io.scopeOutput("body", "Loop Body", [&](ScopeBuilder& scope) {
            scope.output("element", wildcardOf(w), "Array Element")
                .output("index", intType(), "Array Index");
        });
        return LoopIO{array, body, io.execOutput("completed", "Completed")};
    };
    forEach.run = [](RunArgs& args) -> Task<void> {
        // A copy rather than a reference, kept in the coroutine frame across each co_await.
        const auto io = pins<LoopIO>(args);
        ListRef list = args.ctx.getInput(io.input).toList();
        // The list is not copied: elements added by the body are visited too.
        for (size_t i = 0; i < list->size(); ++i) {
            Record values;
            values.set("element", list->at(i));
            values.set("index", int64_t(i));
            // Each pass waits for the whole body scope to finish before the next index starts, so
            // bodies never overlap; index counts from 0.
            co_await args.ctx.execScope(io.body, std::move(values));
        }
        // Completed fires only after the last pass of the body has finished.
        co_await args.ctx.exec(io.completed);
    };
    p.createSchema(std::move(forEach));

    NodeSchema forLoop;
    forLoop.name = "For Loop";
    forLoop.kind = SchemaKind::Base;
    forLoop.description = "Runs the loop body a number of times, counting from 0, then goes on "
                          "through Completed.";
    forLoop.pinDescriptions = {{"numberOfLoops", "How many times to run the body"}};
    forLoop.createIO = [](IOContext& ctx) -> std::any {
        auto& io = ctx.io();
        io.execInput("exec");
        auto* count = io.dataInput("numberOfLoops", intType(), "Times to Loop");
        auto* body = io.scopeOutput("body", "Loop Body", [](ScopeBuilder& scope) {
            scope.output("index", intType(), "Array Index");
        });
        return LoopIO{count, body, io.execOutput("completed", "Completed")};
    };
    forLoop.run = [](RunArgs& args) -> Task<void> {
        const auto io = pins<LoopIO>(args);
        int64_t count = args.ctx.getInput(io.input).toInt();
        // A count of 0 or below skips the body and goes straight to Completed; a count of 3 gives
        // the indexes 0, 1 and 2.
        for (int64_t i = 0; i < count; ++i) {
            Record values;
            values.set("index", i);
            co_await args.ctx.execScope(io.body, std::move(values));
        }
        co_await args.ctx.exec(io.completed);
    };
    p.createSchema(std::move(forLoop));
}

void addSwitch(Package& p) {
    NodeSchema s;
    s.name = "Switch";
    s.kind = SchemaKind::Base;
    s.description = "Compares a value with each key and goes on through the first key that "
                    "equals it, or through Default when none does. The Keys property sets how "
                    "many keys there are.";
    // The key inputs follow the Keys property and have no descriptions of their own.
    s.pinDescriptions = {{"switchOn", "The value to compare with the keys"},
                         {"switchOut", "The same value, passed on"}};
    // The default of 1 gives a single key, key-0.
    s.properties = {PropertyDecl::value("number", "Keys", intType(), Value(int64_t(1)))};
    s.createIO = [](IOContext& ctx) -> std::any {
        auto& io = ctx.io();
        // The pins follow the property: Keys = 3 gives key-0, key-1 and key-2, each as a data
        // input plus an exec output with the same id.
        int64_t count = ctx.getProperty("number").toInt();
        auto w = io.wildcard("");
        io.execInput("exec");
        SwitchIO out;
        out.fallback = io.execOutput("exec", "Default");
        out.switchOn = io.dataInput("switchOn", wildcardOf(w), "Data In");
        out.switchOut = io.dataOutput("switchOut", wildcardOf(w), "Data Out");
        for (int64_t k = 0; k < count; ++k) {
            QString id = "key-" + QString::number(k);
            // The keys share the switch value's wildcard, so the keys and the value are of one
            // type.
            auto* key = io.dataInput(id, wildcardOf(w));
            out.keys.emplace_back(key, io.execOutput(id));
        }
        return out;
    };
    s.run = [](RunArgs& args) -> Task<void> {
        const auto io = pins<SwitchIO>(args);
        Value on = args.ctx.getInput(io.switchOn);
        // Data Out is set before any path fires, so whatever follows can read it.
        args.ctx.setOutput(io.switchOut, on);
        const ExecOutput* chosen = io.fallback;
        // Keys are checked in order and the first strictEquals match wins: with the value 5 and
        // keys 5 and 5, key-0's output fires. With Keys = 0, Default always fires.
        for (const auto& [key, output] : io.keys)
            if (strictEquals(args.ctx.getInput(key), on)) {
                chosen = output;
                break;
            }
        co_await args.ctx.exec(chosen);
    };
    p.createSchema(std::move(s));
}

} // namespace

std::unique_ptr<Package> createLogicPackage(const PackageEnvironment&) {
    auto p = std::make_unique<Package>("Logic");
    addControlFlow(*p);
    // Captureless lambdas convert to the bool(*)(bool, bool) the builder takes.
    addBooleanOperator(*p, "AND", "True when both conditions hold.",
                       [](bool a, bool b) { return a && b; });
    addBooleanOperator(*p, "NAND", "False only when both conditions hold.",
                       [](bool a, bool b) { return !(a && b); });
    addBooleanOperator(*p, "OR", "True when either condition holds.",
                       [](bool a, bool b) { return a || b; });
    addBooleanOperator(*p, "NOR", "True only when neither condition holds.",
                       [](bool a, bool b) { return !(a || b); });
    addBooleanOperator(*p, "XOR", "True when exactly one of the conditions holds.",
                       [](bool a, bool b) { return a != b; });

    NodeSchema negate;
    negate.name = "NOT";
    negate.kind = SchemaKind::Pure;
    negate.description = "Turns true into false and false into true.";
    negate.pinDescriptions = {{"input", "The condition"}, {"output", "Its opposite"}};
    negate.createIO = [](IOContext& ctx) -> std::any {
        // NOT keeps its pins in a std::pair, so its run must ask for the same pair type.
        return std::pair(ctx.io().dataInput("input", boolType()),
                         ctx.io().dataOutput("output", boolType()));
    };
    negate.runNow = [](RunArgs& args) {
        const auto& [in, out] = pins<std::pair<DataInput*, DataOutput*>>(args);
        args.ctx.setOutput(out, !args.ctx.getInput(in).toBool());
    };
    p->createSchema(std::move(negate));

    addConditional(*p);
    addLoops(*p);
    addSwitch(*p);
    return p;
}

} // namespace lattiscope
