#include "packages/obs/obs_panel.h"

#include "packages/obs/obs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

const QString kPresetUrl = "ws://localhost:4455";

// The instances in a table ("IP Address", "State", remove), and below it the form adding one.
class ObsPanel : public QWidget {
public:
    ObsPanel(ObsInstances& instances, QWidget* parent) : QWidget(parent), instances_(instances) {
        auto* layout = new QVBoxLayout(this);
        table_ = new QTableWidget(0, 3, this);
        table_->setHorizontalHeaderLabels({"IP Address", "State", ""});
        table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        table_->setFocusPolicy(Qt::NoFocus);
        table_->verticalHeader()->hide();
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->setSelectionMode(QAbstractItemView::NoSelection);
        layout->addWidget(table_);

        auto* form = new QFormLayout;
        url_ = new QLineEdit(kPresetUrl, this);
        url_->setPlaceholderText("URL");
        password_ = new QLineEdit(this);
        password_->setPlaceholderText("Password");
        password_->setEchoMode(QLineEdit::Password);
        submit_ = new QPushButton("Connect", this);
        form->addRow(url_);
        form->addRow(password_);
        form->addRow(submit_);
        layout->addLayout(form);
        layout->addStretch();

        connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
        connect(url_, &QLineEdit::returnPressed, this, [this] { submit(); });
        // On the loop's next turn: a change may come from a button of the rows being rebuilt.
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
        auto all = instances_.all();
        table_->setVisible(!all.empty());
        table_->setRowCount(int(all.size()));
        for (int row = 0; row < int(all.size()); ++row) {
            const ObsInstance& instance = *all[size_t(row)];
            table_->setItem(row, 0, new QTableWidgetItem(instance.address));
            table_->setCellWidget(row, 1, stateCell(instance));
            auto* remove = new QPushButton("Remove");
            connect(remove, &QPushButton::clicked, this,
                    [this, address = instance.address] { instances_.remove(address); });
            table_->setCellWidget(row, 2, remove);
        }
    }

    QWidget* stateCell(const ObsInstance& instance) {
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(4, 0, 4, 0);
        auto* state = new QLabel(describe(instance.state), cell);
        state->setToolTip(instance.lastError);
        layout->addWidget(state);
        if (!instance.passwordNotSaved.isEmpty())
            layout->addWidget(new QLabel("Password " + instance.passwordNotSaved, cell));
        if (instance.state == ObsInstanceState::Disconnected) {
            auto* connectButton = new QPushButton("Connect", cell);
            connect(connectButton, &QPushButton::clicked, this,
                    [this, address = instance.address] { instances_.connect(address); });
            layout->addWidget(connectButton);
        }
        return cell;
    }

    ObsInstances& instances_;
    QTableWidget* table_;
    QLineEdit* url_;
    QLineEdit* password_;
    QPushButton* submit_;
    Subscription changed_;
};

} // namespace

void registerObsPanel(editor::PanelRegistry& panels) {
    panels.add("OBS Websocket", [](Package& package, QWidget* parent) -> QWidget* {
        auto* obs = dynamic_cast<ObsPackage*>(&package);
        if (!obs) throw Error("The OBS Websocket package is not the one this panel belongs to");
        return new ObsPanel(obs->instances(), parent);
    });
}

} // namespace lattiscope
