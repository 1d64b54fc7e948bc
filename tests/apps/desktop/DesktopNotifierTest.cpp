// Desktop notifications: when the streamer is told of failed runs and lost connections (a
// table on a clock moved by hand), and the notifier against a stand-in notification service
// on a private session bus, speaking the freedesktop interface.

#include "apps/desktop/DesktopNotifier.h"

#include "LogCapture.h"
#include "ManualSchedule.h"
#include "NodeHarness.h"
#include "PrivateBus.h"
#include "apps/desktop/NotificationPlan.h"
#include "apps/desktop/NotificationSettings.h"
#include "core/runs/RunHistory.h"
#include "core/services/KeyValueStore.h"
#include "editor/layout/Editor.h"
#include "editor/layout/Sidebar.h"
#include "editor/layout/SidebarSection.h"
#include "packages/kit/HealthLog.h"

#include <QCheckBox>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;
using Phase = ConnectionState::Phase;

namespace {

// A clock the test moves: waits run in the order they fall due as it passes them.
struct SteppedClock {
    // One scheduled callback and the time it falls due; `run` is set to null once it has run or
    // been cancelled, so each wait fires at most once.
    struct Wait {
        int64_t dueMs;
        std::function<void()> run;
    };
    int64_t nowMs = 0;
    // Waits are never removed; spent or cancelled ones stay with a null `run` and are skipped.
    // They are shared so the returned Subscription can still reach its wait after the vector has
    // grown.
    std::vector<std::shared_ptr<Wait>> waits;

    // Schedules relative to the clock's current time: at nowMs 1000 a 20000 ms delay falls due at
    // 21000.
    ScheduleFn fn() {
        return [this](std::chrono::milliseconds delay, std::function<void()> run) {
            auto wait = std::make_shared<Wait>(Wait{nowMs + delay.count(), std::move(run)});
            waits.push_back(wait);
            // Cancelling only clears the callback, so advanceTo passes over this wait from then
            // on.
            return Subscription([wait] { wait->run = nullptr; });
        };
    }
    // Repeatedly runs the earliest live wait due at or before `ms`, rescanning each time because a
    // callback may schedule new waits that also fall due before `ms`. Among waits due at the same
    // time, the strict `<` picks the one added first.
    void advanceTo(int64_t ms) {
        for (;;) {
            std::shared_ptr<Wait> next;
            for (const auto& wait : waits)
                if (wait->run && wait->dueMs <= ms && (!next || wait->dueMs < next->dueMs))
                    next = wait;
            if (!next) break;
            // Time is moved to the wait's own due time before it runs, so anything it schedules or
            // reports is stamped with that time rather than with `ms`.
            nowMs = next->dueMs;
            // The callback is cleared before it is called, so a wait that reschedules or cancels
            // during its run is not picked again by the next scan.
            std::exchange(next->run, nullptr)();
        }
        // Even with no wait due, the clock ends at `ms`, so the next happening is handed over at
        // its own time.
        nowMs = ms;
    }
};

// What happens at a time: a run of the graph fails, or a connection changes its phase.
struct Happening {
    int64_t atMs;
    QString who; // the graph, or the connection's peer
    // Absent for a failed run; present for a connection change to that phase.
    std::optional<Phase> phase = std::nullopt;
};
// What the plan told and at which clock time, compared whole against each case's expectation.
struct Told {
    int64_t atMs;
    QString summary;
    bool operator==(const Told&) const = default;
};

ConnectionChange changeOf(const QString& peer, Phase phase) {
    ConnectionState state;
    state.phase = phase;
    // Only the away phases carry an error: Reconnecting as attempt 1, Failed as attempt 0. Other
    // phases keep the state's defaults.
    if (phase == Phase::Reconnecting || phase == Phase::Failed) {
        state.lastError = "Connection refused";
        state.attempt = phase == Phase::Reconnecting ? 1 : 0;
    }
    return {peer, "ws://127.0.0.1:4455", state};
}

RunFailure failureIn(const QString& graph) {
    // Run 7 in the named graph, failing at "Play Sound" after "Follow"; the second
    // NotificationPlan test reads these back from the notice.
    return {7, 1, graph, "Follow", "Play Sound", "The file was not found", {}};
}

// Replays the happenings in order. The clock is advanced to each happening's time first, so every
// window or bound that ends before it is told first. The clock is then moved on to `untilMs`, so
// windows still open end too.
std::vector<Told> toldFor(const std::vector<Happening>& happenings, int64_t untilMs,
                          std::vector<Notice>* notices = nullptr) {
    SteppedClock clock;
    std::vector<Told> told;
    NotificationPlan plan(
        [&](const Notice& notice) {
            // Stamped with the clock's time, which is a wait's due time when the notice comes from
            // a window or bound ending.
            told.push_back({clock.nowMs, notice.summary});
            if (notices) notices->push_back(notice);
        },
        clock.fn());
    for (const Happening& happening : happenings) {
        clock.advanceTo(happening.atMs);
        if (happening.phase)
            plan.connectionChanged(changeOf(happening.who, *happening.phase));
        else
            plan.runFailed(failureIn(happening.who));
    }
    clock.advanceTo(untilMs);
    return told;
}

// Lets a failed EXPECT_EQ print each notice as its time and summary.
std::ostream& operator<<(std::ostream& out, const Told& told) {
    return out << told.atMs << " ms: " << told.summary.toStdString();
}

} // namespace

