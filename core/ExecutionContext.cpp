/*
 * Runs a graph from one root node: an ExecutionContext is made per run, keeps the root alive, and
 * stores the values that data outputs produce while the run lasts. It starts the root either with
 * incoming data (start) or by replaying the root's last remembered outputs (startByHand). Each
 * node run through runNode first evaluates its data inputs, recomputing pure sources and checking
 * that other sources already stored a value, then calls its schema's runNow or awaits its run, and
 * an exec node then continues along its "exec" output without waiting. NodeContext is what a
 * running node sees: it hands control to connected nodes, reads stored inputs and gets or sets
 * variables. Nodes are announced on NodeExecutionBus as they run, and deliver calls the listeners
 * registered for that node.
 */
#include "core/ExecutionContext.h"

#include "core/Graph.h"
#include "core/Log.h"
#include "core/Project.h"
#include "core/ValueFit.h"

#include <QTimer>
#include <climits>

Q_LOGGING_CATEGORY(lcEngine, "lattiscope.engine")

namespace lattiscope {

namespace {

// Number of ExecutionContexts alive: raised in the constructor, lowered in the destructor, read by
// liveContexts.
int liveCount = 0;

// Pure nodes that feed each other in a cycle would never finish evaluating.
constexpr int kMaxPureDepth = 256;

// A type of its own, so evaluateInputs can let a cycle through while it only logs every other
// failure.
struct PureCycleError : Error {
    using Error::Error;
};

// Branches started without waiting run at once, nested in the caller, as long as the nesting
// stays shallow; deeper (an exec chain that loops back on itself) they go through the event
// loop, so the stack cannot overflow and the application stays responsive.
constexpr int kMaxInlineSpawns = 200;
// How many runDetached calls spawnDetached has nested inside one another right now. For example,
// with 200 already nested, the next spawn goes through the event loop.
int inlineSpawns = 0;

// A coroutine that nobody awaits. It suspends at neither start nor end, so its body runs at once
// and its frame goes back to FramePool when it finishes.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
        static void* operator new(std::size_t size) { return FramePool::allocate(size); }
        static void operator delete(void* frame, std::size_t size) noexcept {
            FramePool::release(frame, size);
        }
    };
};

// The frame owns the task, so the task outlives the spawner's call. Failures derived from
// std::exception are logged as warnings instead of reaching the spawner.
Detached runDetached(Task<void> task) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        qCWarning(lcEngine).noquote() << e.what();
    }
}

// An already finished task, returned when there is no connected node, so callers can always
// co_await the result.
Task<void> completed() {
    co_return;
}

} // namespace

// The counter is raised only for the time runDetached takes to return, which is its first
// suspension or its end. It therefore measures nesting, not how many tasks are pending. Past the
// limit, the task sits in a shared_ptr so the queued lambda can be copied and the task moved out
// once, on the loop's next turn.
void spawnDetached(Task<void> task) {
    if (inlineSpawns >= kMaxInlineSpawns) {
        auto held = std::make_shared<Task<void>>(std::move(task));
        QTimer::singleShot(0, [held] { runDetached(std::move(*held)); });
        return;
    }
    ++inlineSpawns;
    runDetached(std::move(task));
    --inlineSpawns;
}

Task<void> delayMs(int64_t ms) {
    struct Awaiter {
        int ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const {
            QTimer::singleShot(ms, [h] { h.resume(); });
        }
        void await_resume() const noexcept {}
    };
    // QTimer takes an int. A delay of -5 becomes 0 and 3,000,000,000 becomes INT_MAX. The
    // coroutine resumes from the event loop when the timer fires.
    co_await Awaiter{int(std::clamp<int64_t>(ms, 0, INT_MAX))};
}

NodeExecutionBus& NodeExecutionBus::instance() {
    static NodeExecutionBus bus;
    return bus;
}

