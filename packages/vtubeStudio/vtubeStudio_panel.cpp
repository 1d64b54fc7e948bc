#include "packages/vtubeStudio/vtubeStudio_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/vtubeStudio/vtubeStudio.h"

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
    void refresh() {
        std::vector<editor::AddressRow> rows;
        for (const auto& instance : package_.instances())
            rows.push_back(
                {instance.url,
                 instance.tokenNotSaved.isEmpty()
                     ? describe(*instance.client)
                     : describe(*instance.client) + "; token " + instance.tokenNotSaved,
                 instance.client->state() == VtsClient::State::Disconnected,
                 // The token kept for the instance is used again: no new approval is asked for.
                 [this, url = instance.url] { package_.addInstance(url); },
                 [this, url = instance.url] { package_.removeInstance(url); }});
        editor::fillAddressTable(this, table_, rows);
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
