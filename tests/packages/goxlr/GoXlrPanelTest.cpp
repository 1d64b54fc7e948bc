// The GoXLR settings panel on a real package and a stand-in daemon.

#include "GoXlrFixture.h"
#include "packages/goxlr/goxlr_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Registers the GoXLR package and its panel, then builds the "GoXLR" panel for the fixture's
// package with no parent; the unique_ptr owns the widget and shows it before each test.
struct GoXlrPanelTest : GoXlrFixture {
    editor::PanelRegistry panels;
    std::unique_ptr<QWidget> panel;

    GoXlrPanelTest() {
        registerGoXlr();
        registerGoXlrPanel(panels);
        // The result of find is dereferenced without a check, so registerGoXlrPanel must have
        // added the "GoXLR" key first.
        panel.reset((*panels.find("GoXLR"))(*package, nullptr));
        panel->show();
    }
    // Returns the first child button whose text matches exactly, or null; tests poll it because
    // the panel swaps Submit for Disconnect as the connection changes.
    QPushButton* button(const QString& text) const {
        for (auto* b : panel->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    // Matches a prefix, so "Reconnecting (attempt 1)" is found whatever text follows it on the
    // label.
    bool shows(const QString& text) const {
        for (auto* label : panel->findChildren<QLabel*>())
            if (label->text().startsWith(text)) return true;
        return false;
    }
};

} // namespace

TEST_F(GoXlrPanelTest, SubmitConnectsAndDisconnectBringsTheFormBack) {
    FakeGoXlrDaemon daemon;
    EXPECT_TRUE(shows("Socket API"));
    auto* url = panel->findChild<QLineEdit*>();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->placeholderText(), "GoXLR WS Url");
    url->setText(QString::fromStdString(daemon.url()));
    button("Submit")->click();

    QPushButton* disconnect = nullptr;
    // Connecting is asynchronous; the assignment inside the predicate keeps the button found on
    // the last poll.
    ASSERT_TRUE(waitFor([&] { return (disconnect = button("Disconnect")) != nullptr; }));
    EXPECT_EQ(package->url(), QString::fromStdString(daemon.url()));
    disconnect->click();
    ASSERT_TRUE(waitFor([&] { return button("Submit") != nullptr; }));
    // Disconnecting clears the package's address as well as closing the connection.
    EXPECT_EQ(package->url(), std::nullopt);
}

TEST_F(GoXlrPanelTest, ADaemonThatWentAwayIsShownAsReconnectingNotConnected) {
    {
        // The daemon lives only in this block, so leaving it drops the connection while the
        // package still holds the address.
        FakeGoXlrDaemon daemon;
        connectTo(daemon);
        ASSERT_TRUE(waitFor([&] { return button("Disconnect") != nullptr; }));
    }
    ASSERT_TRUE(waitFor([&] { return shows("Reconnecting (attempt 1)"); }));
    ASSERT_TRUE(button("Disconnect"));
    button("Disconnect")->click();
    ASSERT_TRUE(waitFor([&] { return button("Submit") != nullptr; }));
}
