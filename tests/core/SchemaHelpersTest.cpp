#include "core/SchemaHelpers.h"

#include "NodeHarness.h"

#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Request nodes declared from one table, each waiting on the event loop as a service call does.
struct Request {
    const char* name;
    int64_t factor;
};
constexpr Request kRequests[] = {{"Double Later", 2}, {"Triple Later", 3}, {"Fail Later", 0}};

struct AsyncSchemaTest : NodeHarness {
    Package& requests = use([](Core&) {
        auto p = std::make_unique<Package>("Requests");
        for (const Request& r : kRequests)
            p->createSchema(asyncExecNode(r.name, {{"in", intType(), "In"}},
                                          {{"out", intType(), "Out"}},
                                          [r](Values in) -> Task<Values> {
                                              co_await delayMs(1);
                                              if (r.factor == 0) throw Error("service refused");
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
    EXPECT_EQ(outputAfter({twice, thrice}, thrice, "out"), Value(int64_t(30)));
}

TEST_F(AsyncSchemaTest, AFailedRequestStopsItsChain) {
    Node* failing = add("Fail Later");
    EXPECT_EQ(outputAfter({failing}, failing, "out"), Value());
}
