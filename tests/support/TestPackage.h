#pragma once

#include "core/engine/Completion.h"
#include "core/engine/Core.h"
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"

#include <QHash>
#include <deque>
#include <memory>
#include <vector>

// A package of small node kinds for engine tests; what they see is recorded for checking.
namespace lattiscope::testing {

struct Recorder {
    std::vector<Value> seen;
    int64_t counter = 0;
    // What "Hold" nodes wait for, oldest first; completing one lets its run go on.
    std::deque<std::shared_ptr<Completion<bool>>> holds;
    // Listener nodes by the channel property they listen on.
    QHash<QString, EmitFn> listeners;
    int listenersStarted = 0;
};

inline NodeSchema schemaOf(QString name, std::optional<SchemaKind> kind,
                           std::function<std::any(IOContext&)> createIO) {
    NodeSchema s;
    s.name = std::move(name);
    s.kind = kind;
    s.createIO = std::move(createIO);
    return s;
}

inline Task<void> holdOn(Recorder& rec) {
    auto held = std::make_shared<Completion<bool>>();
    rec.holds.push_back(held);
    co_await Completion<bool>::wait(held);
}

inline std::unique_ptr<Package> createTestPackage(Recorder& rec) {
    auto p = std::make_unique<Package>("Test");

    // Event "test": outputs the event's number, then runs its chain.
    NodeSchema onTest = schemaOf("On Test", std::nullopt, [](IOContext& ctx) {
        ctx.io().execOutput("exec");
        ctx.io().dataOutput("value", intType());
        ctx.io().dataInput("unevaluated", intType());
        return std::any();
    });
    onTest.event = QString("test");
    onTest.run = [](RunArgs& args) -> Task<void> {
        args.ctx.setOutput("value", args.data.toInt());
        co_await args.ctx.exec("exec");
    };
    p->createEventSchema(std::move(onTest));

    // Bound to the event named by its "name" property; unbound while it is empty.
    NodeSchema onNamed = schemaOf("On Named", std::nullopt, [](IOContext& ctx) {
        ctx.io().execOutput("exec");
        return std::any();
    });
    onNamed.properties = {PropertyDecl::value("name", "Name", stringType())};
    onNamed.event = EventNameFn([](Node& node) -> std::optional<QString> {
        QString name = node.getProperty("name").toStringValue();
        return name.isEmpty() ? std::nullopt : std::optional(name);
    });
    onNamed.run = [](RunArgs& args) -> Task<void> { co_await args.ctx.exec("exec"); };
    p->createEventSchema(std::move(onNamed));

    // Listens on the channel its property names.
    NodeSchema listener = schemaOf("Listener", SchemaKind::Event, [](IOContext& ctx) {
        ctx.io().execOutput("exec");
        ctx.io().dataOutput("value", intType());
        return std::any();
    });
    listener.properties = {PropertyDecl::value("channel", "Channel", stringType())};
    listener.createListener = [&rec](Node& node, EmitFn emit) -> Subscription {
        QString channel = node.getProperty("channel").toStringValue();
        if (channel.isEmpty()) throw Error("no channel");
        rec.listeners.insert(channel, std::move(emit));
        ++rec.listenersStarted;
        return Subscription([&rec, channel] { rec.listeners.remove(channel); });
    };
    listener.run = [](RunArgs& args) -> Task<void> {
        args.ctx.setOutput("value", args.data.toInt());
        co_await args.ctx.exec("exec");
    };
    p->createSchema(std::move(listener));

    NodeSchema record = schemaOf("Record", SchemaKind::Exec, [](IOContext& ctx) {
        return std::any(ctx.io().dataInput("value", wildcardOf(ctx.io().wildcard())));
    });
    record.runNow = [&rec](RunArgs& args) {
        rec.seen.push_back(args.ctx.getInput(nodeIO<DataInput*>(args)));
    };
    p->createSchema(std::move(record));

    NodeSchema readList = schemaOf("Read List", SchemaKind::Exec, [](IOContext& ctx) {
        return std::any(ctx.io().dataInput("list", listOf(intType())));
    });
    readList.runNow = [&rec](RunArgs& args) {
        rec.seen.push_back(args.ctx.getInput(nodeIO<DataInput*>(args)));
    };
    p->createSchema(std::move(readList));

    // Acts on the world: what it sends is seen, and it answers with what it sent.
    NodeSchema send = schemaOf("Send", SchemaKind::Exec, [](IOContext& ctx) {
        return std::any(std::pair(ctx.io().dataInput("text", stringType()),
                                  ctx.io().dataOutput("answer", stringType())));
    });
    send.runNow = [&rec](RunArgs& args) {
        auto [in, out] = nodeIO<std::pair<DataInput*, DataOutput*>>(args);
        const Value text = args.ctx.getInput(in);
        rec.seen.push_back(text);
        args.ctx.setOutput(out, "sent " + text.toStringValue());
    };
    send.actsOnWorld = true;
    p->createSchema(std::move(send));

    NodeSchema fail = schemaOf("Fail", SchemaKind::Exec, nullptr);
    fail.runNow = [](RunArgs&) { throw Error("boom"); };
    p->createSchema(std::move(fail));

    NodeSchema sleep = schemaOf("Sleep", SchemaKind::Exec, [](IOContext& ctx) {
        return std::any(ctx.io().dataInput("ms", intType()));
    });
    sleep.run = [](RunArgs& args) -> Task<void> {
        co_await delayMs(args.ctx.getInput(nodeIO<DataInput*>(args)).toInt());
    };
    p->createSchema(std::move(sleep));

    // Waits until the test lets it go, as a run waits for a delay or a request.
    NodeSchema hold = schemaOf("Hold", SchemaKind::Exec, nullptr);
    hold.run = [&rec](RunArgs&) -> Task<void> { co_await holdOn(rec); };
    p->createSchema(std::move(hold));

    NodeSchema addOne = schemaOf("Add One", SchemaKind::Pure, [](IOContext& ctx) {
        return std::any(
            std::pair(ctx.io().dataInput("in", intType()), ctx.io().dataOutput("out", intType())));
    });
    addOne.runNow = [](RunArgs& args) {
        auto [in, out] = nodeIO<std::pair<DataInput*, DataOutput*>>(args);
        args.ctx.setOutput(out, args.ctx.getInput(in).toInt() + 1);
    };
    p->createSchema(std::move(addOne));

    // A new number on every evaluation, like a random number.
    NodeSchema counter = schemaOf("Counter", SchemaKind::Pure, [](IOContext& ctx) {
        return std::any(ctx.io().dataOutput("value", intType()));
    });
    counter.runNow = [&rec](RunArgs& args) {
        args.ctx.setOutput(nodeIO<DataOutput*>(args), ++rec.counter);
    };
    p->createSchema(std::move(counter));

    return p;
}

} // namespace lattiscope::testing
