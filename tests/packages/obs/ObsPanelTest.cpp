// The OBS settings panel on a real package and a stand-in OBS.

#include "ObsFixture.h"
#include "packages/obs/obs_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <memory>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

struct ObsPanelTest : ObsFixture {
    editor::PanelRegistry panels;
    std::unique_ptr<QWidget> panel;
    QTableWidget* table = nullptr;
    QLineEdit* url = nullptr;
    QLineEdit* password = nullptr;
    QPushButton* submit = nullptr;

    ObsPanelTest() {
        registerObs();
        registerObsPanel(panels);
        panel.reset((*panels.find("OBS Websocket"))(*package, nullptr));
        table = panel->findChild<QTableWidget*>();
        auto fields = panel->findChildren<QLineEdit*>();
        url = fields.at(0);
        password = fields.at(1);
        for (auto* button : panel->findChildren<QPushButton*>())
            if (button->text() == "Connect" && !table->isAncestorOf(button)) submit = button;
        panel->show();
    }
    // The shown state of a row, and the button beside it when there is one.
    QString stateShown(int row) const {
        auto* label = table->cellWidget(row, 1)->findChild<QLabel*>();
        return label ? label->text() : QString();
    }
    QPushButton* buttonIn(int row, int column) const {
        QWidget* cell = table->cellWidget(row, column);
        if (auto* button = qobject_cast<QPushButton*>(cell)) return button;
        return cell ? cell->findChild<QPushButton*>() : nullptr;
    }
};

} // namespace

TEST_F(ObsPanelTest, TheFormAddsAnInstanceShownWithItsStateAndRefusesWhatIsNotAUrl) {
    ASSERT_TRUE(submit);
    EXPECT_TRUE(table->isHidden()) << "no table without instances";
    EXPECT_EQ(url->text(), "ws://localhost:4455");
    EXPECT_EQ(url->placeholderText(), "URL");
    EXPECT_EQ(password->placeholderText(), "Password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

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
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 1 && stateShown(0) == "Connected"; }));
    EXPECT_FALSE(table->isHidden());
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "IP Address");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "State");
    EXPECT_EQ(table->item(0, 0)->text(), QString::fromStdString(obs.url()));
}

TEST_F(ObsPanelTest, ADisconnectedRowOffersConnectAndRemoveForgetsTheInstance) {
    FakeObsServer locked({"s3cret"});
    package->instances().add(QString::fromStdString(locked.url()), "wrong");
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 1 && stateShown(0) == "Disconnected"; }));
    QPushButton* connectButton = buttonIn(0, 1);
    ASSERT_TRUE(connectButton);
    EXPECT_EQ(connectButton->text(), "Connect");
    connectButton->click();
    ASSERT_TRUE(waitFor([&] { return locked.connectionsAccepted() == 2; }));

    QPushButton* remove = nullptr;
    ASSERT_TRUE(waitFor([&] { return (remove = buttonIn(0, 2)) != nullptr; }));
    EXPECT_EQ(remove->text(), "Remove");
    remove->click();
    EXPECT_TRUE(package->instances().all().empty());
    ASSERT_TRUE(waitFor([&] { return table->isHidden(); }));
}
