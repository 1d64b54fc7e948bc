// The program's own events: graphs hear of a failed run and of every connection's changes.

#include "PackageHarness.h"
#include "packages/kit/ConnectionState.h"
#include "packages/lattiscope/lattiscope.h"

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct LattiscopeEventsTest : PackageHarness {
    Package& own = use(createLattiscopePackage);

    std::vector<QString> seenTexts() const {
        std::vector<QString> texts;
        for (const Value& v : rec.seen)
            texts.push_back(v.kind() == ValueKind::Int ? QString::number(v.toInt())
                                                       : v.toStringValue());
        return texts;
    }
    bool idleAfter(size_t seen) {
        return waitFor(
            [&] { return rec.seen.size() >= seen && ExecutionContext::liveContexts() == 0; });
    }
};

} // namespace

// A failed run is told once with where and why; a failure in the chain that hears of it is
// not told again, or a broken warning graph would feed itself.
TEST_F(LattiscopeEventsTest, AFailedRunRaisesRunFailedOnce) {
    Node* event = add("On Test");
    Node* fail = add("Fail");
    link(event, "exec", fail, "exec");
    Node* heard = add("Run Failed");
    Node* last = recordAfter(heard, {"graph", "event", "node", "error"});
    link(last, "exec", add("Fail"), "exec"); // the warning's own chain fails too
    test.emitEvent("test", int64_t(0));
    ASSERT_TRUE(idleAfter(4));
    QCoreApplication::processEvents(); // anything raised later would come now
    ASSERT_TRUE(idleAfter(4));
    EXPECT_EQ(seenTexts(),
              (std::vector<QString>{graph.name(), event->state().name, "Fail", "boom"}));
    const RunRecord& failed = *core.runs().runs().back();
    EXPECT_EQ(failed.eventName, "Run Failed") << "the warning's own failure is recorded";
}

// Every identified connection's change of state reaches graphs, with its address (never the
// query, where tokens travel) and, on coming back, how long it was away.
TEST_F(LattiscopeEventsTest, AConnectionsChangesRaiseConnectionChanged) {
    recordEvents("Connection Changed", {"service", "address", "state", "downForMs"});
    ConnectionStatus status;
    status.identify("Peer", "ws://127.0.0.1:4455/socket?token=secret");
    status.connecting();
    status.connected();
    status.reconnecting(1, "the peer went away");
    status.connected();
    ASSERT_TRUE(idleAfter(16));
    const std::vector<QString> seen = seenTexts();
    ASSERT_EQ(seen.size(), 16u);
    const QString address = "ws://127.0.0.1:4455/socket";
    EXPECT_EQ(std::vector<QString>(seen.begin(), seen.begin() + 3),
              (std::vector<QString>{"Peer", address, "Connecting"}));
    EXPECT_EQ(seen[10], "Reconnecting (attempt 1): the peer went away");
    EXPECT_EQ(seen[14], "Connected");
    EXPECT_GE(rec.seen[15].toInt(), 0);
    for (const QString& text : seen)
        EXPECT_FALSE(text.contains("secret")) << text.toStdString();

    rec.seen.clear();
    ConnectionStatus unnamed; // a status nobody identified raises nothing
    unnamed.connected();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rec.seen.empty());
}
