#include "editor/settings/PanelWidgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace lattiscope::editor {

QTableWidget* panelTable(const QStringList& columns) {
    auto* table = new QTableWidget(0, int(columns.size()));
    table->setHorizontalHeaderLabels(columns);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    return table;
}

QPushButton* panelButton(QWidget* panel, const QString& text, std::function<void()> action) {
    auto* button = new QPushButton(text);
    QObject::connect(button, &QPushButton::clicked, panel,
                     [panel, action = std::move(action)] { QTimer::singleShot(0, panel, action); });
    return button;
}

QHBoxLayout* panelRow(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    int stretch = 1;
    for (QWidget* widget : widgets) {
        row->addWidget(widget, stretch);
        stretch = 0;
    }
    return row;
}

void fillAddressTable(QWidget* panel, QTableWidget* table, const std::vector<AddressRow>& rows) {
    table->setVisible(!rows.empty());
    table->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const AddressRow& entry = rows[size_t(row)];
        table->setItem(row, 0, new QTableWidgetItem(entry.address));
        auto* state = new QWidget;
        auto* line = new QHBoxLayout(state);
        line->setContentsMargins(4, 0, 4, 0);
        auto* label = new QLabel(entry.state);
        label->setWordWrap(true);
        line->addWidget(label, 1);
        if (entry.offerConnect) line->addWidget(panelButton(panel, "Connect", entry.connect));
        table->setCellWidget(row, 1, state);
        table->setCellWidget(row, 2, panelButton(panel, "Remove", entry.remove));
    }
}

} // namespace lattiscope::editor
