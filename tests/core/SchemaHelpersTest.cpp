/*
 * Checks the schema helpers that turn coroutines and signal connections into node schemas, by
 * building small packages in the lambdas handed to use and running their nodes through the
 * harness. AsyncSchemaTest declares request nodes from a table and links two of them so that one
 * result feeds the next. ChosenSchemaTest adds nodes whose instance property picks what they work
 * with, and drives its event nodes by emitting on the fixture's own signals. Each test adds nodes,
 * sets inputs or properties, then either reads a value with outputAfter or waits until no
 * execution context is live before reading rec.seen. The signals are declared before the package
 * member, so they are built before the event nodes connect to them and destroyed after.
 */
#include "core/schemas/SchemaHelpers.h"

#include "NodeHarness.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Request nodes declared from one table, each waiting on the event loop as a service call does.
struct Request {
    // Schema name that add() finds the node by.
    const char* name;
    // Multiplier for the input; 0 marks the entry whose run throws instead of answering.
    int64_t factor;
};
// One loop over these three entries makes three schemas; Fail Later has factor 0, so it takes the
// throwing branch.
constexpr Request kRequests[] = {{"Double Later", 2}, {"Triple Later", 3}, {"Fail Later", 0}};

struct AsyncSchemaTest : NodeHarness {
    Package& requests = use([](Core&) {
        auto p = std::make_unique<Package>("Requests");
        // The lambda captures r by value, so each coroutine keeps its own name and factor after
        // the loop moves on.
        for (const Request& r : kRequests)
            p->createSchema(asyncExecNode(r.name, {{"in", intType(), "In"}},
                                          {{"out", intType(), "Out"}},
                                          [r](Values in) -> Task<Values> {
                                              // Suspends for a millisecond so the result arrives
                                              // later through the event loop, as a service reply
                                              // would, rather than inline.
                                              co_await delayMs(1);
                                              // Throwing inside the coroutine is how a request
                                              // reports failure; the second test expects the
                                              // output to stay unset.
                                              if (r.factor == 0) throw Error("service refused");
                                              // Reads the one input as Int and multiplies it: in =
                                              // 5 on Double Later gives 10.
                                              co_return Values{Value(in[0].toInt() * r.factor)};
                                          }));
        return p;
    });
};

} // namespace

TEST_F(AsyncSchemaTest, TableDeclaredNodesWaitThenSetTheirOutputsAndGoOn) {
    Node* twice = add("Double Later");
    Node* thrice = add("Triple Later");
    set(twice, "in", Value(int64_t(5)));
    link(twice, "out", thrice, "in");
    // outputAfter runs both nodes: 5 doubled is 10, which travels over the link into Triple
    // Later's input and comes out as 30.
    EXPECT_EQ(outputAfter({twice, thrice}, thrice, "out"), Value(int64_t(30)));
}

TEST_F(AsyncSchemaTest, AFailedRequestStopsItsChain) {
    Node* failing = add("Fail Later");
    // The coroutine throws before co_return, so out is never set and reads back as the empty
    // Value.
    EXPECT_EQ(outputAfter({failing}, failing, "out"), Value());
}