// Traced: in the steady stream, A at 0 is told at once. B at 10000 waits for the window's end at
// 30000. C at 35000 and D at 50000 fall in the next window and are told at 60000 naming D. E at
// 70000 waits until 90000. A connection away from 1000 is told at 21000, 20 s later.
TEST(NotificationPlan, TellsEachKindAtMostOncePerWindowAndFoldsTheRest) {
    const QString obsDown = "OBS connection down";
    const struct {
        const char* name;
        std::vector<Happening> happenings;
        std::vector<Told> told;
    } cases[] = {
        {"one failed run is told at once", {{0, "Alerts"}}, {{0, "Run failed in \"Alerts\""}}},
        {"a burst is folded into one at the window's end, naming the latest",
         {{0, "Alerts"}, {1000, "Chat"}, {2000, "Scenes"}, {3000, "Raids"}},
         {{0, "Run failed in \"Alerts\""}, {30000, "Run failed in \"Raids\" and 2 more"}}},
        {"one that waited is told alone",
         {{0, "Alerts"}, {5000, "Chat"}},
         {{0, "Run failed in \"Alerts\""}, {30000, "Run failed in \"Chat\""}}},
        {"after a quiet window the next is told at once",
         {{0, "Alerts"}, {40000, "Chat"}},
         {{0, "Run failed in \"Alerts\""}, {40000, "Run failed in \"Chat\""}}},
        {"a steady stream is told once per window",
         {{0, "A"}, {10000, "B"}, {35000, "C"}, {50000, "D"}, {70000, "E"}},
         {{0, "Run failed in \"A\""},
          {30000, "Run failed in \"B\""},
          {60000, "Run failed in \"D\" and 1 more"},
          {90000, "Run failed in \"E\""}}},
        {"a connection away past the bound is told; runs keep their own window",
         {{0, "Alerts"}, {0, "OBS", Phase::Connected}, {1000, "OBS", Phase::Reconnecting}},
         {{0, "Run failed in \"Alerts\""}, {21000, obsDown}}},
        {"one back within the bound is not told, retries in between or not",
         {{0, "OBS", Phase::Connected},
          {1000, "OBS", Phase::Reconnecting},
          {2000, "OBS", Phase::Connecting},
          {3000, "OBS", Phase::Reconnecting},
          {15000, "OBS", Phase::Connected}},
         {}},
        {"one never up is not missed",
         {{0, "OBS", Phase::Connecting}, {1000, "OBS", Phase::Reconnecting}},
         {}},
        {"one stopped by the user is not missed",
         {{0, "OBS", Phase::Connected}, {1000, "OBS", Phase::Stopped}},
         {}},
        {"one closed by the program is not missed",
         {{0, "OBS", Phase::Connected}, {1000, "OBS", Phase::Disconnected}},
         {}},
        {"one staying away is told once",
         {{0, "OBS", Phase::Connected},
          {1000, "OBS", Phase::Reconnecting},
          {25000, "OBS", Phase::Connecting},
          {26000, "OBS", Phase::Reconnecting},
          {30000, "OBS", Phase::Failed}},
         {{21000, obsDown}}},
        {"away again after coming back is told again, after the window",
         {{0, "OBS", Phase::Connected},
          {1000, "OBS", Phase::Reconnecting},
          {25000, "OBS", Phase::Connected},
          {26000, "OBS", Phase::Reconnecting}},
         {{21000, obsDown}, {51000, obsDown}}},
        {"connections away together are folded",
         {{0, "OBS", Phase::Connected},
          {0, "Twitch chat", Phase::Connected},
          {0, "Discord's Gateway", Phase::Connected},
          {1000, "OBS", Phase::Reconnecting},
          {2000, "Twitch chat", Phase::Reconnecting},
          {3000, "Discord's Gateway", Phase::Reconnecting}},
         {{21000, obsDown}, {51000, "Discord's Gateway connection down and 1 more"}}},
    };
    // Every case runs to 200000 ms, well past its last window, so folded notices still waiting are
    // told. The case's name is printed on a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(toldFor(c.happenings, 200000), c.told) << c.name;
}

