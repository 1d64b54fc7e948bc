/*
 * Builds the settings section for the OpenAI package: a masked key field with Submit while no key
 * is held, and a Disconnect button once one is, with the reason the key won't be kept when there
 * is one. The buttons only call setKey; the widgets are swapped when the package's changed signal
 * asks the section to rebuild.
 */
#include "packages/openai/openai_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/openai/openai.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

// "Open AI API", then a masked key field with Submit, or Disconnect once a key is set.
class OpenAiPanel : public editor::PanelSection {
public:
    OpenAiPanel(OpenAiPackage& package, QWidget* parent)
        : PanelSection("Open AI API", parent), package_(package) {
        // Kept in changes_, so the connection lasts only as long as the panel does.
        changes_ = package_.changed().connect([this] { rebuildLater(); });
        rebuild();
    }

private:
    void build(QVBoxLayout* layout) override {
        // Only the key's presence picks the layout; the key text itself is never shown.
        if (package_.key().isSome()) {
            if (!package_.keyNotSaved().isEmpty())
                layout->addWidget(new QLabel("Key " + package_.keyNotSaved()));
            layout->addWidget(
                editor::panelButton(body(), "Disconnect", [this] { package_.setKey(None); }));
            return;
        }
        layout->addLayout(editor::submitRow(
            body(), "Open AI Key", editor::FieldEcho::Masked,
            [this](const QString& text) { package_.setKey(Option<QString>::some(text)); }));
    }

    OpenAiPackage& package_;
    Subscription changes_;
};

} // namespace

void registerOpenAiPanel(editor::PanelRegistry& panels) {
    panels.add<OpenAiPackage>([](OpenAiPackage& openAi, QWidget* parent) -> QWidget* {
        return new OpenAiPanel(openAi, parent);
    });
}

} // namespace lattiscope
