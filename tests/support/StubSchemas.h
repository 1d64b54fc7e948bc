#pragma once

#include "core/engine/Core.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"

#include <gtest/gtest.h>

// Small node kinds for model tests; each shows one way pins can depend on their node.
namespace lattiscope::testing {

inline NodeSchema makeSchema(QString name, std::function<std::any(IOContext&)> createIO,
                             std::vector<PropertyDecl> properties = {}) {
    NodeSchema s;
    s.name = std::move(name);
    s.kind = SchemaKind::Base;
    s.properties = std::move(properties);
    s.createIO = std::move(createIO);
    return s;
}

struct StubSchemas {
    // Fires a chain: an exec output and a data output, no inputs.
    NodeSchema event = makeSchema("Event", [](IOContext& ctx) {
        ctx.io().execOutput("exec");
        ctx.io().dataOutput("value", intType(), "Value");
        return std::any();
    });
    // exec in/out, Int in/out.
    NodeSchema step = makeSchema("Step", [](IOContext& ctx) {
        ctx.io().execInput("exec");
        ctx.io().execOutput("exec");
        ctx.io().dataInput("in", intType(), "In");
        ctx.io().dataOutput("out", intType(), "Out");
        return std::any();
    });
    // Two ways on: exec in, exec outputs "true" and "false".
    NodeSchema branch = makeSchema("Branch", [](IOContext& ctx) {
        ctx.io().execInput("exec");
        ctx.io().execOutput("true");
        ctx.io().execOutput("false");
        return std::any();
    });
    // One String input per key; the count is a property.
    NodeSchema keys =
        makeSchema("Keys",
                   [](IOContext& ctx) {
                       int64_t count = ctx.getProperty("count").toInt();
                       for (int64_t i = 0; i < count; ++i)
                           ctx.io().dataInput("key" + QString::number(i), stringType());
                       ctx.io().dataOutput("out", stringType());
                       return std::any(count);
                   },
                   {PropertyDecl::value("count", "Count", intType(), Value(int64_t(2)))});
    // The input's type follows a property, as a variable node's pin follows its variable.
    NodeSchema typed = makeSchema("Typed",
                                  [](IOContext& ctx) {
                                      bool text = ctx.getProperty("text").toBool();
                                      ctx.io().dataInput("v", text ? stringType() : intType());
                                      return std::any();
                                  },
                                  {PropertyDecl::value("text", "Text", boolType())});
    // Passes any value through: both pins over one wildcard.
    NodeSchema identity = makeSchema("Identity", [](IOContext& ctx) {
        auto w = ctx.io().wildcard("T");
        ctx.io().dataInput("in", wildcardOf(w));
        ctx.io().dataOutput("out", wildcardOf(w));
        return std::any();
    });
    // Takes an item out of a list: List<W> in, W out.
    NodeSchema listItem = makeSchema("List Item", [](IOContext& ctx) {
        auto w = ctx.io().wildcard("T");
        ctx.io().dataInput("list", listOf(wildcardOf(w)));
        ctx.io().dataOutput("item", wildcardOf(w));
        return std::any();
    });
    NodeSchema strings = makeSchema("Strings", [](IOContext& ctx) {
        ctx.io().dataOutput("list", listOf(stringType()));
        ctx.io().dataOutput("text", stringType());
        return std::any();
    });
};

// The stub schemas as a registered package "Stubs", for tests that read stored nodes back.
inline PackageFactory stubPackage() {
    return [](Core&) {
        auto package = std::make_unique<Package>("Stubs");
        StubSchemas s;
        for (NodeSchema* schema : {&s.event, &s.step, &s.branch, &s.keys, &s.typed, &s.identity,
                                   &s.listItem, &s.strings})
            package->createSchema(std::move(*schema));
        return package;
    };
}

// Fails the test when the model is not sound, listing what is wrong.
inline void expectConsistent(const Project& project) {
    for (const QString& problem : project.checkConsistency())
        ADD_FAILURE() << problem.toStdString();
}

} // namespace lattiscope::testing
