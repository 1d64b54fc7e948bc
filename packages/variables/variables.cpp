/*
 * Declares the Variables package: getters and setters for graph and project variables, plus an
 * event node for changes of a graph variable. Every schema has a "variable" property whose options
 * are the variables of the node's graph or project, each stored as its numeric id. While its pins
 * are built, a node records that it depends on that scope's variable list, and the chosen
 * variable's type and name shape its one data pin. What createIO finds is kept as std::any and
 * read back at run time through nodeIO. A null pin there means nothing is chosen, and the run then
 * does nothing.
 */
#include "packages/variables/variables.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"

namespace lattiscope {

namespace {

// One option per variable, in list order: its value is the variable's id and its label is its
// name. An empty list gives no options.
std::vector<SourceOption> optionsOf(const std::vector<std::unique_ptr<Variable>>& variables) {
    std::vector<SourceOption> out;
    for (const auto& v : variables)
        out.push_back({Value(v->id()), v->name()});
    return out;
}

PropertyDecl variableProperty(VariableScope scope) {
    return PropertyDecl::sourceChoice("variable", "Variable", [scope](const Node& node) {
        // The list is read each time options are asked for, so newly added or removed variables
        // show up. The scope is captured by value, one list per schema.
        return optionsOf(scope == VariableScope::Graph ? node.graph().variables()
                                                       : node.project().variables());
    });
}

// The chosen variable, or nullptr while none (or one that no longer exists) is chosen. The
// property reads as the chosen option's own id, a number.
Variable* chosen(Node& node, VariableScope scope, const Value& property) {
    if (!property.isNumber()) return nullptr;
    int64_t id = property.toInt();
    return scope == VariableScope::Graph ? node.graph().variable(id) : node.project().variable(id);
}

// Reads the chosen variable while building; its name and type shape the pins.
Variable* chosenWhileBuilding(IOContext& ctx, VariableScope scope) {
    // Graph variables are keyed by this graph's id. Project variables form a single list, so their
    // topic uses kAny instead of an id.
    ctx.dependOn(scope == VariableScope::Graph
                     ? DataTopic{DataTopic::Kind::GraphVariables, ctx.graph().id()}
                     : DataTopic{DataTopic::Kind::ProjectVariables, DataTopic::kAny});
    return chosen(ctx.node(), scope, ctx.getProperty("variable"));
}

// What createIO leaves for runNow: both fields stay at their defaults when no variable could be
// resolved.
struct VariableIO {
    int64_t id = -1; // -1: no variable chosen
    Pin* pin = nullptr;
};

void getter(Package& p, const char* name, const char* description, VariableScope scope) {
    NodeSchema s;
    s.name = name;
    s.description = description;
    s.pinDescriptions = {{"", "The variable's value now"}};
    s.kind = SchemaKind::Pure;
    s.properties = {variableProperty(scope)};
    // Without a chosen variable the node gets no data pin at all, so a stale choice leaves a
    // pinless node until the property changes.
    s.createIO = [scope](IOContext& ctx) {
        VariableIO io;
        if (Variable* v = chosenWhileBuilding(ctx, scope)) {
            io.id = v->id();
            io.pin = ctx.io().dataOutput("", v->type(), v->name());
        }
        return std::any(io);
    };
    s.runNow = [scope](RunArgs& args) {
        const auto& io = nodeIO<VariableIO>(args);
        // With no pin there is nothing to fill. When variableValue gives no value, the output is
        // simply left unset.
        if (!io.pin) return;
        if (auto value = args.ctx.variableValue(scope, io.id))
            args.ctx.setOutput(io.pin, std::move(*value));
    };
    p.createSchema(std::move(s));
}

void setter(Package& p, const char* name, const char* description, VariableScope scope) {
    NodeSchema s;
    s.name = name;
    s.description = description;
    s.pinDescriptions = {{"", "The value to store"}};
    s.kind = SchemaKind::Exec;
    s.properties = {variableProperty(scope)};
    s.createIO = [scope](IOContext& ctx) {
        VariableIO io;
        if (Variable* v = chosenWhileBuilding(ctx, scope)) {
            io.id = v->id();
            io.pin = ctx.io().dataInput("", v->type(), v->name());
        }
        return std::any(io);
    };
    s.runNow = [scope](RunArgs& args) {
        const auto& io = nodeIO<VariableIO>(args);
        // Stores whatever the input holds under the id found at build time, so renaming the
        // variable does not break the link.
        if (io.pin) args.ctx.setVariable(scope, io.id, args.ctx.getInput(io.pin));
    };
    p.createSchema(std::move(s));
}

struct ChangedIO {
    int64_t id = -1;
    ExecOutput* exec = nullptr;
    DataOutput* output = nullptr;
};

void changed(Package& p) {
    NodeSchema s;
    s.name = "Graph Variable Changed";
    s.description = "Runs each time the chosen graph variable takes a new value, with that value.";
    s.pinDescriptions = {{"output", "The new value"}, {"previousOutput", "The value before"}};
    s.kind = SchemaKind::Event;
    s.properties = {variableProperty(VariableScope::Graph)};
    s.createIO = [](IOContext& ctx) {
        ChangedIO io;
        // The exec output exists even without a chosen variable, so the node's flow connections
        // survive while it is unset.
        io.exec = ctx.io().execOutput("exec");
        if (Variable* v = chosenWhileBuilding(ctx, VariableScope::Graph)) {
            io.id = v->id();
            io.output = ctx.io().dataOutput("output", v->type(), v->name());
            ctx.io().dataOutput("previousOutput", v->type(), "Previous Value");
        }
        return std::any(io);
    };
    // Emits on every later change of the chosen variable, not for the value it has now.
    s.createListener = [](Node& node, EmitFn emit) -> Subscription {
        // The variable is resolved when the listener is created. With none chosen, an empty
        // Subscription is returned and nothing is ever emitted.
        Variable* v = chosen(node, VariableScope::Graph, node.getProperty("variable"));
        if (!v) return {};
        int64_t id = v->id();
        // The value is read when the signal fires, so each emit carries the new value, tagged with
        // the id so runs can filter it.
        return v->changed().connect([v, id, emit] {
            Record data;
            data.set("variableId", id);
            data.set("value", v->value());
            emit(data);
        });
    };
    s.run = [](RunArgs& args) -> Task<void> {
        const auto io = nodeIO<ChangedIO>(args);
        const Record* data = args.data.ifRecord();
        // Data that is not a record, or a node without an output pin, ends the run without firing
        // exec.
        if (!io.output || !data) co_return;
        const Value* id = data->find("variableId");
        // Only changes of this node's own variable pass: a record with variableId 7 reaching a
        // node built for id 3 returns here.
        if (!id || id->toInt() != io.id) co_return;
        // The value is taken as present because the listener always sets it next to variableId.
        args.ctx.setOutput(io.output, *data->find("value"));
        // The output is set before exec is awaited, so downstream nodes read the new value.
        co_await args.ctx.exec(io.exec);
    };
    p.createSchema(std::move(s));
}

} // namespace

// The environment is not used. Getter and setter pairs come first for each scope, then the change
// event.
std::unique_ptr<Package> createVariablesPackage(const PackageEnvironment&) {
    auto p = std::make_unique<Package>("Variables");
    getter(*p, "Get Graph Variable", "Gives the value of the chosen variable of this graph.",
           VariableScope::Graph);
    setter(*p, "Set Graph Variable",
           "Stores a value in the chosen variable of this graph; nodes reading it see the new "
           "value from then on.",
           VariableScope::Graph);
    getter(*p, "Get Project Variable",
           "Gives the value of the chosen variable shared by every graph of the project.",
           VariableScope::Project);
    setter(*p, "Set Project Variable",
           "Stores a value in the chosen variable shared by every graph of the project.",
           VariableScope::Project);
    changed(*p);
    return p;
}

} // namespace lattiscope
