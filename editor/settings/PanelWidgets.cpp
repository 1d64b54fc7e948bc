#include "editor/settings/PanelWidgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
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

} // namespace lattiscope::editor