TEST(NotificationPlan, SaysWhatFailedWhereAndWhatAConnectionMisses) {
    std::vector<Notice> notices;
    // Expected order: Alerts at 0, OBS down at 21000, then Chat and Raids folded at the run
    // window's end at 30000. That gives three notices.
    toldFor({{0, "Alerts"},
             {0, "OBS", Phase::Connected},
             {1000, "OBS", Phase::Reconnecting},
             {2000, "Chat"},
             {3000, "Raids"}},
            100000, &notices);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].body, "Follow → Play Sound: The file was not found");
    EXPECT_EQ(notices[0].run, 7u);
    EXPECT_EQ(notices[1].body, "Away for 20 s at ws://127.0.0.1:4455: Reconnecting (attempt 1): "
                               "Connection refused. Events in this time are not received.");
    EXPECT_EQ(notices[1].kind, Notice::Kind::Connections);
    EXPECT_FALSE(notices[1].run);
    // The folded notice names Raids and counts Chat as the one more.
    EXPECT_EQ(notices[2].more, 1);
}

namespace {

// The freedesktop notification service as a desktop runs it, reduced to what the program
// uses: Notify (checked against the interface's argument types) records the call and answers
// a new id, GetCapabilities names what it does; a click is the service's ActionInvoked signal.
class StandInNotifications : public QDBusVirtualObject {
public:
    // Taken from Notify's arguments by position: app name, replaced id, summary, body and actions.
    // The icon, hints and timeout are not kept.
    struct Call {
        uint32_t replaces;
        QString app, summary, body;
        QStringList actions;
    };
    std::vector<Call> calls;
    QStringList capabilities{"actions", "body", "body-markup"};
    // Counted so a test can wait until a new notifier has asked for the capabilities.
    int capabilitiesAsked = 0;

    QString introspect(const QString&) const override { return {}; }
    // Returning false for other interfaces and members leaves them unanswered by this object.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != DesktopNotifier::kService) return false;
        if (message.member() == "GetCapabilities") {
            ++capabilitiesAsked;
            connection.send(message.createReply(capabilities));
            return true;
        }
        if (message.member() != "Notify") return false;
        // A Notify whose arguments have the wrong types gets an InvalidArgs error and is not
        // recorded.
        if (message.signature() != "susssasa{sv}i") {
            connection.send(
                message.createErrorReply(QDBusError::InvalidArgs, "Notify takes (susssasa{sv}i)"));
            return true;
        }
        const QVariantList a = message.arguments();
        calls.push_back({a[1].toUInt(), a[0].toString(), a[3].toString(), a[4].toString(),
                         a[5].toStringList()});
        // Ids are the call count, 1, 2, 3 and so on. The tests' clicks and the `replaces` check
        // depend on this numbering.
        connection.send(message.createReply(QVariant::fromValue(uint32_t(calls.size()))));
        return true;
    }
};

QDBusMessage clickOn(uint32_t id) {
    // The signal carries the notification id and the "default" action. It is sent from whatever
    // connection the test chooses, so a forged click can be built the same way.
    QDBusMessage click = QDBusMessage::createSignal(DesktopNotifier::kPath,
                                                    DesktopNotifier::kService, "ActionInvoked");
    click << id << QString("default");
    return click;
}