Subscription NodeExecutionBus::subscribe(const Node* node, std::function<void(Node&)> listener) {
    // One shared signal per node, made on the first subscription.
    auto& signal = listeners_[node];
    if (!signal) signal = std::make_shared<Signal<Node&>>();
    auto listening = std::make_shared<Subscription>(signal->connect(std::move(listener)));
    // Unsubscribing drops the connection, then erases the node's entry once its signal has no
    // listeners left, so nodes nobody listens to leave no entries. The bus is a static singleton,
    // so capturing this is valid for as long as the program runs.
    return Subscription([this, node, listening] {
        listening->reset();
        auto it = listeners_.find(node);
        if (it != listeners_.end() && (*it)->empty()) listeners_.erase(it);
    });
}

void NodeExecutionBus::deliver(Node& node) {
    auto it = listeners_.constFind(&node);
    if (it == listeners_.constEnd()) return;
    // The copy keeps the signal alive even if a listener unsubscribes the last connection and its
    // map entry is erased during emit.
    auto signal = *it; // may unsubscribe while called
    signal->emit(node);
}

std::shared_ptr<ExecutionContext> ExecutionContext::create(Node& root) {
    return std::shared_ptr<ExecutionContext>(new ExecutionContext(root));
}

// The context holds the root by shared ownership, so the root stays valid through every suspension
// of the run.
ExecutionContext::ExecutionContext(Node& root) : root_(root.shared_from_this()) {
    ++liveCount;
}

ExecutionContext::~ExecutionContext() {
    --liveCount;
}

int ExecutionContext::liveContexts() {
    return liveCount;
}

// Up to 16 distinct outputs live in a flat list that is searched linearly. When a 17th arrives,
// the 16 are indexed by pin, the new one goes in at position 16, and from then on lookups use the
// hash. Storing to an output that is already present replaces its value in place.
void ExecutionContext::store(const Pin* output, Value value) {
    if (!index_.isEmpty()) {
        auto it = index_.constFind(output);
        if (it != index_.constEnd()) {
            values_[*it].second = std::move(value);
            return;
        }
        index_.insert(output, values_.size());
    } else {
        for (auto& [pin, stored] : values_)
            if (pin == output) {
                stored = std::move(value);
                return;
            }
        if (values_.size() == 16) {
            // A run that outgrows the flat list is a long one: an index sized for a few hundred
            // outputs from the start spares it the rehashes of growing there.
            index_.reserve(256);
            for (size_t i = 0; i < values_.size(); ++i)
                index_.insert(values_[i].first, i);
        }
        if (!index_.isEmpty()) index_.insert(output, values_.size());
    }
    values_.emplace_back(output, std::move(value));
}

// Callers that keep the value, such as getInput, copy it at once rather than holding the pointer
// across later stores.
const Value* ExecutionContext::stored(const Pin* output) const {
    if (!index_.isEmpty()) {
        auto it = index_.constFind(output);
        return it == index_.constEnd() ? nullptr : &values_[*it].second;
    }
    for (const auto& [pin, value] : values_)
        if (pin == output) return &value;
    return nullptr;
}

void ExecutionContext::start(Value data) {
    spawnDetached(runRoot(shared_from_this(), std::move(data)));
}

// self keeps the context alive while the run is suspended. The io and pins handles are held for
// the same span. A root disposed before the run starts does nothing.
Task<void> ExecutionContext::runRoot(std::shared_ptr<ExecutionContext> self, Value data) {
    Node& node = *self->root_;
    if (node.isDisposed()) co_return;
    auto io = node.ioReturnShared();
    auto pins = node.ioShared();
    NodeExecutionBus::instance().announce(node);
    NodeContext ctx(*self, node);
    RunArgs args{ctx, *io, node.schema().properties, node.graph(), data};
    if (node.schema().runNow)
        node.schema().runNow(args);
    else if (node.schema().run)
        co_await node.schema().run(args);
}

void ExecutionContext::startByHand() {
    spawnDetached(runRootByHand(shared_from_this()));
}

