#include "core/engine/ExecutionContext.h"

#include "core/engine/NodeExecutionBus.h"
#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "core/runs/Rehearsal.h"
#include "core/runs/RunHistory.h"
#include "core/runs/RunLanes.h"
#include "core/schemas/MissingSchema.h"
#include "core/services/Log.h"
#include "core/values/ValueFit.h"

#include <QTimer>
#include <climits>

namespace lattiscope {

namespace {

int liveCount = 0;

// Pure nodes that feed each other in a cycle would never finish evaluating.
constexpr int kMaxPureDepth = 256;

struct PureCycleError : Error {
    using Error::Error;
};

// Branches started without waiting, and chains of nodes that never wait, run at once in the
// caller as long as they stay short; past that (an exec chain that loops back on itself)
// they go on from the event loop, so the stack cannot overflow and the application stays
// responsive.
constexpr int kMaxInlineSteps = 200;
int inlineSteps = 0;

// Counts steps run at once against that bound for as long as it lives.
class InlineSteps {
public:
    InlineSteps() = default;
    InlineSteps(const InlineSteps&) = delete;
    InlineSteps& operator=(const InlineSteps&) = delete;
    ~InlineSteps() { inlineSteps -= taken_; }
    static bool left() { return inlineSteps < kMaxInlineSteps; }
    void take() {
        ++inlineSteps;
        ++taken_;
    }

private:
    int taken_ = 0;
};

// A branch nobody waits for ends at its error, which goes to the diagnostic log.
void logBranchError(const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const RunCancelled&) { // the run was meant to end there
    } catch (const std::exception& e) {
        qCWarning(lcEngine).noquote() << e.what();
    } catch (...) { // nothing to say about it
    }
}

// Owns itself: it ends when its task does, or is destroyed when its task waits for what can
// never come (see Completion).
struct Detached {
    struct promise_type : detail::FrameLink {
        Detached get_return_object() noexcept {
            unownedTop = std::coroutine_handle<promise_type>::from_promise(*this);
            return {};
        }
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

Detached runDetached(Task<void> task) {
    try {
        co_await task;
    } catch (...) {
        logBranchError(std::current_exception());
    }
}

// Whether the node may run at once, inside the call that asks for it: it never waits, and
// not too many steps have run at once already.
bool runsAtOnce(const Node& node) {
    const NodeSchema& schema = node.schema();
    return !schema.run && !schema.isEventNode() && !node.isDisposed() && InlineSteps::left();
}

// The node an exec node's chain goes on to, or nullptr.
Node* nextInChain(const Node& node) {
    const ExecOutput* out = node.chainOutput();
    return out && out->connection() ? out->connection()->node() : nullptr;
}

const Value noData;

// A timer's wait; a run cancelled meanwhile ends at it.
std::shared_ptr<LaneClock>& waitClock() {
    static std::shared_ptr<LaneClock> clock;
    return clock;
}

struct DelayAwaiter {
    int ms;
    detail::FrameLink* frame = nullptr;
    bool await_ready() const noexcept { return false; }
    template <typename P> void await_suspend(std::coroutine_handle<P> h) {
        frame = &h.promise();
        if (const auto& clock = waitClock())
            clock->after(ms, [h] { h.resume(); });
        else
            QTimer::singleShot(ms, [h] { h.resume(); });
    }
    void await_resume() const { detail::throwIfRunCancelled(*frame); }
};

// What exec gives in a cancelled run: a loop awaiting it stops turning.
Task<void> cancelledTask() {
    return Task<void>::failed(std::make_exception_ptr(RunCancelled()));
}

QString messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

void spawnDetached(Task<void> task) {
    if (task.await_ready()) { // it ran at once: only its error is left
        try {
            task.await_resume();
        } catch (...) {
            logBranchError(std::current_exception());
        }
        return;
    }
    if (!InlineSteps::left()) {
        auto held = std::make_shared<Task<void>>(std::move(task));
        QTimer::singleShot(0, [held] { runDetached(std::move(*held)); });
        return;
    }
    InlineSteps steps;
    steps.take();
    runDetached(std::move(task));
}

void setWaitClock(std::shared_ptr<LaneClock> clock) {
    waitClock() = std::move(clock);
}

Task<void> delayMs(int64_t ms) {
    co_await DelayAwaiter{int(std::clamp<int64_t>(ms, 0, INT_MAX))};
}

std::shared_ptr<ExecutionContext>
ExecutionContext::create(Node& root, const std::shared_ptr<RunHistory>& history) {
    // One allocation for the context and its count: a run is made for every event.
    struct Made : ExecutionContext {
        Made(Node& root, const std::shared_ptr<RunHistory>& history)
            : ExecutionContext(root, history) {}
    };
    return std::make_shared<Made>(root, history);
}

ExecutionContext::ExecutionContext(Node& root, const std::shared_ptr<RunHistory>& history)
    : root_(root.shared_from_this()), bus_(root.graph().project().executionBus()),
      values_(root.graph().valueSlotCount()), history_(history),
      record_(history ? history->begin(root) : nullptr) {
    if (Rehearsal* rehearsal = root.graph().project().rehearsal(); rehearsal && rehearsal->on()) {
        rehearsal_ = rehearsal;
        if (record_) record_->rehearsal = true;
    }
    ++liveCount;
}

void ExecutionContext::announce(Node& node) {
    if (bus_) bus_->announce(node);
}

ExecutionContext::~ExecutionContext() {
    --liveCount;
    if (record_)
        if (auto history = history_.lock())
            history->finish(*record_, cancelled_ ? RunStatus::Cancelled : RunStatus::Finished);
    if (onEnd_) onEnd_();
}

int ExecutionContext::liveContexts() {
    return liveCount;
}

// What one node's run receives, with the node's pins and custom part held for as long as the
// run goes on, so a rebuild meanwhile cannot pull them away.
struct ExecutionContext::Step {
    Step(ExecutionContext& execution, Node& node, const Value& data, int step)
        : io(node.ioReturnShared()), pins(node.ioShared()),
          ctx(execution, node, step), args{ctx, *io, node.schema().properties, node.graph(), data} {
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

    std::shared_ptr<const std::any> io;
    std::shared_ptr<const IOBuilder> pins;
    NodeContext ctx;
    RunArgs args;
};

void ExecutionContext::start(Value data) {
    spawnDetached(runRoot(shared_from_this(), std::move(data)));
}

Task<void> ExecutionContext::runRoot(std::shared_ptr<ExecutionContext> self, Value data) {
    co_await detail::BelongToRun{&self->cancelled_};
    Node& node = *self->root_;
    if (node.isDisposed()) co_return;
    Step step(*self, node, data, self->begin(node));
    try {
        if (node.schema().runNow)
            node.schema().runNow(step.args);
        else if (node.schema().run)
            co_await node.schema().run(step.args);
    } catch (...) {
        self->failAt(node, std::current_exception());
        throw;
    }
}

void ExecutionContext::startByHand() {
    startWith(root_->lastEventOutputs());
}

void ExecutionContext::startWith(QHash<QString, Value> eventOutputs) {
    spawnDetached(runRootWith(shared_from_this(), std::move(eventOutputs)));
}

Task<void> ExecutionContext::runRootWith(std::shared_ptr<ExecutionContext> self,
                                         QHash<QString, Value> eventOutputs) {
    co_await detail::BelongToRun{&self->cancelled_};
    Node& node = *self->root_;
    if (node.isDisposed()) co_return;
    auto pins = node.ioShared();
    int stepIndex = self->begin(node);
    std::vector<const ExecOutput*> execs;
    for (const auto& pin : node.state().outputs) {
        if (const auto* exec = pinAs<ExecOutput>(pin.get())) {
            execs.push_back(exec);
        } else if (const auto* data = pinAs<DataOutput>(pin.get())) {
            auto it = eventOutputs.constFind(data->id());
            self->store(data,
                        Value(it != eventOutputs.constEnd() ? *it : data->type()->defaultValue()));
        }
    }
    self->keepOutputs(stepIndex, node);
    if (self->record_) self->record_->eventData = std::move(eventOutputs);
    NodeContext ctx(*self, node);
    for (const ExecOutput* exec : execs)
        co_await ctx.exec(exec);
}

namespace {

// Sets `outputs` to what the node's data outputs hold in the run, by id. When it holds the
// same ids already (from an earlier run of the event), the values are replaced in place.
void fillWithOutputs(QHash<QString, Value>& outputs, const Node& node,
                     const ExecutionContext& run) {
    auto eachOutput = [&](auto use) {
        for (const auto& pin : node.state().outputs)
            if (const Value* value = pinAs<DataOutput>(pin.get()) ? run.stored(pin.get()) : nullptr)
                use(pin->id(), *value);
    };
    qsizetype count = 0;
    bool sameIds = true;
    eachOutput([&](const QString& id, const Value& value) {
        ++count;
        if (!sameIds) return;
        auto it = outputs.find(id);
        if (it == outputs.end())
            sameIds = false;
        else
            *it = value;
    });
    if (sameIds && count == outputs.size()) return;
    outputs.clear();
    eachOutput([&](const QString& id, const Value& value) { outputs.insert(id, value); });
}

} // namespace

void ExecutionContext::rememberRootOutputs(int step) {
    QHash<QString, Value> outputs;
    if (record_) outputs = record_->takeEventDataRoom();
    fillWithOutputs(outputs, *root_, *this);
    if (record_) {
        record_->eventData = outputs;
        keepOutputs(step, *root_);
    }
    root_->setLastEventOutputs(std::move(outputs));
}

int ExecutionContext::begin(Node& node) {
    announce(node);
    return beginStep(node);
}

int ExecutionContext::beginStep(const Node& node) {
    return record_ ? record_->beginStep(node.id(), node.schema(), node.io()) : -1;
}

void ExecutionContext::keepOutputs(int step, const Node& node) {
    if (step < 0 || !node.io()) return;
    record_->keepOutputs(step, [&](auto keep) {
        for (const auto [index, slot] : node.io()->valueOutputs())
            if (const Value* value = values_.find(slot)) keep(index, *value);
    });
    // A run still going counts against the history's bound as it grows.
    if (record_->approximateBytes() > record_->counted + RunHistory::kCountEvery)
        if (auto history = history_.lock()) history->grew(*record_);
}

void ExecutionContext::took(const Node& node, const Pin* output) {
    if (!record_ || !output) return;
    const auto& pins = node.state().outputs;
    for (uint32_t i = 0; i < pins.size(); ++i)
        if (pins[i].get() == output) return record_->took(node.id(), i, node.io());
}

void ExecutionContext::failAt(const Node& node, const std::exception_ptr& error) {
    // What ends a cancelled run is its cancellation, not a failure of the node it was in.
    if (cancelled_) return;
    if (record_ && !record_->failed()) record_->failAt(node, messageOf(error));
}

void ExecutionContext::runPure(Node& node, int depth) {
    if (depth > kMaxPureDepth)
        throw PureCycleError("Pure nodes feed each other in a cycle; evaluation stopped at " +
                             node.state().name);
    announce(node);
    evaluateInputs(node, depth + 1);
    // What a node reads ran before it: steps come in the order the values flowed.
    int stepIndex = beginStep(node);
    const NodeSchema& schema = node.schema();
    if (!schema.runNow) return;
    NodeContext ctx(*this, node, stepIndex);
    RunArgs args{ctx, node.ioReturn(), schema.properties, node.graph(), noData};
    schema.runNow(args);
    keepOutputs(stepIndex, node);
}

void ExecutionContext::evaluateInputs(Node& node, int depth) {
    for (const auto& pin : node.state().inputs) {
        auto* input = pinAs<DataInput>(pin.get());
        if (!input || !input->connection()) continue;
        DataOutput* source = input->connection();
        Node& sourceNode = *source->node();
        // A failed evaluation leaves the input unreadable; the node still runs.
        try {
            if (sourceNode.schema().kind == SchemaKind::Pure)
                runPure(sourceNode, depth);
            else if (!stored(source))
                throw Error(notLoadedHere(sourceNode.schema())
                                .value_or("Data for Pin " + source->id() + ", Node " +
                                          sourceNode.state().name + " not found!"));
        } catch (const PureCycleError&) {
            throw; // a cycle ends the whole evaluation
        } catch (const std::exception& e) {
            qCDebug(lcEngine).noquote() << e.what();
        }
    }
}

Task<void> ExecutionContext::execNode(Node& node) {
    if (!runsAtOnce(node)) return runNode(shared_from_this(), node.shared_from_this());
    auto keep = node.shared_from_this(); // what the node does may delete it
    InlineSteps steps;
    steps.take();
    try {
        runAtOnce(node);
    } catch (...) {
        failAt(node, std::current_exception());
        return Task<void>::failed(std::current_exception());
    }
    continueAfter(node);
    return Task<void>::done();
}

Task<void> ExecutionContext::runNode(std::shared_ptr<ExecutionContext> self,
                                     std::shared_ptr<Node> keep) {
    co_await detail::BelongToRun{&self->cancelled_};
    Node& node = *keep;
    const NodeSchema& schema = node.schema();
    if (schema.isEventNode()) throw Error("Cannot exec an Event node!");
    if (node.isDisposed()) throw Error("Cannot run " + node.state().name + ": it was deleted");
    if (!schema.run) {
        self->runAtOnce(node);
    } else if (self->holdsBack(node)) {
        Step step(*self, node, noData, self->prepare(node));
        self->holdBack(node, step.ctx.step_);
        // A node that picks its own way on goes on along its first.
        if (schema.kind != SchemaKind::Exec)
            for (const PinPtr& pin : node.io()->outputs())
                if (const auto* exec = pinAs<ExecOutput>(pin.get())) {
                    co_await step.ctx.exec(exec);
                    break;
                }
    } else {
        Step step(*self, node, noData, self->prepare(node));
        try {
            co_await schema.run(step.args);
        } catch (...) {
            self->failAt(node, std::current_exception());
            throw;
        }
        if (self->cancelled_) co_return; // what it waited for came too late
        self->keepOutputs(step.ctx.step_, node);
        if (schema.actsOnWorld) self->rememberAnswer(node);
    }
    self->continueAfter(node);
}

void ExecutionContext::runAtOnce(Node& node) {
    Step step(*this, node, noData, prepare(node));
    if (holdsBack(node)) {
        holdBack(node, step.ctx.step_);
    } else if (node.schema().runNow) {
        node.schema().runNow(step.args);
        if (node.schema().actsOnWorld) rememberAnswer(node);
    }
    keepOutputs(step.ctx.step_, node);
}

bool ExecutionContext::holdsBack(const Node& node) const {
    return rehearsal_ && node.schema().actsOnWorld;
}

void ExecutionContext::holdBack(Node& node, int step) {
    WouldBeAction action{node.graph().id(), node.graph().name(), node.id(), node.state().name,
                         node.schema().name};
    NodeContext ctx(*this, node, step);
    for (const PinPtr& pin : node.io()->inputs())
        if (pin->kind() == PinKind::DataInput)
            action.args.emplace_back(pin->id(), ctx.getInput(pin.get()));
    for (const PinPtr& pin : node.io()->outputs())
        if (const auto* output = pinAs<DataOutput>(pin.get())) {
            const Value* answered = node.lastAnswer().find(pin->id()) != node.lastAnswer().end()
                                        ? &*node.lastAnswer().find(pin->id())
                                        : nullptr;
            store(output, answered ? Value(*answered) : output->type()->defaultValue());
        }
    if (record_ && record_->wouldBe.size() < RunRecord::kMostWouldBe)
        record_->wouldBe.push_back(describe(action));
    rehearsal_->held(std::move(action));
}

void ExecutionContext::rememberAnswer(Node& node) const {
    QHash<QString, Value> answer;
    for (const PinPtr& pin : node.io()->outputs())
        if (pin->kind() == PinKind::DataOutput)
            if (const Value* value = stored(pin.get())) answer.insert(pin->id(), *value);
    node.setLastAnswer(std::move(answer));
}

int ExecutionContext::prepare(Node& node) {
    announce(node);
    try {
        evaluateInputs(node, 0);
    } catch (const std::exception& e) {
        qCWarning(lcEngine).noquote() << e.what();
    }
    return beginStep(node);
}

void ExecutionContext::continueAfter(Node& node) {
    // An exec node's chain goes on without being waited for. Nodes that never wait run here,
    // one after the other; the first that waits goes on as a branch of its own.
    if (node.schema().kind != SchemaKind::Exec) return;
    InlineSteps steps;
    for (const Node* from = &node; Node* next = nextInChain(*from);) {
        if (cancelled_) return;
        took(*from, from->chainOutput());
        if (!runsAtOnce(*next)) {
            spawnDetached(execNode(*next));
            return;
        }
        auto keep = next->shared_from_this();
        steps.take();
        try {
            runAtOnce(*next);
        } catch (...) {
            failAt(*next, std::current_exception());
            logBranchError(std::current_exception());
            return;
        }
        if (next->schema().kind != SchemaKind::Exec) return;
        from = next;
    }
}

Task<void> NodeContext::exec(const ExecOutput* output) {
    if (&node_ == &execution_.root() && node_.schema().isEventNode())
        execution_.rememberRootOutputs(step_);
    else if (execution_.record_)
        execution_.keepOutputs(step_, node_);
    if (execution_.cancelled_) return cancelledTask();
    if (!output || !output->connection()) return Task<void>::done();
    execution_.took(node_, output);
    return execution_.execNode(*output->connection()->node());
}

Task<void> NodeContext::exec(const QString& outputId) {
    return exec(pinAs<ExecOutput>(node_.output(outputId)));
}

Task<void> NodeContext::execScope(const ScopeOutput* output, Record values) {
    if (execution_.cancelled_) return cancelledTask();
    if (!output || !output->connection()) return Task<void>::done();
    execution_.store(output, Value(std::move(values)));
    execution_.keepOutputs(step_, node_);
    execution_.took(node_, output);
    return execution_.execNode(*output->connection()->node());
}

void NodeContext::setOutput(const QString& outputId, Value value) {
    if (Pin* pin = node_.output(outputId)) setOutput(pin, std::move(value));
}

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
    const Value* value = execution_.stored(source);
    if (!value)
        throw Error(notLoadedHere(source->node()->schema())
                        .value_or("Data not found for input '" + input->id() + "'!"));
    // Only a stored file joins a Float output to an Int input (the output gave Ints once): the
    // input reads the nearest whole number, as it did then.
    if (const auto* data = pinAs<DataInput>(const_cast<Pin*>(input));
        data && data->type()->kind() == TypeKind::Int && value->kind() == ValueKind::Float)
        return nearestInt(value->toFloat());
    return *value;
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
    if (node_.isDisposed()) return None;
    Variable* v =
        scope == VariableScope::Graph ? node_.graph().variable(id) : node_.project().variable(id);
    return Option<Variable*>::fromNullable(v);
}

void NodeContext::setVariable(VariableScope scope, int64_t id, Value value) const {
    getVariable(scope, id).peek([&](Variable* v) {
        // A value of another type would be saved as such and could not be read back.
        if (auto misfit = misfitOf(value, v->type()))
            throw Error("Cannot set variable " + v->name() + " of type " + v->type()->toString() +
                        ": " + *misfit);
        if (execution_.rehearsal_)
            execution_.rehearsal_->setVariable(rehearsalScope(scope), id, std::move(value));
        else
            v->setValue(std::move(value));
    });
}

std::optional<Value> NodeContext::variableValue(VariableScope scope, int64_t id) const {
    std::optional<Value> value;
    getVariable(scope, id).peek([&](Variable* v) {
        const Value* rehearsed = execution_.rehearsal_
                                     ? execution_.rehearsal_->variable(rehearsalScope(scope), id)
                                     : nullptr;
        value = rehearsed ? *rehearsed : v->value();
    });
    return value;
}

int64_t NodeContext::rehearsalScope(VariableScope scope) const {
    return scope == VariableScope::Graph ? node_.graph().id() : -1;
}

} // namespace lattiscope