namespace {

// Nodes that work with the instance their property chose: "a" is the only one there is.
struct ChosenSchemaTest : NodeHarness {
    // Emitted by a test to stand for an event on instance a; Heard connects to it only while its
    // instance is a.
    Signal<const Record&> heardOnA;
    // Heard In Room filters this by comparing the room argument with its own room property.
    Signal<const QString&, const QString&> saidInRoom; // room, text
    // Captures this so the event nodes can connect to the fixture's signals.
    Package& chosen = use([this](Core&) {
        auto p = std::make_unique<Package>("Chosen");
        // Every node below defaults to instance "a", which is the only value the Ask validator
        // accepts.
        PropertyDecl instance =
            PropertyDecl::value("instance", "Instance", stringType(), Value(QString("a")));
        PropertyDecl room =
            PropertyDecl::value("room", "Room", stringType(), Value(QString("lobby")));
        // An answer without the item asked for sets no outputs but the name.
        p->createSchema(asyncExecNode("Look Up", NodeChoice{instance}, {},
                                      {{"name", stringType(), "Name"}, {"size", intType(), "Size"}},
                                      [](const Value& chosen, Values) -> Task<Record> {
                                          // The answer holds only name, set to the chosen
                                          // instance, so the size output gets no value.
                                          co_await delayMs(1);
                                          co_return Record{{"name", chosen}};
                                      }));
        // Hears the texts said in its room, handed on as they were said and read in the run.
        p->createSchema(chosenEventNode(
            "Heard In Room", {instance, room}, {{"said", stringType(), "Said"}},
            [this](const Values& chosen, EmitFn emit) {
                // Choices arrive in declaration order, {instance, room}, so index 1 is the room;
                // it is copied into the handler when the connection is made, and the returned
                // connection is the node's subscription.
                return saidInRoom.connect([room = chosen[1].toStringValue(),
                                           emit](const QString& in, const QString& text) {
                    // Texts said in any other room are dropped here, before the read step runs.
                    if (in == room) emit(Value(text));
                });
            },
            [](const Value& text) {
                // Turns what was emitted into outputs by id; upper-casing shows the read step ran,
                // so "hi" comes out as "HI".
                return Record{{"said", text.toStringValue().toUpper()}};
            }));
        // The validator throws for any instance but "a", which leaves the node's output unset.
        NodeChoice choice{instance, [](const Value& chosen) {
                              if (chosen.toStringValue() != "a")
                                  throw Error("No instance available!");
                          }};
        // The loud input defaults to true, so a fresh node answers with "!".
        p->createSchema(asyncExecNode(
            "Ask", choice, {{"loud", boolType(), "Loud", {}, {}, Value(true)}},
            {{"said", stringType(), "Said"}}, [](const Value& chosen, Values in) -> Task<Values> {
                co_await delayMs(1);
                // Appends "!" when loud and "." otherwise: instance a gives "a!" or "a.".
                co_return Values{Value(chosen.toStringValue() + (in[0].toBool() ? "!" : "."))};
            }));
        p->createSchema(chosenEventNode("Heard", instance, {{"said", stringType(), "Said"}},
                                        [this](const Value& chosen, EmitFn emit) {
                                            // For any other instance it returns an empty
                                            // Subscription, so the node listens to nothing.
                                            if (chosen.toStringValue() != "a")
                                                return Subscription();
                                            // Emits the whole record; the test shows only its said
                                            // field reaches the output and the other field is
                                            // dropped.
                                            return heardOnA.connect([emit](const Record& record) {
                                                emit(Value(record));
                                            });
                                        }));
        return p;
    });
};

} // namespace

TEST_F(ChosenSchemaTest, ARequestWorksWithTheChosenInstanceAndANewInputStartsAtItsValue) {
    Node* ask = add("Ask");
    // Defaults alone: instance a and loud true give "a!".
    EXPECT_EQ(outputAfter({ask}, ask, "said"), Value(QString("a!")));
    set(ask, "loud", false);
    EXPECT_EQ(outputAfter({ask}, ask, "said"), Value(QString("a.")));
    ask->setProperty("instance", Value(QString("b")));
    // Instance b makes the validator throw, so said stays empty.
    EXPECT_EQ(outputAfter({ask}, ask, "said"), Value()) << "an instance that is not there";
}

TEST_F(ChosenSchemaTest, AnEventNodeListensOnTheChosenInstanceAndSetsItsOutputsById) {
    Node* heard = recordEvents("Heard", {"said"});
    heardOnA.emit(Record{{"said", QString("hello")}, {"other", QString("ignored")}});
    // Waits until every execution context the event started has finished before reading what was
    // recorded.
    ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    EXPECT_EQ(rec.seen, std::vector<Value>{Value(QString("hello"))});

    // With instance b the event function returns an empty Subscription, so the next emit reaches
    // no node.
    heard->setProperty("instance", Value(QString("b")));
    rec.seen.clear();
    heardOnA.emit(Record{{"said", QString("again")}});
    ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    EXPECT_TRUE(rec.seen.empty()) << "heard on an instance it did not choose";
}

TEST_F(ChosenSchemaTest, ARequestSetsOnlyTheOutputsItsAnswerHas) {
    Node* lookUp = add("Look Up");
    EXPECT_EQ(outputAfter({lookUp}, lookUp, "name"), Value(QString("a")));
    // size is absent from the returned Record, so this output stays empty even though name was
    // set.
    EXPECT_EQ(outputAfter({lookUp}, lookUp, "size"), Value()) << "an output the answer left out";
}

TEST_F(ChosenSchemaTest, AnEventNodeListensWithAllItsChoicesAndReadsWhatItHeard) {
    Node* heard = recordEvents("Heard In Room", {"said"});
    // Clears the record, emits once, waits for every run to end, then returns what was heard.
    auto heardAfter = [&](const QString& room, const QString& text) {
        rec.seen.clear();
        saidInRoom.emit(room, text);
        EXPECT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
        return rec.seen;
    };
    EXPECT_EQ(heardAfter("lobby", "hi"), std::vector<Value>{Value(QString("HI"))});
    EXPECT_TRUE(heardAfter("hall", "hi").empty()) << "heard in a room it did not choose";
    // After the room changes to hall, texts said in hall are heard and texts said in the lobby are
    // not.
    heard->setProperty("room", Value(QString("hall")));
    EXPECT_EQ(heardAfter("hall", "there"), std::vector<Value>{Value(QString("THERE"))});
}
