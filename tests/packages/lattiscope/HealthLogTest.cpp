// What the Health section and the health address tell: connections down now or away lately,
// and the runs that failed in the last hour, within their bounds.

#include "packages/kit/HealthLog.h"

#include "NodeHarness.h"
#include "core/runs/RunHistory.h"
#include "packages/kit/ConnectionState.h"
#include "packages/kit/CoreEnvironment.h"

#include <QJsonArray>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct HealthLogTest : NodeHarness {
    HealthLog health{runEndsOf(core)};

    void failOnce() {
        link(add("On Test"), "exec", add("Fail"), "exec");
        fire();
    }
};

} // namespace

TEST_F(HealthLogTest, FailedRunsAreListedWithWhereAndWhyWithinTheirBound) {
    EXPECT_EQ(health.level(), HealthLog::Level::Good);
    failOnce();
    ASSERT_EQ(health.recentFailures().size(), 1u);
    const RunFailure failure = health.recentFailures().front();
    EXPECT_EQ(failure.graphName, graph.name());
    EXPECT_EQ(failure.node, "Fail");
    EXPECT_EQ(failure.error, "boom");
    EXPECT_EQ(health.level(), HealthLog::Level::Warning) << "a run failed in the last hour";

    for (size_t i = 0; i < HealthLog::kMostFailures + 4; ++i)
        fire();
    EXPECT_EQ(health.recentFailures().size(), HealthLog::kMostFailures);
    EXPECT_EQ(health.failuresDropped(), 5u);
    EXPECT_EQ(healthJson(health)["failedRunsNotListed"].toInt(), 5);
}

// Down now is trouble; back again leaves a closed away window that warns for the hour. The
// address is shown without its query, where tokens travel.
TEST_F(HealthLogTest, AConnectionDownIsTroubleAndItsAwayTimeStaysListed) {
    int changes = 0;
    Subscription counting = health.changed().connect([&] { ++changes; });
    auto status = std::make_unique<ConnectionStatus>();
    status->identify("Twitch EventSub", "wss://127.0.0.1:1/ws?token=secret");
    status->connected();
    EXPECT_EQ(health.level(), HealthLog::Level::Good);
    status->reconnecting(1, "the peer went away");
    EXPECT_EQ(health.level(), HealthLog::Level::Trouble);
    ASSERT_EQ(status->awayWindows().size(), 1u);
    EXPECT_TRUE(
        awayText(*status, status->awayWindows().back()).startsWith("Twitch EventSub away since "));
    status->connected();
    EXPECT_EQ(health.level(), HealthLog::Level::Warning);
    EXPECT_GE(changes, 3);

    const AwayWindow& window = status->awayWindows().back();
    ASSERT_TRUE(window.until.has_value());
    EXPECT_TRUE(awayText(*status, window).endsWith(": events in that time were not received"));

    const QJsonObject json = healthJson(health);
    EXPECT_EQ(json["level"].toString(), "warning");
    const QJsonObject connection = json["connections"].toArray().last().toObject();
    EXPECT_EQ(connection["service"].toString(), "Twitch EventSub");
    EXPECT_EQ(connection["address"].toString(), "wss://127.0.0.1:1/ws");
    EXPECT_TRUE(connection["up"].toBool());
    EXPECT_EQ(connection["away"].toArray().size(), 1);

    status.reset(); // a connection that goes is no longer listed
    EXPECT_EQ(healthJson(health)["connections"].toArray().size(), 0);
}

TEST(HealthTexts, DurationsReadAsAStreamerSaysThem) {
    const std::pair<int64_t, QString> cases[] = {
        {-5, "0 s"}, {0, "0 s"}, {55'000, "55 s"}, {185'000, "3 min 5 s"}, {7'440'000, "2 h 4 min"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(elapsedText(ms), text) << ms;
}
