#include "packages/kit/AddressListPanel.h"

#include "editor/settings/PanelWidgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

QStringList wordsOf(const AddressListPanel::Row& row) {
    QStringList words;
    for (const auto& cell : row.cells)
        words << cell.text;
    return words << row.button.text << row.button.asks;
}

} // namespace

AddressListPanel::AddressListPanel(QStringList columns, Form form, Signal<>& changed,
                                   ListingFn listing, QWidget* parent)
    : QWidget(parent), listing_(std::move(listing)), table_(editor::panelTable(columns)),
      form_(new QWidget), add_(editor::panelButton(this, form.action, std::move(form.add))),
      action_(form.action), busy_(form.busy), note_(new QLabel) {
    // A status view's reason wraps: its row grows to show it whole.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* formLayout = editor::panelRow({form.field, add_});
    formLayout->setContentsMargins(0, 0, 0, 0);
    form_->setLayout(formLayout);
    note_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(form_);
    layout->addWidget(note_);
    layout->addStretch(1);
    changes_ = changed.connect([this] { refresh(); });
    refresh();
}

void AddressListPanel::refresh() {
    Listing now = listing_();
    std::vector<QStringList> words;
    for (const Row& row : now.rows)
        words.push_back(wordsOf(row));
    if (words != shown_) {
        shown_ = std::move(words);
        build(now.rows);
    }
    table_->setVisible(!now.rows.empty());
    form_->setVisible(now.form != FormState::Hidden);
    form_->setEnabled(now.form == FormState::Open);
    add_->setText(now.form == FormState::Busy ? busy_ : action_);
    note_->setText(now.note);
    note_->setVisible(!now.note.isEmpty());
}

void AddressListPanel::build(const std::vector<Row>& rows) {
    table_->setRowCount(0); // the rows' widgets go with them
    table_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const Row& row = rows[size_t(r)];
        int column = 0;
        for (const Cell& cell : row.cells) {
            if (cell.widget)
                table_->setCellWidget(r, column, cell.widget(this));
            else
                table_->setItem(r, column, new QTableWidgetItem(cell.text));
            ++column;
        }
        const RowButton& button = row.button;
        table_->setCellWidget(
            r, column,
            button.asks.isEmpty()
                ? editor::panelButton(this, button.text, button.act)
                : editor::removeButton(this, button.asks, button.act, button.text));
    }
}

AddressListPanel::RowButton removal(const QString& what, std::function<void()> remove) {
    return {"Remove", what, std::move(remove)};
}

QSpinBox* portField(int initial) {
    auto* port = new QSpinBox;
    port->setAccessibleName("Port");
    port->setRange(0, 65535);
    port->setValue(initial);
    return port;
}

} // namespace lattiscope
