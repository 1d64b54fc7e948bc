#pragma once

#include "EventLoop.h"
#include "TestPackage.h"

#include <gtest/gtest.h>

// A core with the test package and the packages under test, one graph, and helpers to wire
// nodes and run them.
namespace lattiscope::testing {

class NodeHarness : public ::testing::Test {
protected:
    Recorder rec;
    Core core;
    Package& test = core.registerPackage([this](Core&) { return createTestPackage(rec); });
    Graph& graph = core.project().createGraph();

    // Registers a package under test; nodes are looked up in every registered package.
    Package& use(const PackageFactory& factory) { return core.registerPackage(factory); }

    Node* add(const QString& schema) {
        for (const auto& p : core.packages())
            if (const NodeSchema* s = p->schema(schema)) return graph.createNode(*s, {0, 0});
        ADD_FAILURE() << "no schema " << schema.toStdString();
        return nullptr;
    }
    void link(Node* from, const QString& out, Node* to, const QString& in) {
        ASSERT_TRUE(graph.connectPins(*from->output(out), *to->input(in)))
            << from->state().name.toStdString() << "." << out.toStdString() << " → "
            << to->state().name.toStdString() << "." << in.toStdString();
    }
    void set(Node* node, const QString& input, Value value) {
        pinAs<DataInput>(node->input(input))->setDefaultValue(std::move(value));
    }
    // A Record node that records a fixed value.
    Node* recordOf(Value value) {
        Node* r = add("Record");
        set(r, "value", std::move(value));
        return r;
    }
    // Fires the test event and waits until every run has ended.
    void fire() {
        test.emitEvent("test", int64_t(0));
        ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    }
    // Runs a chain of exec nodes after the test event, then records one output when given;
    // returns what was recorded (nothing when the reading failed).
    Value outputAfter(const std::vector<Node*>& chain, Node* node = nullptr,
                      const QString& output = {}) {
        Node* event = add("On Test");
        Node* record = add("Record");
        Node* previous = event;
        for (Node* n : chain) {
            link(previous, "exec", n, "exec");
            previous = n;
        }
        if (node) {
            link(previous, "exec", record, "exec");
            link(node, output, record, "value");
        }
        rec.seen.clear();
        fire();
        graph.deleteNode(event->id());
        graph.deleteNode(record->id());
        return rec.seen.empty() ? Value() : rec.seen.front();
    }
    // Runs the exec node after the test event and records the named outputs after it, then
    // `true`: what was recorded, empty when the run failed before its end.
    std::vector<Value> run(Node* node, const std::vector<QString>& outputs) {
        Node* event = add("On Test");
        link(event, "exec", node, "exec");
        std::vector<Node*> made{event};
        Node* done = recordOf(true);
        link(recordAfter(node, outputs, &made), "exec", done, "exec");
        made.push_back(done);
        rec.seen.clear();
        fire();
        for (Node* n : made)
            graph.deleteNode(n->id());
        return rec.seen;
    }
    // An event node whose run records the named outputs, in order, each time it fires.
    Node* recordEvents(const QString& eventSchema, const std::vector<QString>& outputs) {
        Node* event = add(eventSchema);
        recordAfter(event, outputs);
        return event;
    }
    // Record nodes after `node`, one per named output in order, each recording that output
    // when the chain runs; the nodes made go to `made` when given. Returns the chain's last.
    Node* recordAfter(Node* node, const std::vector<QString>& outputs,
                      std::vector<Node*>* made = nullptr) {
        Node* previous = node;
        for (const QString& output : outputs) {
            Node* record = add("Record");
            link(previous, "exec", record, "exec");
            link(node, output, record, "value");
            if (made) made->push_back(record);
            previous = record;
        }
        return previous;
    }
    // Evaluates one output of a pure node.
    Value evaluate(Node* node, const QString& output) { return outputAfter({}, node, output); }
};

} // namespace lattiscope::testing
