/*
 * Tests the graph model of a Project: creating nodes, comment boxes and variables, connecting and
 * disconnecting pins, and how each change shows both in the pins' own links and in the graph's
 * connection table, keyed by an output's PinRef. The fixture builds one graph from stub schemas
 * and counts every modified emission. After each test it runs expectConsistent on the project.
 * Later cases cover pins rebuilt from properties, wildcard resolution, the text form of PinRef,
 * connections loaded before their nodes, comment box deletion and enum defaults.
 */
#include "StubSchemas.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Members are built in declaration order, so `project` exists before `graph` is created from it
// and before `listening` connects to its signal.
struct GraphTest : ::testing::Test {
    StubSchemas schemas;
    Project project;
    Graph& graph = project.createGraph();
    // Tests set this to 0 just before the step they measure, so earlier setup emissions do not
    // count.
    int modified = 0;
    Subscription listening = project.modified().connect([this] { ++modified; });

    // Every node is placed at the origin; position matters only in the comment box test.
    Node* add(const NodeSchema& schema, NodeOptions options = {}) {
        return graph.createNode(schema, {0, 0}, std::move(options));
    }
    // Returns what connectPins returns; false means the pair was refused and nothing changed.
    bool connect(Node* from, const QString& out, Node* to, const QString& in) {
        return graph.connectPins(*from->output(out), *to->input(in));
    }
    // Null when the output has no entry in the table, which the tests use to check that an entry
    // was removed, not merely emptied.
    const std::vector<PinRef>* entry(Node* node, const QString& out) {
        return graph.connections().targets(node->output(out)->ref());
    }
    void TearDown() override { expectConsistent(project); }
};

} // namespace

// Ids come from one counter shared by every kind of item: node 0, box 1, variable 2, then node 3.
// Boxes start with tint "#FFF", and the first graph is named "Graph 0".
TEST_F(GraphTest, NewItemsShareOneCounterAndNodesTakeTheSchemaName) {
    Node* a = add(schemas.step);
    auto& box = graph.createCommentBox({0, 0}, {10, 10}, "note");
    int64_t variable = graph.createVariable("V", intType(), int64_t(1));
    NodeOptions named;
    named.name = "Renamed";
    Node* b = add(schemas.step, named);
    EXPECT_EQ(a->id(), 0);
    EXPECT_EQ(box.id, 1);
    EXPECT_EQ(box.tint, "#FFF");
    EXPECT_EQ(variable, 2);
    EXPECT_EQ(b->id(), 3);
    EXPECT_EQ(a->state().name, "Step");
    EXPECT_EQ(b->state().name, "Renamed");
    EXPECT_EQ(project.graphs().begin()->second->name(), "Graph 0");
}

TEST_F(GraphTest, DataConnectionsReplaceTheInputsSourceOnly) {
    Node* first = add(schemas.step);
    Node* second = add(schemas.step);
    Node* a = add(schemas.step);
    Node* b = add(schemas.step);
    ASSERT_TRUE(connect(first, "out", a, "in"));
    ASSERT_TRUE(connect(first, "out", b, "in"));
    // An input has one source, so this replaces `first` on a's input; first keeps only its link to
    // b.
    ASSERT_TRUE(connect(second, "out", a, "in"));

    auto* aIn = pinAs<DataInput>(a->input("in"));
    EXPECT_EQ(aIn->connection(), second->output("out"));
    ASSERT_NE(entry(first, "out"), nullptr);
    EXPECT_EQ(*entry(first, "out"), std::vector<PinRef>{b->input("in")->ref()});
    // The output's own list must agree with the table entry.
    EXPECT_EQ(pinAs<DataOutput>(first->output("out"))->connections(),
              std::vector<DataInput*>{pinAs<DataInput>(b->input("in"))});
}

// The three refusals are a type mismatch, an exec output into a data input, and an input passed as
// an output; the table stays empty.
TEST_F(GraphTest, RefusedPairsChangeNothing) {
    Node* a = add(schemas.step);
    Node* b = add(schemas.step);
    Node* s = add(schemas.strings);
    EXPECT_FALSE(graph.connectPins(*s->output("text"), *b->input("in"))) << "String into Int";
    EXPECT_FALSE(graph.connectPins(*a->output("exec"), *b->input("in"))) << "exec into data";
    EXPECT_FALSE(graph.connectPins(*a->input("in"), *b->input("in"))) << "input as output";
    EXPECT_TRUE(graph.connections().empty());
}

