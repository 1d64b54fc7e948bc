// The OpenAI settings panel on a real package.

#include "OpenAiFixture.h"
#include "packages/openai/openai_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Registers the package and its panel, builds the panel registered as "OpenAi" for this package
// and shows it, so child lookups see the live widgets.
struct OpenAiPanelTest : OpenAiFixture {
    editor::PanelRegistry panels;
    std::unique_ptr<QWidget> panel;

    OpenAiPanelTest() {
        registerOpenAi();
        registerOpenAiPanel(panels);
        panel.reset((*panels.find("OpenAi"))(*package, nullptr));
        panel->show();
    }
    // Null when no button has the text; waitFor relies on this to see the panel switch between its
    // Submit and Disconnect forms.
    QPushButton* button(const QString& text) const {
        for (auto* b : panel->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
};

} // namespace

// After Submit the key is held and Disconnect appears; after Disconnect the key is gone from both
// the package and the store entry "ChatGptKey".
TEST_F(OpenAiPanelTest, SubmitKeepsTheKeyAndDisconnectBringsTheFormBackAtOnce) {
    EXPECT_EQ(panel->findChild<QLabel*>()->text(), "Open AI API");
    auto* key = panel->findChild<QLineEdit*>();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->placeholderText(), "Open AI Key");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    key->setText(kTestKey);
    button("Submit")->click();

    QPushButton* disconnect = nullptr;
    ASSERT_TRUE(waitFor([&] { return (disconnect = button("Disconnect")) != nullptr; }));
    EXPECT_EQ(package->key(), Option<QString>::some(kTestKey));
    disconnect->click();
    ASSERT_TRUE(waitFor([&] { return button("Submit") != nullptr; }));
    EXPECT_TRUE(package->key().isNone());
    EXPECT_EQ(store.get("ChatGptKey"), std::nullopt);
}

// A key the keyring refuses works for this run, and the panel says it will not outlive it.
TEST_F(OpenAiPanelTest, AKeyTheKeyringRefusesIsShownAsNotSaved) {
    // Set before Submit, so saving this key is refused; Disconnect still appears, showing the key
    // is in use for this run.
    keyringRefuses = true;
    panel->findChild<QLineEdit*>()->setText(kTestKey);
    button("Submit")->click();
    ASSERT_TRUE(waitFor([&] { return button("Disconnect") != nullptr; }));
    QStringList texts;
    // All label texts are gathered, since the notice's place among the labels is not fixed.
    for (auto* label : panel->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Key not saved: the application's own store (mode 0600) refused it"))
        << texts.join(" | ").toStdString();
}
