// The Twitch settings panel on a real package, the stand-in account service and Helix.

#include "FakeEventSub.h"
#include "FakeTwitchChat.h"
#include "PanelTexts.h"
#include "TwitchFixture.h"
#include "packages/twitch/twitch_panel.h"

#include <QPushButton>
#include <atomic>
#include <memory>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Points the package at fake EventSub and chat servers, links a second user, registers Twitch and
// shows the "Twitch Events" panel.
struct TwitchPanelTest : TwitchFixture {
    FakeEventSub eventSub;
    // Atomic because the chat server's login callback reads it.
    std::atomic<bool> refuseChat{false};
    // A chat login passes only while refuseChat is false and the token is 1001's current token.
    FakeTwitchChat chat{[this](const std::string& token) {
        return !refuseChat && token == twitch.tokenOf("1001");
    }};
    editor::PanelRegistry panels;
    std::unique_ptr<QWidget> panel;

    TwitchPanelTest() {
        // Must be set before registerTwitch, which only sets these addresses when they are
        // non-empty.
        eventSubUrl = eventSub.url();
        chatUrl = chat.url();
        twitch.link({"2002", "helper", "Helper"});
        registerTwitch();
        registerTwitchPanel(panels);
        // The registry's factory for "Twitch Events" builds the widget; the unique_ptr owns it.
        panel.reset((*panels.find("Twitch Events"))(*package, nullptr));
        panel->show();
    }
    QStringList shown() const { return panelTexts(*panel); }
    bool shows(const QStringList& wanted) { return panelShows(*panel, wanted); }
    // Returns the index-th visible button with exactly this text, in findChildren order, or null
    // when there are fewer. With two accounts listed, button("Enable", 1) is the second Enable.
    QPushButton* button(const QString& text, int index = 0) const {
        int seen = 0;
        for (auto* b : panel->findChildren<QPushButton*>())
            if (b->isVisibleTo(panel.get()) && b->text() == text && seen++ == index) return b;
        return nullptr;
    }
};

} // namespace

TEST_F(TwitchPanelTest, ListsTheLinkedAccountsAndEnablesAndDisablesThem) {
    ASSERT_TRUE(shows({"Streamer", "Helper", "[Enable]"})) << shown().join(", ").toStdString();
    EXPECT_FALSE(shown().join(" ").contains("Disconnected"));
    QString link = QString("Access more accounts by <a href=\"%1/credentials\">adding "
                           "credentials</a>")
                       .arg(QString::fromStdString(twitch.accountUrl()));
    EXPECT_TRUE(shown().contains(link)) << shown().join(", ").toStdString();

    twitch.setRefreshDelay(0);
    button("Enable")->click();
    ASSERT_TRUE(shows({"[Disable]", "EventSub Disconnected", "Chat Disconnected", "[Enable]"}))
        << shown().join(", ").toStdString();
    EXPECT_TRUE(auth().account("1001"));
    // Enabling alone stores an empty switch object.
    EXPECT_EQ(store.get("packages.twitch"), QString(R"({"1001":{}})"));

    button("Disable")->click();
    // Disabling from the panel is awaited rather than checked at once.
    ASSERT_TRUE(waitFor([&] { return !auth().isEnabled("1001"); }));
    // Both rows show Enable again, Streamer's and Helper's, so a second Enable exists.
    ASSERT_TRUE(waitFor([&] { return !button("Disable") && button("Enable", 1); }));
    // The key stays written as an empty object; it is not removed.
    EXPECT_EQ(store.get("packages.twitch"), QString("{}"));
}

// A failed Enable shows "Enable" again and says why beside it, until the next try.
TEST_F(TwitchPanelTest, AFailedEnableShowsEnableAgainWithWhy) {
    ASSERT_TRUE(shows({"Streamer", "[Enable]"}));
    // Tried twice: a 5xx may pass.
    for (int i = 0; i < 2; ++i)
        twitch.script("GET /users", {500,
                                     R"({"error":"Internal Server Error","status":500,)"
                                     R"("message":"down"})",
                                     "application/json",
                                     {},
                                     300});
    button("Enable")->click();
    // While the load runs, the row shows a busy label in place of Enable.
    ASSERT_TRUE(shows({"[Enabling... (off)]"})) << shown().join(", ").toStdString();
    // A second Enable means Streamer's row is back to Enable beside Helper's.
    ASSERT_TRUE(waitFor([&] { return button("Enable", 1) != nullptr; }))
        << shown().join(", ").toStdString();
    EXPECT_FALSE(auth().isEnabled("1001"));
    const QString why =
        "Enabling failed: Twitch refused GET /users (500 Internal Server Error): down";
    EXPECT_TRUE(shown().contains(why)) << shown().join(", ").toStdString();

    // The queued 500 replies are used up, so this try loads.
    button("Enable")->click(); // Twitch answers again
    ASSERT_TRUE(shows({"[Disable]"})) << shown().join(", ").toStdString();
    // The failure text goes once a later try succeeds.
    EXPECT_FALSE(shown().contains(why));
}