TEST_F(GraphTest, ExecOutputsMoveAndInputsOnlyJoinTheirOwnChain) {
    Node* event = add(schemas.event);
    Node* branch = add(schemas.branch);
    Node* a = add(schemas.step);
    Node* b = add(schemas.step);
    Node* c = add(schemas.step);
    ASSERT_TRUE(connect(event, "exec", branch, "exec"));
    ASSERT_TRUE(connect(branch, "true", a, "exec"));
    ASSERT_TRUE(connect(branch, "false", c, "exec"));
    ASSERT_TRUE(connect(a, "exec", b, "exec"));
    // The ancestor is found by walking back along exec inputs to a node with none: b, a, branch,
    // event.
    EXPECT_EQ(b->ancestor(), event);
    EXPECT_EQ(event->ancestor(), nullptr);

    // Another node below the same event may join b's input; the event itself may not (it
    // has no ancestor, b has the event as ancestor).
    EXPECT_TRUE(connect(c, "exec", b, "exec"));
    EXPECT_FALSE(connect(event, "exec", b, "exec"));

    // An unrelated chain cannot enter an input that already has a connection, but any chain
    // may enter one that has none.
    Node* other = add(schemas.event);
    Node* d = add(schemas.step);
    // Refused because b's input already has a connection and `other` is not b's ancestor; d's
    // input has none, so any chain may enter.
    EXPECT_FALSE(connect(other, "exec", b, "exec"));
    EXPECT_TRUE(connect(other, "exec", d, "exec"));

    // Moving a's exec output: b keeps its other incoming connection (from c).
    Node* e = add(schemas.step);
    // An exec output has one target, so this moves a's link from b to e.
    ASSERT_TRUE(connect(a, "exec", e, "exec"));
    auto* bIn = pinAs<ExecInput>(b->input("exec"));
    EXPECT_EQ(bIn->connections(), std::vector<ExecOutput*>{pinAs<ExecOutput>(c->output("exec"))});
    EXPECT_EQ(pinAs<ExecOutput>(a->output("exec"))->connection(), e->input("exec"));
}

TEST_F(GraphTest, AncestorEndsOnExecCycles) {
    Node* a = add(schemas.step);
    Node* b = add(schemas.step);
    ASSERT_TRUE(connect(a, "exec", b, "exec"));
    ASSERT_TRUE(connect(b, "exec", a, "exec"));
    EXPECT_NE(a->ancestor(), nullptr); // terminates; which node it names is not defined
}

// Three levels: dropping one data input removes only that target, dropping the only exec target
// removes the whole entry, and dropping an output removes all its targets.
TEST_F(GraphTest, DisconnectingRemovesEntriesAndEmitsModified) {
    Node* event = add(schemas.event);
    Node* a = add(schemas.step);
    Node* b = add(schemas.step);
    ASSERT_TRUE(connect(event, "exec", a, "exec"));
    ASSERT_TRUE(connect(event, "value", a, "in"));
    ASSERT_TRUE(connect(event, "value", b, "in"));
    modified = 0;
    graph.disconnectPin(*a->input("in"));
    // One disconnect emits modified exactly once.
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(*entry(event, "value"), std::vector<PinRef>{b->input("in")->ref()});
    graph.disconnectPin(*a->input("exec"));
    EXPECT_EQ(entry(event, "exec"), nullptr);
    EXPECT_FALSE(a->input("exec")->isConnected());
    graph.disconnectPin(*event->output("value"));
    EXPECT_TRUE(graph.connections().empty());
    EXPECT_FALSE(b->input("in")->isConnected());
}

TEST_F(GraphTest, DeletingANodeDropsItsConnections) {
    Node* event = add(schemas.event);
    Node* a = add(schemas.step);
    Node* b = add(schemas.step);
    ASSERT_TRUE(connect(event, "exec", a, "exec"));
    ASSERT_TRUE(connect(a, "exec", b, "exec"));
    ASSERT_TRUE(connect(a, "out", b, "in"));
    modified = 0;
    ChangeSet changes;
    Subscription settled = project.settled().connect([&](const ChangeSet& c) { changes = c; });
    // Node a has id 1, since the event took 0; the settled ChangeSet names the nodes at both ends,
    // keyed by graph id and node id.
    graph.deleteNode(a->id());
    EXPECT_EQ(modified, 1);
    // The nodes at the other ends are told their connections changed, exec ones too.
    for (Node* other : {event, b})
        EXPECT_TRUE(changes.connections.count({graph.id(), other->id()})) << other->id();
    EXPECT_EQ(graph.node(1), nullptr);
    EXPECT_TRUE(graph.connections().empty());
    EXPECT_FALSE(b->input("exec")->isConnected());
    // Deleting an id that was never made changes nothing, and the consistency check in TearDown
    // still has to pass.
    graph.deleteNode(99); // unknown ids do nothing
}

