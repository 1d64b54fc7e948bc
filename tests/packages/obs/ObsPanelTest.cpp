// The OBS settings panel on a real package and a stand-in OBS.

#include "ObsFixture.h"
#include "PanelTexts.h"
#include "packages/kit/ConnectionStatusView.h"
#include "packages/obs/obs_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct ObsPanelTest : ObsFixture {
    editor::PanelRegistry panels;
    std::unique_ptr<QWidget> panel;
    QLineEdit* url = nullptr;
    QLineEdit* password = nullptr;
    QPushButton* submit = nullptr;

    ObsPanelTest() {
        registerObs();
        registerObsPanel(panels);
        panel.reset((*panels.find("OBS Websocket"))(*package, nullptr));
        auto fields = panel->findChildren<QLineEdit*>();
        url = fields.at(0);
        password = fields.at(1);
        for (auto* button : panel->findChildren<QPushButton*>())
            if (button->text() == "Connect") submit = button;
        panel->show();
    }
    // One block per instance, each with its status view.
    std::vector<ConnectionStatusView*> rows() const {
        std::vector<ConnectionStatusView*> shown;
        // Found by their type: the view declares no meta-object of its own to look it up by.
        for (auto* widget : panel->findChildren<QWidget*>())
            if (auto* view = dynamic_cast<ConnectionStatusView*>(widget);
                view && view->isVisibleTo(panel.get()))
                shown.push_back(view);
        return shown;
    }
    QString stateShown(size_t row) const {
        auto views = rows();
        return row < views.size() ? views[row]->findChildren<QLabel*>().at(0)->text() : QString();
    }
    QPushButton* buttonIn(size_t row, const QString& text) const {
        auto views = rows();
        if (row >= views.size()) return nullptr;
        for (auto* button : views[row]->parentWidget()->findChildren<QPushButton*>())
            if (button->text() == text && button->isVisibleTo(panel.get())) return button;
        return nullptr;
    }
};

} // namespace

TEST_F(ObsPanelTest, TheFormAddsAnInstanceShownWithItsStateAndRefusesWhatIsNotAUrl) {
    ASSERT_TRUE(submit);
    EXPECT_TRUE(rows().empty()) << "no rows without instances";
    EXPECT_EQ(url->text(), "ws://localhost:4455");
    EXPECT_EQ(url->placeholderText(), "URL");
    EXPECT_EQ(password->placeholderText(), "Password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The fields say what they are, and where OBS shows what goes in them.
    const QStringList empty = panelTexts(*panel);
    for (const char* text : {"Connect to OBS", "Address", "Password"})
        EXPECT_TRUE(empty.contains(text)) << text << ": " << empty.join(" | ").toStdString();
    EXPECT_TRUE(empty.join(" ").contains("Show Connect Info")) << empty.join(" | ").toStdString();

    for (const char* notAUrl : {"", "not a url", "://4455"}) {
        url->setText(notAUrl);
        submit->click();
        EXPECT_TRUE(package->instances().all().empty()) << notAUrl;
        EXPECT_EQ(url->text(), notAUrl) << "the form stays as typed";
    }

    url->setText(QString::fromStdString(obs.url()));
    password->setText("unused");
    submit->click();
    EXPECT_EQ(url->text(), "ws://localhost:4455") << "reset to its preset";
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_TRUE(submit->isEnabled());
    ASSERT_TRUE(waitFor([&] { return rows().size() == 1 && stateShown(0) == "Connected"; }));
    EXPECT_TRUE(panelTexts(*panel).contains(QString::fromStdString(obs.url())));
    // The form under a connected instance is for another one.
    EXPECT_TRUE(panelTexts(*panel).contains("Connect to another OBS"));
}

TEST_F(ObsPanelTest, ARefusedPasswordIsSaidInTheRowWhichOffersConnectAndRemoveThatAsksFirst) {
    FakeObsServer locked({"s3cret"});
    const QString address = QString::fromStdString(locked.url());
    package->instances().add(address, "wrong");
    ASSERT_TRUE(waitFor([&] {
        return rows().size() == 1 && stateShown(0) == "Reconnecting (attempt 1): OBS at " +
                                                          address + " refused the password";
    })) << stateShown(0).toStdString();
    QPushButton* connectButton = buttonIn(0, "Connect");
    ASSERT_TRUE(connectButton) << "Connect tries at once, between retries too";
    connectButton->click();
    ASSERT_TRUE(waitFor([&] { return locked.connectionsAccepted() == 2; }));
    ASSERT_TRUE(waitFor([&] { return stateShown(0).startsWith("Reconnecting"); }));
    QPushButton* stop = buttonIn(0, "Disconnect");
    ASSERT_TRUE(stop) << "the retries can be stopped";
    stop->click();
    ASSERT_TRUE(waitFor([&] { return stateShown(0) == "Stopped"; }));
    EXPECT_EQ(clock.pending(), 0u);

    // Remove asks first: Cancel keeps the instance.
    std::shared_ptr<QString> asked = answerRemoval(false);
    buttonIn(0, "Remove")->click();
    ASSERT_TRUE(waitFor([&] { return !asked->isEmpty(); }));
    EXPECT_EQ(*asked, "Remove " + address + "?");
    EXPECT_EQ(package->instances().all().size(), 1u);
    answerRemoval(true);
    buttonIn(0, "Remove")->click();
    ASSERT_TRUE(waitFor([&] { return package->instances().all().empty() && rows().empty(); }));
}

TEST_F(ObsPanelTest, DisconnectStopsTheInstanceUntilConnectIsPressed) {
    connect(obs.url());
    ASSERT_TRUE(waitFor([&] { return stateShown(0) == "Connected"; }));
    QPushButton* disconnect = buttonIn(0, "Disconnect");
    ASSERT_TRUE(disconnect);
    disconnect->click();
    ASSERT_TRUE(waitFor([&] { return stateShown(0) == "Stopped"; }));
    EXPECT_EQ(clock.pending(), 0u) << "nothing is tried while stopped";
    QPushButton* connectButton = buttonIn(0, "Connect");
    ASSERT_TRUE(connectButton);
    connectButton->click();
    ASSERT_TRUE(waitFor([&] { return stateShown(0) == "Connected"; }));
    EXPECT_EQ(obs.identifiedSessions(), 2);
}

// A password the keyring could not give at start is said in the row until the keyring answers.
TEST_F(ObsPanelTest, APasswordThatCouldNotBeReadIsSaidInTheRowUntilTheKeyringAnswers) {
    const QString address = QString::fromStdString(obs.url());
    store.set("obs-instances", R"([{"url":")" + address + R"(","password":null}])");
    store.set("obs-instances.password." + address, "s3cret");
    keyringReadsToFail = 1;
    ObsPackage restored(PackageEnvironment{0, &store, nullptr, &secrets, {}}, clock.fn());
    std::unique_ptr<QWidget> shown((*panels.find("OBS Websocket"))(restored, nullptr));
    auto says = [&](const QString& text) {
        for (auto* label : shown->findChildren<QLabel*>())
            if (label->text() == text) return true;
        return false;
    };
    const QString warning = "Password could not be read: the keyring is locked";
    ASSERT_TRUE(waitFor([&] { return says(warning); }));
    clock.runPending();
    ASSERT_TRUE(waitFor([&] { return !says(warning); })) << "the warning stayed";
    EXPECT_EQ(store.get("obs-instances.password." + address), "s3cret");
}
