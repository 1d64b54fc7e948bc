#include "packages/vtubeStudio/vtubeStudio_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/vtubeStudio/vtubeStudio.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

const QString kLocalApi = "ws://localhost:8001";

class VtubeStudioPanel : public QWidget {
public:
    VtubeStudioPanel(VtubeStudioPackage& package, QWidget* parent)
        : QWidget(parent), package_(package),
          table_(editor::panelTable({"IP Address", "State", ""})) {
        auto* url = new QLineEdit(kLocalApi);
        url->setPlaceholderText("URL");
        auto* add = editor::panelButton(this, "Connect", [this, url] {
            if (url->text().trimmed().isEmpty()) return;
            package_.addInstance(url->text().trimmed());
            url->setText(kLocalApi);
        });
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(table_);
        layout->addLayout(editor::panelRow({url, add}));
        layout->addStretch(1);
        changes_ = package_.changed().connect([this] { refresh(); });
        refresh();
    }

private:
    QWidget* stateCell(const VtubeStudioPackage::Instance& instance) {
        QString state = describe(*instance.client);
        if (instance.client->state() != VtsClient::State::Disconnected) return new QLabel(state);
        auto* cell = new QWidget;
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(4, 0, 4, 0);
        auto* label = new QLabel(state);
        label->setWordWrap(true);
        row->addWidget(label, 1);
        // The token kept for the instance is used again: no new approval is asked for.
        row->addWidget(editor::panelButton(
            this, "Connect", [this, url = instance.url] { package_.addInstance(url); }));
        return cell;
    }

    void refresh() {
        const auto& instances = package_.instances();
        table_->setVisible(!instances.empty());
        table_->setRowCount(int(instances.size()));
        for (int row = 0; row < int(instances.size()); ++row) {
            const auto& instance = instances[size_t(row)];
            table_->setItem(row, 0, new QTableWidgetItem(instance.url));
            table_->setCellWidget(row, 1, stateCell(instance));
            table_->setCellWidget(row, 2,
                                  editor::panelButton(this, "Remove", [this, url = instance.url] {
                                      package_.removeInstance(url);
                                  }));
        }
    }

    VtubeStudioPackage& package_;
    QTableWidget* table_;
    Subscription changes_;
};

} // namespace

void registerVtubeStudioPanel(editor::PanelRegistry& panels) {
    panels.add("VTube Studio", [](Package& package, QWidget* parent) -> QWidget* {
        return new VtubeStudioPanel(dynamic_cast<VtubeStudioPackage&>(package), parent);
    });
}

} // namespace lattiscope
