// The address-list panel the Websocket, WebSocket Server, Stream Deck and VTube Studio panels
// are made of, driven through its own widgets.

#include "packages/kit/AddressListPanel.h"

#include "PanelTexts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

using Listing = AddressListPanel::Listing;
using FormState = AddressListPanel::FormState;

struct AddressListPanelTest : ::testing::Test {
    Signal<> changed;
    Listing listing;
    QStringList added, removed;
    int widgetsMade = 0;
    QLineEdit* field = new QLineEdit;
    std::unique_ptr<AddressListPanel> panel{new AddressListPanel(
        {"Address", "State", ""}, {field, "Add", [this] { added << field->text(); }, "Adding..."},
        changed, [this] { return listing; }, nullptr)};
    QTableWidget* table = panel->findChild<QTableWidget*>();

    // A row: the address, a widget standing for a status view, "Remove".
    AddressListPanel::Row row(const QString& address) {
        return {{{address},
                 {"",
                  [this](QWidget*) -> QWidget* {
                      ++widgetsMade;
                      return new QWidget;
                  }}},
                removal(address, [this, address] { removed << address; })};
    }
    void show(Listing now) {
        listing = std::move(now);
        changed.emit();
    }
    QPushButton* buttonIn(int row) { return dynamic_cast<QPushButton*>(table->cellWidget(row, 2)); }
    QPushButton* addButton() {
        for (auto* button : panel->findChildren<QPushButton*>())
            if (button->text() == "Add" || button->text() == "Adding...") return button;
        return nullptr;
    }
};

} // namespace

TEST_F(AddressListPanelTest, TheTableShowsOnlyWhileAddressesAreListed) {
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isHidden());
    show({{row("ws://a"), row("ws://b")}});
    EXPECT_FALSE(table->isHidden());
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(1, 0)->text(), "ws://b");
    show({});
    EXPECT_TRUE(table->isHidden());
}

// A connection's status view stays while other things change; a row whose words change is
// built again.
TEST_F(AddressListPanelTest, RowsAreBuiltAgainOnlyWhenTheirWordsChange) {
    show({{row("ws://a")}});
    QWidget* view = table->cellWidget(0, 1);
    EXPECT_EQ(widgetsMade, 1);
    changed.emit();
    EXPECT_EQ(table->cellWidget(0, 1), view);
    EXPECT_EQ(widgetsMade, 1);

    show({{row("ws://a"), row("ws://b")}});
    EXPECT_EQ(widgetsMade, 3);
    EXPECT_EQ(table->item(0, 0)->text(), "ws://a");
}

// A connection's status view stands under its address, across the table.
TEST_F(AddressListPanelTest, ADetailStandsUnderItsRowAcrossTheTable) {
    AddressListPanel::Row first = row("ws://a");
    first.detail = first.cells[1];
    first.cells.pop_back();
    first.cells.push_back({"Connected"});
    show({{first, row("ws://b")}});
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 1)->text(), "Connected");
    EXPECT_TRUE(table->cellWidget(1, 0));
    EXPECT_EQ(table->columnSpan(1, 0), 3);
    EXPECT_EQ(table->item(2, 0)->text(), "ws://b");
    EXPECT_EQ(widgetsMade, 2);
}

TEST_F(AddressListPanelTest, RemoveAsksAndRemovesOnlyWhenTheUserAgrees) {
    show({{row("ws://a")}});
    for (bool agree : {false, true}) {
        std::shared_ptr<QString> asked = answerRemoval(agree);
        buttonIn(0)->click();
        ASSERT_TRUE(waitFor([&] { return !asked->isEmpty(); }));
        EXPECT_EQ(*asked, "Remove ws://a?");
        QCoreApplication::processEvents();
        EXPECT_EQ(removed, agree ? QStringList{"ws://a"} : QStringList{}) << "agreed: " << agree;
    }
}

// "Stop Server" of a running server stops it at once.
TEST_F(AddressListPanelTest, ARowButtonThatAsksNothingActsAtOnce) {
    int stops = 0;
    show({{{{{"1880"}, {"running"}}, {"Stop Server", {}, [&] { ++stops; }}}}});
    auto* stop = buttonIn(0);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->text(), "Stop Server");
    stop->click();
    ASSERT_TRUE(waitFor([&] { return stops == 1; }));
}

TEST_F(AddressListPanelTest, TheFormAddsWhatWasTypedAndFollowsItsState) {
    field->setText("ws://new");
    addButton()->click();
    ASSERT_TRUE(waitFor([&] { return added == QStringList{"ws://new"}; }));

    struct Case {
        FormState form;
        QString note;
        QStringList shown; // the panel's labels and buttons as they show
        bool fieldEnabled;
    };
    const Case cases[] = {
        {FormState::Busy, {}, {"[Adding... (off)]"}, false},
        {FormState::Open, "Port 1880 is in use", {"Port 1880 is in use", "[Add]"}, true},
        {FormState::Hidden, {}, {}, false},
        {FormState::Open, {}, {"[Add]"}, true},
    };
    for (const Case& c : cases) {
        show({{}, c.form, c.note});
        EXPECT_EQ(panelTexts(*panel), c.shown) << int(c.form);
        EXPECT_EQ(field->isVisibleTo(panel.get()) && field->isEnabledTo(panel.get()),
                  c.fieldEnabled)
            << int(c.form);
    }
}