// Windows end only when a test calls `windows.runDue()`. The actions record which run or
// connections view a click opened. Every notifier shares one store, so the on/off setting carries
// across notifiers.
struct DesktopNotifierTest : NodeHarness {
    QTemporaryDir dir;
    KeyValueStore store{dir.filePath("data")};
    PrivateBus bus;
    ManualSchedule windows;
    std::vector<uint64_t> runsOpened;
    int connectionsOpened = 0;

    void SetUp() override {
        // The graph "On Test" → "Fail" makes every `fire()` produce a failed run.
        if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon here";
        link(add("On Test"), "exec", add("Fail"), "exec");
    }
    std::unique_ptr<DesktopNotifier> notifierOn(const QDBusConnection& connection) {
        return std::make_unique<DesktopNotifier>(
            core, &store,
            DesktopNotifier::Actions{[this](uint64_t run) { runsOpened.push_back(run); },
                                     [this] { ++connectionsOpened; }},
            connection, windows.fn());
    }
};

} // namespace

TEST_F(DesktopNotifierTest, AFailedRunOrABurstShowsOneNotificationAndItsClickOpensTheRun) {
    QDBusConnection service = bus.connect("service");
    StandInNotifications standIn;
    ASSERT_TRUE(service.registerVirtualObject(DesktopNotifier::kPath, &standIn));
    ASSERT_TRUE(service.registerService(DesktopNotifier::kService));
    QDBusConnection program = bus.connect("program");
    auto notifier = notifierOn(program);

    // The first failure is told at once, with no window open yet.
    fire();
    ASSERT_TRUE(waitFor([&] { return standIn.calls.size() == 1; }, 20000));
    // The notifier has its answer, as it has long before a window ends.
    ASSERT_TRUE(roundTrip(service));
    ASSERT_TRUE(roundTrip(program));
    const uint64_t firstRun = core.runs().runs().back()->id;
    // Twelve more failures fall in the window, giving "and 11 more". The folded notice names the
    // latest run and replaces id 1, which only works because that reply has already arrived.
    for (int i = 0; i < 12; ++i)
        fire(); // within the window: folded
    windows.runDue();
    ASSERT_TRUE(waitFor([&] { return standIn.calls.size() == 2; }, 20000));
    const uint64_t lastRun = core.runs().runs().back()->id;

    const auto& one = standIn.calls[0];
    const auto& folded = standIn.calls[1];
    std::printf("Shown: [%s] %s\nShown: [%s] %s\n", qPrintable(one.summary), qPrintable(one.body),
                qPrintable(folded.summary), qPrintable(folded.body));
    const QString graphName = graph.name();
    EXPECT_EQ(one.app, "Lattiscope");
    EXPECT_EQ(one.summary, "Run failed in \"" + graphName + "\"");
    EXPECT_TRUE(one.body.contains("Fail: boom")) << one.body.toStdString();
    EXPECT_EQ(one.replaces, 0u);
    EXPECT_TRUE(one.actions.contains("default"));
    EXPECT_EQ(folded.summary, "Run failed in \"" + graphName + "\" and 11 more");
    EXPECT_EQ(folded.replaces, 1u) << "the folded one takes the place of the first";

    // A click on the latest opens its run; one sent by another program in the service's
    // name opens nothing.
    QDBusConnection forger = bus.connect("forger");
    // The forged click is delivered before the genuine one. Only lastRun in runsOpened therefore
    // shows it was ignored. The genuine click on id 2 is the folded notification.
    forger.send(clickOn(1));
    ASSERT_TRUE(roundTrip(forger));
    service.send(clickOn(2));
    ASSERT_TRUE(waitFor([&] { return !runsOpened.empty(); }, 20000));
    EXPECT_EQ(runsOpened, std::vector<uint64_t>{lastRun});
    EXPECT_NE(firstRun, lastRun);

    // Turned off it tells nothing, and stays off for the next start.
    windows.runDue(); // the window ends quietly
    notifier->setEnabled(false);
    fire();
    windows.runDue();
    ASSERT_TRUE(roundTrip(program)); // a call it made would be at the service by now
    // A new notifier over the same store reads the setting saved by the previous one.
    notifier = notifierOn(bus.connect("program again"));
    EXPECT_FALSE(notifier->enabled());
    notifier->setEnabled(true);
    fire();
    ASSERT_TRUE(waitFor([&] { return standIn.calls.size() >= 3; }, 20000));
    EXPECT_EQ(standIn.calls.size(), 3u) << "nothing was shown while turned off";
}