TEST_F(GraphTest, PropertyDrivenPinsComeAndGoWithTheirConnections) {
    Node* keys = add(schemas.keys);
    Node* s = add(schemas.strings);
    // The default count gives two inputs, key0 and key1.
    ASSERT_EQ(keys->state().inputs.size(), 2u);
    ASSERT_TRUE(connect(s, "text", keys, "key0"));
    ASSERT_TRUE(connect(s, "text", keys, "key1"));
    Pin* key0 = keys->input("key0");

    // Growing to 4 adds key2 and key3 and keeps key0 as the same pin, still connected; ioReturn
    // holds what createIO returned, here the count.
    keys->setProperty("count", Value(int64_t(4)));
    EXPECT_EQ(keys->state().inputs.size(), 4u);
    EXPECT_EQ(keys->input("key0"), key0) << "pins are reused";
    EXPECT_TRUE(key0->isConnected());
    EXPECT_EQ(std::any_cast<int64_t>(keys->ioReturn()), 4);

    // Shrinking to 1 drops key1 and its connection, so the table keeps only key0.
    keys->setProperty("count", Value(int64_t(1)));
    EXPECT_EQ(keys->state().inputs.size(), 1u);
    EXPECT_EQ(*entry(s, "text"), std::vector<PinRef>{key0->ref()});
}

TEST_F(GraphTest, ATypeChangeMakesANewPinAndDropsItsConnection) {
    Node* event = add(schemas.event);
    Node* typed = add(schemas.typed);
    Node* keys = add(schemas.keys);
    ASSERT_TRUE(connect(event, "value", typed, "v"));
    auto* keyIn = pinAs<DataInput>(keys->input("key1"));
    keyIn->setDefaultValue(Value(QString("kept")));

    // Setting "text" turns input "v" into a String; the new pin has no connection, so the event's
    // value entry goes away.
    typed->setProperty("text", Value(true));
    EXPECT_FALSE(typed->input("v")->isConnected());
    EXPECT_EQ(entry(event, "value"), nullptr);
    EXPECT_EQ(pinAs<DataInput>(typed->input("v"))->type()->kind(), TypeKind::String);

    // A rebuild that keeps id and type keeps the pin and its default value.
    keys->setProperty("count", Value(int64_t(3)));
    // Key1 keeps both its identity and its stored default across the count change from 2 to 3.
    EXPECT_EQ(keys->input("key1"), keyIn);
    EXPECT_EQ(keyIn->defaultValue().toStringValue(), "kept");
}

TEST_F(GraphTest, WildcardsResolveThroughConnectionsAndFollowTheirDefaults) {
    Node* s = add(schemas.strings);
    Node* item = add(schemas.listItem);
    Node* identity = add(schemas.identity);
    auto* in = pinAs<DataInput>(identity->input("in"));
    EXPECT_TRUE(in->defaultValue().isAbsent());

    // List<String> into List<W>: the resolution reaches the wildcard nested in the list.
    ASSERT_TRUE(connect(s, "list", item, "list"));
    // The text form shows a wildcard and, in brackets, the type it resolved to.
    EXPECT_EQ(pinAs<DataOutput>(item->output("item"))->type()->toString(), "Wildcard(String)");

    // Wildcard to wildcard alone resolves nothing.
    ASSERT_TRUE(connect(item, "item", identity, "in"));
    auto* out = pinAs<DataOutput>(identity->output("out"));
    EXPECT_EQ(out->type()->toString(), "Wildcard");

    ASSERT_TRUE(connect(s, "text", identity, "in"));
    EXPECT_EQ(out->type()->toString(), "Wildcard(String)");
    // An empty string is the String default the resolved input now holds.
    EXPECT_EQ(in->defaultValue().toStringValue(), "") << "resolved to a primitive: its default";
    Node* step = add(schemas.step);
    // Step's input is an Int, and the resolved output now accepts only a String.
    EXPECT_FALSE(connect(identity, "out", step, "in")) << "only a String can follow now";

    in->setDefaultValue(Value(QString("x")));
    graph.disconnectPin(*identity->input("in"));
    EXPECT_EQ(out->type()->toString(), "Wildcard");
    // Disconnecting unresolves the wildcard but keeps the default that was set.
    EXPECT_EQ(in->defaultValue().toStringValue(), "x") << "unresolved keeps the default";
    EXPECT_TRUE(connect(identity, "out", step, "in"));
    EXPECT_EQ(in->defaultValue().toStringValue(), "x") << "a new primitive keeps a set default";
}