// Replays the root without new data. Each data output gets its last remembered value, or its
// type's default when there is none. Then every exec output is followed in pin order, each one
// awaited before the next.
Task<void> ExecutionContext::runRootByHand(std::shared_ptr<ExecutionContext> self) {
    Node& node = *self->root_;
    if (node.isDisposed()) co_return;
    auto pins = node.ioShared();
    NodeExecutionBus::instance().announce(node);
    const auto& last = node.lastEventOutputs();
    std::vector<const ExecOutput*> execs;
    for (const auto& pin : node.state().outputs) {
        if (const auto* exec = pinAs<ExecOutput>(pin.get())) {
            execs.push_back(exec);
        } else if (const auto* data = pinAs<DataOutput>(pin.get())) {
            auto it = last.constFind(data->id());
            self->store(data, it != last.constEnd() ? *it : data->type()->defaultValue());
        }
    }
    NodeContext ctx(*self, node);
    for (const ExecOutput* exec : execs)
        co_await ctx.exec(exec);
}

// Only data outputs with a stored value are kept, keyed by pin id, so runRootByHand can replay
// them later.
void ExecutionContext::rememberRootOutputs() {
    QHash<QString, Value> outputs;
    for (const auto& pin : root_->state().outputs)
        if (const Value* value = pinAs<DataOutput>(pin.get()) ? stored(pin.get()) : nullptr)
            outputs.insert(pin->id(), *value);
    root_->setLastEventOutputs(std::move(outputs));
}

// Depth grows by one for each pure hop: runNode starts at 0 and each runPure evaluates its own
// inputs one deeper. A pure node is recomputed every time it is read. Without runNow only its
// inputs are evaluated.
void ExecutionContext::runPure(Node& node, int depth) {
    if (depth > kMaxPureDepth)
        throw PureCycleError("Pure nodes feed each other in a cycle; evaluation stopped at " +
                             node.state().name);
    NodeExecutionBus::instance().announce(node);
    evaluateInputs(node, depth + 1);
    const NodeSchema& schema = node.schema();
    if (!schema.runNow) return;
    NodeContext ctx(*this, node);
    static const Value noData;
    RunArgs args{ctx, node.ioReturn(), schema.properties, node.graph(), noData};
    schema.runNow(args);
}

void ExecutionContext::evaluateInputs(Node& node, int depth) {
    for (const auto& pin : node.state().inputs) {
        auto* input = pinAs<DataInput>(pin.get());
        // Unconnected inputs need no evaluation, since getInput falls back to defaults for them.
        if (!input || !input->connection()) continue;
        DataOutput* source = input->connection();
        Node& sourceNode = *source->node();
        // A failed evaluation leaves the input unreadable; the node still runs.
        try {
            if (sourceNode.schema().kind == SchemaKind::Pure)
                runPure(sourceNode, depth);
            else if (!stored(source))
                throw Error("Data for Pin " + source->id() + ", Node " + sourceNode.state().name +
                            " not found!");
        } catch (const PureCycleError&) {
            throw; // a cycle ends the whole evaluation
        } catch (const std::exception& e) {
            qCDebug(lcEngine).noquote() << e.what();
        }
    }
}

// Passes shared ownership of both the context and the node, so neither is destroyed while the
// coroutine is suspended.
Task<void> ExecutionContext::execNode(Node& node) {
    return runNode(shared_from_this(), node.shared_from_this());
}

Task<void> ExecutionContext::runNode(std::shared_ptr<ExecutionContext> self,
                                     std::shared_ptr<Node> keep) {
    Node& node = *keep;
    const NodeSchema& schema = node.schema();
    if (schema.isEventNode()) throw Error("Cannot exec an Event node!");
    if (node.isDisposed()) throw Error("Cannot run " + node.state().name + ": it was deleted");
    auto io = node.ioReturnShared();
    auto pins = node.ioShared();
    NodeExecutionBus::instance().announce(node);
    try {
        // A failed input evaluation, including a pure cycle, is logged and the node runs anyway.
        self->evaluateInputs(node, 0);
    } catch (const std::exception& e) {
        qCWarning(lcEngine).noquote() << e.what();
    }
    NodeContext ctx(*self, node);
    static const Value noData;
    RunArgs args{ctx, *io, schema.properties, node.graph(), noData};
    if (schema.runNow)
        schema.runNow(args);
    else if (schema.run)
        co_await schema.run(args);
    // Only Exec-kind nodes continue here. Other kinds choose their outputs themselves through
    // NodeContext::exec.
    if (schema.kind == SchemaKind::Exec) self->continueAfter(node);
}

