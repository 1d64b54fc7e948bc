// Every node kind of every shipped package, built as the editor builds it.

#include "apps/common/Startup.h"
#include "core/graph/Graph.h"
#include "core/schemas/Package.h"

#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace lattiscope;

namespace {

// The first id two of the pins share, if any: a connection names its pin by id, so a second
// pin of that id shows a wire the run never follows.
std::optional<QString> sharedId(const std::vector<PinPtr>& pins) {
    QSet<QString> seen;
    for (const PinPtr& pin : pins) {
        if (seen.contains(pin->id())) return pin->id();
        seen.insert(pin->id());
    }
    return std::nullopt;
}

} // namespace

TEST(SchemaPins, NoNodeHasTwoPinsOfOneIdOnOneSide) {
    QTemporaryDir data;
    Startup startup(data.path());
    Graph& graph = startup.core().project().createGraph();
    int schemas = 0;
    for (const auto& package : startup.core().packages())
        for (const auto& schema : package->schemas()) {
            SCOPED_TRACE((package->name() + " / " + schema->name).toStdString());
            Node* node = graph.createNode(*schema, {0, 0});
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(sharedId(node->state().inputs), std::nullopt) << "inputs";
            EXPECT_EQ(sharedId(node->state().outputs), std::nullopt) << "outputs";
            ++schemas;
        }
    EXPECT_GT(schemas, 0);
}

// Which nodes reach outside the program (and are held back in a rehearsal), package by
// package: every exec and flow node of every package is named by the rule or the list here,
// so a new node that acts and is not marked shows up as a difference.
TEST(SchemaPins, NodesThatActOnTheWorldAreMarkedAndNoOthers) {
    using Rule = std::function<bool(const QString&)>;
    auto all = [](const QString&) { return true; };
    auto none = [](const QString&) { return false; };
    auto named = [](QStringList names) {
        return [names](const QString& name) { return names.contains(name); };
    };
    const std::map<QString, Rule> acting{
        {"Audio", all},
        {"Discord", named({"Send Discord Message", "Send Discord Webhook"})},
        {"FS", none},
        {"GoXLR", all},
        {"HTTP Requests", named({"POST", "PUT", "DELETE"})},
        {"JSON", none},
        {"Keyboard Inputs", none},
        {"List", none},
        {"Localstorage", none}, // a rehearsal writes to its own copy
        {"Logic", none},
        {"Map", none},
        {"OBS Websocket", [](const QString& name) { return !name.startsWith("Get "); }},
        {"Stream Deck WebSocket", none},
        {"Streamlabs", none},
        {"Twitch Events",
         [](const QString& name) {
             return !name.startsWith("Get ") && !name.startsWith("Check ");
         }},
        {"Utils", none},
        {"OpenAi", all},
        {"Websocket", all},
        {"Variables", none}, // likewise
        {"Custom Events", none},
        {"SpeakerBot", all},
        {"WebSocket Server", all},
        {"Global Mouse & Keyboard", all},
        {"MIDI", all},
        {"VTube Studio", named({"Load Model", "Toggle Expression", "Execute Hotkey"})},
        {"Lattiscope", none},
    };
    QTemporaryDir data;
    Startup startup(data.path());
    for (const auto& package : startup.core().packages()) {
        auto rule = acting.find(package->name());
        ASSERT_NE(rule, acting.end()) << "a new package: " << package->name().toStdString();
        for (const auto& schema : package->schemas()) {
            const bool runs = schema->kind == SchemaKind::Exec || schema->kind == SchemaKind::Base;
            EXPECT_EQ(schema->actsOnWorld, runs && rule->second(schema->name))
                << (package->name() + " / " + schema->name).toStdString();
        }
    }
    // Spot checks of the rules: a read stays live, a change is held back.
    auto schema = [&](const QString& package, const QString& name) -> const NodeSchema* {
        for (const auto& p : startup.core().packages())
            if (p->name() == package)
                for (const auto& s : p->schemas())
                    if (s->name == name) return s.get();
        return nullptr;
    };
    const std::tuple<const char*, const char*, bool> spots[] = {
        {"OBS Websocket", "Set Current Program Scene", true},
        {"OBS Websocket", "Get Current Program Scene", false},
        {"Twitch Events", "Send Chat Message", true},
        {"Twitch Events", "Check User Follow", false},
        {"HTTP Requests", "GET", false},
        {"OpenAi", "ChatGPT Message", true},
    };
    for (const auto& [package, name, acts] : spots) {
        const NodeSchema* found = schema(package, name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->actsOnWorld, acts) << name;
    }
}

// Every node says what it does, and every data pin of a node built with default properties
// what it carries: the editor's help and the node reference read these.
TEST(SchemaPins, EveryNodeAndPinIsDescribed) {
    // Pins made from the node's properties, wildcards or project data (one key input per
    // key of a Switch, a custom event's fields): their names say what they are.
    const QSet<QString> builtFromProperties{
        "Logic / Switch",
        "List / List Create",
        "Map / Map Get",
        "Map / Map Insert",
        "Map / Map Create",
        "Map / JSON Map Create",
        "Custom Events / Emit Custom Event",
        "Custom Events / Custom Event",
        "Utils / Create String",
    };
    QTemporaryDir data;
    Startup startup(data.path());
    Graph& graph = startup.core().project().createGraph();
    for (const auto& package : startup.core().packages()) {
        for (const auto& schema : package->schemas()) {
            const QString where = package->name() + " / " + schema->name;
            SCOPED_TRACE(where.toStdString());
            EXPECT_FALSE(schema->description.trimmed().isEmpty()) << "no description";
            if (builtFromProperties.contains(where)) continue;
            Node* node = graph.createNode(*schema, {0, 0});
            ASSERT_NE(node, nullptr);
            for (const auto* pins : {&node->state().inputs, &node->state().outputs})
                for (const PinPtr& pin : *pins)
                    if (pin->kind() == PinKind::DataInput || pin->kind() == PinKind::DataOutput)
                        EXPECT_FALSE(schema->pinDescription(pin->id()).isEmpty())
                            << "pin " << pin->id().toStdString();
        }
    }
}