// A wildcard never resolves to a type that holds it: W = List<W> has no end, and every walk
// over it (the next connection's type check, the writer) would never return.
TEST_F(GraphTest, AWildcardFedWithAListOfItselfStaysUnresolved) {
    // Each case wires a list item node so its item type would have to contain itself.
    struct Case {
        const char* label;
        std::function<void(Node* item, Node* identity)> wire;
    };
    const Case cases[] = {
        {"its own item into its list",
         [&](Node* item, Node*) { ASSERT_TRUE(connect(item, "item", item, "list")); }},
        {"through another node",
         [&](Node* item, Node* identity) {
             ASSERT_TRUE(connect(item, "item", identity, "in"));
             ASSERT_TRUE(connect(identity, "out", item, "list"));
         }},
    };
    // Each case adds its own nodes to the same graph, so earlier cases stay in place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Node* item = add(schemas.listItem);
        Node* identity = add(schemas.identity);
        c.wire(item, identity);
        // The cyclic wiring resolved nothing.
        EXPECT_EQ(pinAs<DataOutput>(item->output("item"))->type()->toString(), "Wildcard");
        Node* step = add(schemas.step);
        // The unresolved wildcard can still resolve to Int through a new connection.
        EXPECT_TRUE(graph.canConnect(*item->output("item"), *step->input("in")));
        EXPECT_TRUE(connect(item, "item", step, "in"));
        EXPECT_EQ(pinAs<DataOutput>(item->output("item"))->type()->toString(), "Wildcard(Int)");
    }
}

TEST_F(GraphTest, PinIdsWithColonsSurviveTheirRef) {
    // The id holds colons, and the text form is "12:i:a:b::c", node id then direction letter then
    // pin id.
    PinRef ref{12, PinDirection::Input, "a:b::c"};
    auto back = PinRef::parse(ref.toString());
    ASSERT_TRUE(back.isSome());
    EXPECT_EQ(back.unwrap(), ref);
    EXPECT_EQ(ref.toString(), "12:i:a:b::c");
    // Each bad string is missing parts, has an unknown direction letter, a non-numeric node id or
    // an empty node id.
    for (const char* bad : {"12", "12:x:p", "x:i:p", ":o:p"})
        EXPECT_TRUE(PinRef::parse(bad).isNone()) << bad;
}

TEST_F(GraphTest, ConnectionsToMissingNodesAreKept) {
    Node* a = add(schemas.step);
    PinRef ghost{42, PinDirection::Input, "in"};
    // The entry points at node 42, which does not exist yet; the table keeps it, but the output
    // reports no connection.
    graph.setConnectionEntry(a->output("out")->ref(), {ghost});
    EXPECT_FALSE(a->output("out")->isConnected());
    ASSERT_NE(entry(a, "out"), nullptr);
    // The node appears later (loading order): the entry now resolves.
    Node* late = graph.insertNode(42, schemas.step, {0, 0}, {});
    // Moves the counter past 42 so the next new item cannot take an id already in use.
    graph.setIdCounter(43); // as the loader does
    EXPECT_EQ(pinAs<DataInput>(late->input("in"))->connection(), a->output("out"));
}