void ExecutionContext::continueAfter(Node& node) {
    // An exec node's chain goes on without being waited for. The id is built once: converting
    // it from UTF-8 on every step costs as much as the lookup.
    static const QString execId = QStringLiteral("exec");
    // Only the output with id "exec" is followed.
    auto* out = pinAs<ExecOutput>(node.output(execId));
    if (out && out->connection()) spawnDetached(execNode(*out->connection()->node()));
}

Task<void> NodeContext::exec(const ExecOutput* output) {
    // When the root event node passes control on, the values its data outputs hold at that moment
    // are remembered for a later replay.
    if (&node_ == &execution_.root() && node_.schema().isEventNode())
        execution_.rememberRootOutputs();
    if (!output || !output->connection()) return completed();
    return execution_.execNode(*output->connection()->node());
}

Task<void> NodeContext::exec(const QString& outputId) {
    return exec(pinAs<ExecOutput>(node_.output(outputId)));
}

Task<void> NodeContext::execScope(const ScopeOutput* output, Record values) {
    if (!output || !output->connection()) return completed();
    // The record is stored on the scope output, where the connected node's scope input reads it
    // through getInput.
    execution_.store(output, Value(std::move(values)));
    return execution_.execNode(*output->connection()->node());
}

void NodeContext::setOutput(const QString& outputId, Value value) {
    if (Pin* pin = node_.output(outputId)) setOutput(pin, std::move(value));
}

// An unconnected data input yields its own default unless that is absent, and otherwise its type's
// default. An unconnected scope input, or any other pin kind, yields an empty Value. A connected
// input returns a copy of its source's stored value and throws if none was stored.
Value NodeContext::getInput(const Pin* input) const {
    const Pin* source = nullptr;
    if (const auto* data = pinAs<DataInput>(const_cast<Pin*>(input))) {
        if (!data->connection()) {
            if (!data->defaultValue().isAbsent()) return data->defaultValue();
            return data->type()->defaultValue();
        }
        source = data->connection();
    } else if (const auto* scope = pinAs<ScopeInput>(const_cast<Pin*>(input))) {
        if (!scope->connection()) return Value();
        source = scope->connection();
    } else {
        return Value();
    }
    if (const Value* value = execution_.stored(source)) return *value;
    throw Error("Data not found for input '" + input->id() + "'!");
}

Value NodeContext::getInput(const QString& inputId) const {
    Pin* pin = node_.input(inputId);
    if (!pin) throw Error("Data not found for input '" + inputId + "'!");
    return getInput(pin);
}

Value NodeContext::getProperty(const PropertyDecl& property) const {
    return node_.getProperty(property);
}

Option<Variable*> NodeContext::getVariable(VariableScope scope, int64_t id) const {
    // A disposed node no longer has a graph or project to look in.
    if (node_.isDisposed()) return None;
    Variable* v =
        scope == VariableScope::Graph ? node_.graph().variable(id) : node_.project().variable(id);
    return Option<Variable*>::fromNullable(v);
}

void NodeContext::setVariable(VariableScope scope, int64_t id, Value value) const {
    // When the variable does not exist, nothing is set and nothing is thrown.
    getVariable(scope, id).peek([&](Variable* v) {
        // A value of another type would be saved as such and could not be read back.
        if (auto misfit = misfitOf(value, v->type()))
            throw Error("Cannot set variable " + v->name() + " of type " + v->type()->toString() +
                        ": " + *misfit);
        v->setValue(std::move(value));
    });
}

} // namespace lattiscope