// The service may start after the program (desktops start it on the first call): its clicks
// are heard all the same.
TEST_F(DesktopNotifierTest, AConnectionLongAwayShowsOneAndItsClickOpensTheConnections) {
    // The notifier is created while nothing owns the service name.
    auto notifier = notifierOn(bus.connect("program"));
    QDBusConnection service = bus.connect("service");
    StandInNotifications standIn;
    ASSERT_TRUE(service.registerVirtualObject(DesktopNotifier::kPath, &standIn));
    ASSERT_TRUE(service.registerService(DesktopNotifier::kService));

    {
        // This status is destroyed at the end of the block while still reconnecting. Only OBS is
        // then told when the bound passes.
        ConnectionStatus removed; // the user deletes a connection while it is away
        removed.identify("GoXLR", "ws://127.0.0.1:14564");
        removed.connected();
        removed.reconnecting(1, "Connection refused");
    }
    ConnectionStatus obs;
    obs.identify("OBS", "ws://127.0.0.1:4455");
    obs.connected();
    obs.reconnecting(1, "Connection refused");
    windows.runDue(); // the away bound passes
    ASSERT_TRUE(waitFor([&] { return standIn.calls.size() == 1; }, 20000));
    std::printf("Shown: [%s] %s\n", qPrintable(standIn.calls[0].summary),
                qPrintable(standIn.calls[0].body));
    EXPECT_EQ(standIn.calls[0].summary, "OBS connection down");
    EXPECT_TRUE(standIn.calls[0].body.contains("Reconnecting (attempt 1): Connection refused"));
    // Id 1 is a connection notice, so the click opens the connections view and no run.
    service.send(clickOn(1));
    ASSERT_TRUE(waitFor([&] { return connectionsOpened == 1; }, 20000));
    EXPECT_TRUE(runsOpened.empty());
}

// What a peer wrote reaches the notification as text: escaped for a service that reads markup
// (a link or an image in it would otherwise be shown as one), as it is for one that does not.
TEST_F(DesktopNotifierTest, MarkupFromPeersIsShownAsText) {
    QDBusConnection service = bus.connect("service");
    StandInNotifications standIn;
    ASSERT_TRUE(service.registerVirtualObject(DesktopNotifier::kPath, &standIn));
    ASSERT_TRUE(service.registerService(DesktopNotifier::kService));
    const QString said = "<a href=\"https://example.com\">refused</a> & <img src=\"x\">";
    // Each pass builds a fresh notifier on its own connection, after setting the capabilities it
    // will be answered with.
    for (bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "a service reading markup" : "a plain-text service");
        standIn.capabilities =
            markup ? QStringList{"actions", "body", "body-markup"} : QStringList{"actions", "body"};
        QDBusConnection program = bus.connect(markup ? "markup" : "plain");
        const int asked = standIn.capabilitiesAsked;
        auto notifier = notifierOn(program);
        // The notifier asks on construction. The round trips make sure the answer is back before
        // the notice is sent, so it escapes according to that answer.
        ASSERT_TRUE(waitFor([&] { return standIn.capabilitiesAsked == asked + 1; }, 20000));
        ASSERT_TRUE(roundTrip(service)); // the answer is in
        ASSERT_TRUE(roundTrip(program));
        const size_t before = standIn.calls.size();
        {
            ConnectionStatus obs;
            obs.identify("OBS", "ws://127.0.0.1:4455");
            obs.connected();
            obs.reconnecting(1, said);
            // The bound passes while the status still exists, so the connection is still away when
            // the notice is built.
            windows.runDue();
        }
        ASSERT_TRUE(waitFor([&] { return standIn.calls.size() == before + 1; }, 20000));
        const QString body = standIn.calls.back().body;
        if (markup)
            EXPECT_TRUE(body.contains("&lt;a href=\"https://example.com\"&gt;refused&lt;/a&gt; "
                                      "&amp; &lt;img src=\"x\"&gt;"))
                << body.toStdString();
        else
            EXPECT_TRUE(body.contains(said)) << body.toStdString();
    }
}