TEST_F(GraphTest, CommentBoxDeletionTakesOnlyMeasuredNodesWhollyInside) {
    auto& box = graph.createCommentBox({0, 0}, {100, 100}, "group");
    Node* inside = graph.createNode(schemas.step, {10, 10});
    Node* overlapping = graph.createNode(schemas.step, {80, 80});
    Node* unmeasured = graph.createNode(schemas.event, {20, 20});
    // Every measured node is 30 by 30: inside spans 10 to 40, within the 100 by 100 box;
    // overlapping spans 80 to 110, so it is left out.
    MeasureFn measure = [&](const Node& n) -> std::optional<QSizeF> {
        // A node with no size is never counted as inside.
        if (&n == unmeasured) return std::nullopt;
        return QSizeF(30, 30);
    };
    EXPECT_EQ(graph.nodesInRect({0, 0, 100, 100}, measure), std::vector<Node*>{inside});
    int64_t insideId = inside->id(), overlappingId = overlapping->id();
    int64_t unmeasuredId = unmeasured->id();
    // With true, the nodes wholly inside are deleted along with the box.
    graph.deleteCommentbox(box.id, measure, true);
    EXPECT_EQ(graph.node(insideId), nullptr);
    EXPECT_NE(graph.node(overlappingId), nullptr);
    EXPECT_NE(graph.node(unmeasuredId), nullptr);
    EXPECT_TRUE(graph.commentBoxes().empty());
}

TEST_F(GraphTest, FailingCreateIOKeepsThePinsMadeBeforeTheFailure) {
    bool fail = false;
    NodeSchema flaky = makeSchema("Flaky",
                                  [&](IOContext& ctx) {
                                      ctx.io().dataInput("a", intType());
                                      // Only the property raises the error in this test; the first
                                      // build reads it as unset and makes both inputs.
                                      if (fail || ctx.getProperty("fail").toBool())
                                          throw Error("boom");
                                      ctx.io().dataInput("b", intType());
                                      return std::any(QString("built"));
                                  },
                                  {PropertyDecl::value("fail", "Fail", boolType())});
    Node* node = add(flaky);
    ASSERT_EQ(node->state().inputs.size(), 2u);
    node->setProperty("fail", Value(true));
    // Input "a" was made before the throw and stays; "b" was not. ioReturn keeps the "built" of
    // the last build that finished.
    EXPECT_EQ(node->state().inputs.size(), 1u);
    EXPECT_EQ(std::any_cast<QString>(node->ioReturn()), "built");
}

// An enum input always holds a variant of its enum: the first one until another is chosen,
// whatever was stored or written before (a variant a newer definition dropped).
TEST_F(GraphTest, EnumInputsHoldAVariantOfTheirEnum) {
    auto mode = std::make_shared<EnumType>(std::make_shared<Enum>(
        "Mode", TypeSource::fromPackage("Stubs"),
        std::vector<EnumVariant>{{"Fast", std::nullopt}, {"Slow", std::nullopt}}));
    NodeSchema pick = makeSchema("Pick", [mode](IOContext& ctx) {
        ctx.io().dataInput("mode", mode);
        ctx.io().dataOutput("out", mode);
        return std::any();
    });
    auto variant = [](const Value& v) {
        return v.kind() == ValueKind::Enum ? v.toEnum().variant : QString("not an enum");
    };
    Node* node = add(pick);
    auto* in = pinAs<DataInput>(node->input("mode"));
    // A new enum input starts at the first variant.
    EXPECT_EQ(variant(in->defaultValue()), "Fast");
    // Only a known variant is kept: an unknown variant, a plain string and an absent value each
    // leave "Fast".
    const std::pair<Value, QString> writes[] = {
        {Value(EnumValue{"Slow", std::nullopt}), "Slow"},
        {Value(EnumValue{"Gone", std::nullopt}), "Fast"},
        {Value(QString("Slow")), "Fast"},
        {Value(), "Fast"},
    };
    for (const auto& [written, kept] : writes) {
        in->setDefaultValue(written);
        EXPECT_EQ(variant(in->defaultValue()), kept);
    }

    // Through a wildcard: a variant chosen there stays while the wildcard resolves to the
    // same enum again.
    Node* identity = add(schemas.identity);
    auto* wildIn = pinAs<DataInput>(identity->input("in"));
    ASSERT_TRUE(connect(node, "out", identity, "in"));
    // The identity input resolved to Mode; it is disconnected and then resolved to Mode again
    // through its output.
    graph.disconnectPin(*wildIn);
    ASSERT_TRUE(connect(identity, "out", add(pick), "mode"));
    EXPECT_EQ(variant(wildIn->defaultValue()), "Fast");
    wildIn->setDefaultValue(Value(EnumValue{"Slow", std::nullopt}));
    Node* other = add(pick);
    graph.disconnectPin(*identity->output("out"));
    // Moving the output to another Pick resolves to the same enum, so the chosen "Slow" stays.
    ASSERT_TRUE(connect(identity, "out", other, "mode"));
    EXPECT_EQ(variant(wildIn->defaultValue()), "Slow");
}
