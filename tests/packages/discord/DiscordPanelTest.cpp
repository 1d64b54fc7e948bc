// The Discord settings panel on a real package, the stand-in Discord and account service.

#include "DiscordFixture.h"
#include "PanelTexts.h"
#include "packages/discord/discord_panel.h"

#include <QLineEdit>
#include <QPushButton>
#include <memory>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Builds the panel from the factory registered under Discord, with the package and no parent
// widget; the unique_ptr owns it for the test.
struct DiscordPanelTest : DiscordFixture {
    editor::PanelRegistry panels;
    std::unique_ptr<QWidget> panel;

    DiscordPanelTest() {
        registerDiscord();
        registerDiscordPanel(panels);
        panel.reset((*panels.find("Discord"))(*package, nullptr));
        panel->show();
    }
    // In panelTexts' listing buttons appear in brackets, as [Submit], which is how the shows lists
    // below name them.
    QStringList shown() const { return panelTexts(*panel); }
    bool shows(const QStringList& wanted) { return panelShows(*panel, wanted); }
    QPushButton* button(const QString& text) const {
        // Only buttons visible within the panel count, and the first with the text wins; null when
        // none matches.
        for (auto* b : panel->findChildren<QPushButton*>())
            if (b->isVisibleTo(panel.get()) && b->text() == text) return b;
        return nullptr;
    }
    // The token field is taken to be the panel's first QLineEdit.
    QLineEdit* tokenField() const { return panel->findChild<QLineEdit*>(); }
    void submit(const QString& token) {
        tokenField()->setText(token);
        button("Submit")->click();
    }
    void submitAndConnect() {
        submit("bot-token");
        ASSERT_TRUE(shows({"lattibot", "Gateway Disconnected", "[Connect]"}))
            << shown().join(", ").toStdString();
        button("Connect")->click();
        ASSERT_TRUE(shows({"Gateway Connected", "[Disconnect]"}))
            << shown().join(", ").toStdString();
    }
};

TEST_F(DiscordPanelTest, ABotSubmittedIsListedAndItsGatewayConnectsAndDisconnects) {
    ASSERT_TRUE(shows({"Bot", "OAuth", "[Submit]"}));
    EXPECT_EQ(tokenField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tokenField()->placeholderText(), "Bot Token");
    submitAndConnect();
    EXPECT_EQ(tokenField()->text(), "bot-token") << "the field keeps its text";

    button("Disconnect")->click();
    ASSERT_TRUE(shows({"Gateway Disconnected", "[Connect]"})) << shown().join(", ").toStdString();
    // The removal question is answered yes, and asked receives its text so the test can check
    // which bot was named.
    std::shared_ptr<QString> asked = answerRemoval(true);
    button("Log Out")->click();
    ASSERT_TRUE(waitFor([&] { return *asked == "Remove the bot lattibot?"; }));
    ASSERT_TRUE(waitFor([&] { return !shown().contains("lattibot"); }))
        << shown().join(", ").toStdString();
}

TEST_F(DiscordPanelTest, ARefusedTokenShowsNothing) {
    ASSERT_TRUE(shows({"[Submit]", "viewer"}));
    QStringList before = shown();
    submit("wrong-token");
    ASSERT_TRUE(waitFor([&] { return discord.takeCalls().size() == 1; }));
    EXPECT_EQ(shown(), before);
}

TEST_F(DiscordPanelTest, TheGatewayLineShowsReconnectingAndARefusedToken) {
    submitAndConnect();
    discord.dropGateway();
    // While reconnecting the panel still offers Disconnect, and the attempt number appears exactly
    // once.
    ASSERT_TRUE(waitFor([&] {
        return shown().filter("Gateway Reconnecting (attempt 1)").size() == 1 &&
               shown().contains("[Disconnect]");
    })) << shown().join(", ").toStdString();
    clock.runDue();
    ASSERT_TRUE(shows({"Gateway Connected"})) << shown().join(", ").toStdString();

    discord.closeGateway(4004, "Authentication failed.");
    ASSERT_TRUE(shows({"Gateway Disconnected: Discord refused the bot token (4004)", "[Connect]"}))
        << shown().join(", ").toStdString();
}

// A socket that closes before the handshake is done ends the busy state.
TEST_F(DiscordPanelTest, ConnectingShowsItsBusyStateUntilTheHandshakeEnds) {
    submit("bot-token");
    ASSERT_TRUE(shows({"[Connect]"}));
    discord.greet = false;
    button("Connect")->click();
    ASSERT_TRUE(shows({"[Connecting... (off)]"})) << shown().join(", ").toStdString();
    // Waits for the socket to exist before closing it, so the close code reaches an open
    // connection.
    ASSERT_TRUE(waitFor([&] { return discord.gatewayConnections() == 1; }));
    discord.closeGateway(4000, "Unknown error.");
    ASSERT_TRUE(shows(
        {"Gateway Disconnected: Discord closed the Gateway (4000): Unknown error.", "[Connect]"}))
        << shown().join(", ").toStdString();
}

TEST_F(DiscordPanelTest, LinkedAccountsAreEnabledAndDisabled) {
    ASSERT_TRUE(shows({"viewer", "[Enable]"})) << shown().join(", ").toStdString();
    // Account 600, shown as viewer, toggles between Enable and Disable.
    button("Enable")->click();
    ASSERT_TRUE(shows({"viewer", "[Disable]"})) << shown().join(", ").toStdString();
    EXPECT_TRUE(auth().account("600"));
    button("Disable")->click();
    ASSERT_TRUE(shows({"viewer", "[Enable]"})) << shown().join(", ").toStdString();
    EXPECT_FALSE(auth().isEnabled("600"));
}

} // namespace

// The credentials linked at the account service are listed again after each login and
// log-out, without the panel being built anew.
TEST_F(DiscordPanelTest, ALoginListsTheCredentialsAgain) {
    ASSERT_TRUE(shows({"viewer", "[Enable]"}));
    // A new account-service token triggers the relisting that picks up account 601.
    discord.link({"601", "moderator"});
    account.setToken("another-token");
    ASSERT_TRUE(shows({"viewer", "moderator"})) << shown().join(", ").toStdString();
}
