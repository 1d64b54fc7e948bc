#include "packages/openai/openai_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/openai/openai.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

// "Open AI API", then a masked key field with Submit, or Disconnect once a key is set.
class OpenAiPanel : public QWidget {
public:
    OpenAiPanel(OpenAiPackage& package, QWidget* parent) : QWidget(parent), package_(package) {
        auto* layout = new QVBoxLayout(this);
        auto* heading = new QLabel("Open AI API");
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        layout->addWidget(heading);
        body_ = new QWidget;
        layout->addWidget(body_);
        layout->addStretch(1);
        // On the loop's next turn: the change may come from a widget being replaced.
        changes_ = package_.changed().connect([this] {
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        refresh();
    }

private:
    void refresh() {
        delete body_->layout();
        qDeleteAll(body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        auto* layout = new QVBoxLayout(body_);
        layout->setContentsMargins(0, 0, 0, 0);
        if (package_.key().isSome()) {
            layout->addWidget(
                editor::panelButton(body_, "Disconnect", [this] { package_.setKey(None); }));
            return;
        }
        auto* key = new QLineEdit;
        key->setPlaceholderText("Open AI Key");
        key->setEchoMode(QLineEdit::Password);
        auto submit = [this, key = QPointer(key)] {
            QString text = key ? key->text().trimmed() : QString();
            if (!text.isEmpty()) package_.setKey(Option<QString>::some(text));
        };
        QObject::connect(key, &QLineEdit::returnPressed, body_, submit);
        layout->addLayout(editor::panelRow({key, editor::panelButton(body_, "Submit", submit)}));
    }

    OpenAiPackage& package_;
    QWidget* body_;
    Subscription changes_;
};

} // namespace

void registerOpenAiPanel(editor::PanelRegistry& panels) {
    panels.add("OpenAi", [](Package& package, QWidget* parent) -> QWidget* {
        return new OpenAiPanel(dynamic_cast<OpenAiPackage&>(package), parent);
    });
}

} // namespace lattiscope