TEST_F(DesktopNotifierTest, WithoutANotificationServiceNothingIsShownAndItIsSaidOnce) {
    LogCapture log;
    QDBusConnection program = bus.connect("program");
    auto notifier = notifierOn(program);
    fire();
    ASSERT_TRUE(waitFor(
        [&] { return !log.matching("No desktop notification service answers").isEmpty(); }, 20000));
    windows.runDue();
    // More failures and windows end without a service; the notice about that still appears once in
    // the log.
    for (int i = 0; i < 3; ++i) {
        fire();
        windows.runDue();
    }
    ASSERT_TRUE(roundTrip(program)); // the answers to every call are in
    EXPECT_EQ(log.matching("No desktop notification service answers").size(), 1);

    // Without any bus at all, nothing either.
    auto unconnected = notifierOn(QDBusConnection::connectToBus("unix:path=/nonexistent", "none"));
    fire();
    QDBusConnection::disconnectFromBus("none");
}

namespace {

struct ShowRunTest : NodeHarness {
    // A sidebar exists among the editor's children only while it is open, so this returns null for
    // a closed one.
    static editor::Sidebar* sidebarNamed(QWidget& in, const QString& name) {
        for (auto* sidebar : in.findChildren<editor::Sidebar*>())
            if (sidebar->name() == name) return sidebar;
        return nullptr;
    }
};

} // namespace

// A click on a failed run's notification: the Runs section opens, the left sidebar with it,
// and the run is shown on its graph.
TEST_F(ShowRunTest, AFailedRunIsShownWithTheRunsSectionOpened) {
    link(add("On Test"), "exec", add("Fail"), "exec");
    fire();
    const std::shared_ptr<const RunRecord> run = core.runs().runs().back();
    editor::Editor editor(core, nullptr);
    editor::SidebarState left = editor.context().leftSidebar();
    // The left sidebar starts closed, so the "Project" sidebar has not been built.
    left.open = false;
    editor.context().setLeftSidebar(left);
    ASSERT_EQ(sidebarNamed(editor, "Project"), nullptr);

    // Showing the run reopens the left sidebar, opens its Runs section and marks the run as
    // viewed.
    editor.showRun(run);
    EXPECT_TRUE(editor.context().leftSidebar().open);
    editor::Sidebar* project = sidebarNamed(editor, "Project");
    ASSERT_NE(project, nullptr);
    EXPECT_TRUE(project->section("Runs")->isOpen());
    EXPECT_EQ(editor.context().viewedRun(), run);

    editor.showRun(nullptr); // a run no longer listed: the section alone
    EXPECT_TRUE(project->section("Runs")->isOpen());
}

// The checkbox in the Connections dialog's Lattiscope entry turns them off for good.
TEST(NotificationSettings, TheCheckboxTurnsNotificationsOffAndTheStoreKeepsIt) {
    QTemporaryDir dir;
    KeyValueStore store{dir.filePath("data")};
    Core core;
    // Each call yields a connection named "none" to a missing bus, so no notification service is
    // ever reached.
    auto unconnected = [] {
        return QDBusConnection::connectToBus("unix:path=/nonexistent", "none");
    };
    DesktopNotifier notifier(core, &store, {}, unconnected());
    std::unique_ptr<QWidget> panel(notificationSettings(notifier));
    auto* box = panel->findChild<QCheckBox*>("desktop-notifications");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked()) << "on until turned off";
    box->click();
    EXPECT_FALSE(notifier.enabled());
    // The setting is stored as JSON text.
    EXPECT_EQ(store.get(DesktopNotifier::kEnabledKey), "false");

    store.set(DesktopNotifier::kEnabledKey, "\"maybe\""); // malformed: the default, logged
    DesktopNotifier again(core, &store, {}, unconnected());
    // A stored JSON string instead of a boolean falls back to on.
    EXPECT_TRUE(again.enabled());
    QDBusConnection::disconnectFromBus("none");
}
