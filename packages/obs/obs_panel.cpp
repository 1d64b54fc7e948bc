#include "packages/obs/obs_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/kit/ConnectionStatusView.h"
#include "packages/obs/obs.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

const QString kPresetUrl = "ws://localhost:4455";

// Each instance as a block (its address, its state with why it is down and the button that
// connects or disconnects it, "Remove"), and below them the form adding one. Blocks, not
// table cells: the reason and the buttons must fit a narrow sidebar unclipped.
class ObsPanel : public QWidget {
public:
    ObsPanel(ObsInstances& instances, QWidget* parent) : QWidget(parent), instances_(instances) {
        auto* layout = new QVBoxLayout(this);
        rows_ = new QVBoxLayout;
        layout->addLayout(rows_);

        // Below the connections, so a connected one is not taken for the form's.
        formTitle_ = new QLabel(this);
        QFont bold = formTitle_->font();
        bold.setBold(true);
        formTitle_->setFont(bold);
        auto* form = new QFormLayout;
        url_ = new QLineEdit(kPresetUrl, this);
        url_->setPlaceholderText("URL");
        password_ = new QLineEdit(this);
        password_->setPlaceholderText("Password");
        password_->setEchoMode(QLineEdit::Password);
        submit_ = new QPushButton("Connect", this);
        auto* hint = new QLabel("OBS shows its address and password under Tools → WebSocket "
                                "Server Settings → Show Connect Info. Leave the password empty "
                                "when authentication is off there.",
                                this);
        hint->setWordWrap(true);
        hint->setStyleSheet("color: grey;");
        form->addRow("Address", url_);
        form->addRow("Password", password_);
        form->addRow(hint);
        form->addRow(submit_);
        layout->addWidget(formTitle_);
        layout->addLayout(form);
        layout->addStretch();

        connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
        connect(url_, &QLineEdit::returnPressed, this, [this] { submit(); });
        // On the loop's next turn: a change may come from a button of the rows being rebuilt.
        // Only additions, removals and password warnings rebuild; each block's status view
        // follows its state.
        changed_ = instances_.changed().connect([this] {
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        refresh();
    }

private:
    void submit() {
        setFormEnabled(false);
        QUrl url(url_->text().trimmed(), QUrl::StrictMode);
        // An address that is not a URL is simply not taken.
        if (!url_->text().trimmed().isEmpty() && url.isValid() && !url.scheme().isEmpty()) {
            QString password = password_->text();
            instances_.add(url_->text().trimmed(),
                           password.isEmpty() ? std::nullopt : std::optional(password));
            url_->setText(kPresetUrl);
            password_->clear();
        }
        setFormEnabled(true);
    }

    void setFormEnabled(bool enabled) {
        url_->setEnabled(enabled);
        password_->setEnabled(enabled);
        submit_->setEnabled(enabled);
        submit_->setText(enabled ? "Connect" : "Connecting...");
    }

    void refresh() {
        QStringList addresses; // with what each block shows beside its status
        for (const ObsInstance* instance : instances_.all())
            addresses << instance->address + "\n" + instance->passwordWarning;
        formTitle_->setText(addresses.isEmpty() ? "Connect to OBS" : "Connect to another OBS");
        if (addresses == shown_) return;
        shown_ = addresses;
        while (QLayoutItem* item = rows_->takeAt(0)) {
            if (QWidget* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        for (const ObsInstance* instance : instances_.all())
            rows_->addWidget(block(*instance));
    }

    QWidget* block(const ObsInstance& instance) {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(frame);
        auto* address = new QLabel(instance.address, frame);
        address->setWordWrap(true);
        QFont bold = address->font();
        bold.setBold(true);
        address->setFont(bold);
        auto* top = new QHBoxLayout;
        top->addWidget(address, 1);
        top->addWidget(editor::removeButton(
            this, instance.address, [this, a = instance.address] { instances_.remove(a); }));
        layout->addLayout(top);
        if (!instance.passwordWarning.isEmpty()) {
            auto* warning = new QLabel("Password " + instance.passwordWarning, frame);
            warning->setWordWrap(true);
            layout->addWidget(warning);
        }
        // The status is owned by the instance, which outlives this block's use of it: the
        // block is rebuilt on the loop turn after a removal.
        auto& status = const_cast<ConnectionStatus&>(instance.status);
        layout->addWidget(
            new ConnectionStatusView(status,
                                     {[this, a = instance.address] { instances_.connect(a); },
                                      [this, a = instance.address] { instances_.disconnect(a); }},
                                     frame));
        return frame;
    }

    ObsInstances& instances_;
    QVBoxLayout* rows_;
    QStringList shown_;
    QLabel* formTitle_;
    QLineEdit* url_;
    QLineEdit* password_;
    QPushButton* submit_;
    Subscription changed_;
};

} // namespace

void registerObsPanel(editor::PanelRegistry& panels) {
    panels.add<ObsPackage>([](ObsPackage& obs, QWidget* parent) -> QWidget* {
        return new ObsPanel(obs.instances(), parent);
    });
}

} // namespace lattiscope