TEST_F(TwitchPanelTest, EventSubConnectsKeepsItsSwitchAndDisconnects) {
    ASSERT_TRUE(shows({"Streamer", "[Enable]"}));
    button("Enable")->click();
    ASSERT_TRUE(shows({"EventSub Disconnected", "[Connect]"})) << shown().join(", ").toStdString();
    button("Connect")->click();
    ASSERT_TRUE(shows({"EventSub Connected", "[Disconnect]"})) << shown().join(", ").toStdString();
    // Connecting stores eventsub true.
    EXPECT_EQ(store.get("packages.twitch"), QString(R"({"1001":{"eventsub":true}})"));

    button("Disconnect")->click();
    ASSERT_TRUE(shows({"EventSub Disconnected", "[Connect]"})) << shown().join(", ").toStdString();
    // Disconnecting stores false rather than dropping the switch.
    EXPECT_EQ(store.get("packages.twitch"), QString(R"({"1001":{"eventsub":false}})"));
}

// The busy state ends and the row says why; the connection is tried again (Twitch may be
// out of reach for a moment) until the user presses Disconnect.
TEST_F(TwitchPanelTest, ASocketClosingBeforeItsWelcomeEndsTheBusyState) {
    // The server accepts the socket but never sends its welcome, so the connection stays busy.
    eventSub.greet = false;
    ASSERT_TRUE(shows({"Streamer", "[Enable]"}));
    button("Enable")->click();
    ASSERT_TRUE(shows({"EventSub Disconnected", "[Connect]"}));
    button("Connect")->click();
    ASSERT_TRUE(shows({"[Connecting... (off)]"})) << shown().join(", ").toStdString();
    // Waits until the socket exists; otherwise closeAll would have nothing to close.
    ASSERT_TRUE(waitFor([&] { return eventSub.server.connectionsAccepted() == 1; }));
    // The close code and reason appear in the row's Reconnecting text, and Disconnect is offered
    // to stop the retries.
    eventSub.server.closeAll(4000, "internal server error");
    ASSERT_TRUE(
        shows({"EventSub Reconnecting: closed (4000): internal server error", "[Disconnect]"}))
        << shown().join(", ").toStdString();
}

// The chat row's button is the second "Connect" under the account, after EventSub's.
TEST_F(TwitchPanelTest, ChatConnectsKeepsItsSwitchAndDisconnects) {
    ASSERT_TRUE(shows({"Streamer", "[Enable]"}));
    button("Enable")->click();
    ASSERT_TRUE(shows({"Chat Disconnected"})) << shown().join(", ").toStdString();
    // Index 1 is chat's Connect; index 0 would be EventSub's.
    button("Connect", 1)->click();
    // Connecting chat leaves EventSub as it was.
    ASSERT_TRUE(shows({"Chat Connected", "[Disconnect]", "EventSub Disconnected"}))
        << shown().join(", ").toStdString();
    EXPECT_EQ(store.get("packages.twitch"), QString(R"({"1001":{"chat":true}})"));

    button("Disconnect")->click();
    ASSERT_TRUE(shows({"Chat Disconnected"})) << shown().join(", ").toStdString();
    EXPECT_EQ(store.get("packages.twitch"), QString(R"({"1001":{"chat":false}})"));
}

TEST_F(TwitchPanelTest, ARefusedChatLoginEndsTheBusyState) {
    // Every chat login is refused, whatever the token.
    refuseChat = true;
    ASSERT_TRUE(shows({"Streamer", "[Enable]"}));
    button("Enable")->click();
    ASSERT_TRUE(shows({"Chat Disconnected"}));
    button("Connect", 1)->click();
    ASSERT_TRUE(shows({"[Connecting... (off)]"})) << shown().join(", ").toStdString();
    // Refused again with a refreshed token: only the user can mend it, and the row says why.
    ASSERT_TRUE(
        shows({"Chat Disconnected: Twitch refused the chat login: Login authentication failed"}))
        << shown().join(", ").toStdString();
    // The row offers Connect again once the busy state ends.
    EXPECT_TRUE(button("Connect", 1));
    // Refused logins are not recorded by the chat server.
    EXPECT_TRUE(chat.logins().empty());
}

TEST_F(TwitchPanelTest, AnExpiredLoginShowsLogInAgainInsteadOfItsConnections) {
    ASSERT_TRUE(shows({"Streamer", "[Enable]"})) << shown().join(", ").toStdString();
    int checks = 0;
    // Counts finished token checks; the subscription lives in counting for the whole test.
    Subscription counting =
        package->context().validation.checked().connect([&](const QString&) { ++checks; });
    button("Enable")->click();
    ASSERT_TRUE(shows({"EventSub Disconnected"})) << shown().join(", ").toStdString();
    // The check an enable starts has given its verdict: it cannot overrule the one set here.
    ASSERT_TRUE(waitFor([&] { return checks > 0; }));
    // Sets the expired state directly, after the enable's own check has already reported.
    auth().setLoginExpired("1001", true); // as a token check decides
    QString again = QString("The Twitch login has expired: <a href=\"%1/credentials\">Log in "
                            "again</a>")
                        .arg(QString::fromStdString(twitch.accountUrl()));
    ASSERT_TRUE(shows({again, "[Disable]"})) << shown().join(", ").toStdString();
    // While the login is expired, the connection rows are hidden.
    EXPECT_FALSE(shown().contains("EventSub Disconnected"));
}
