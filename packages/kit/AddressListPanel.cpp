/*
 * Builds a panel from a listing function that is called again on every emit of the package's
 * change signal. `refresh` turns each row into a list of words and calls `build` only when those
 * lists differ from the ones last built, so cell widgets survive unrelated changes. Every refresh,
 * whether or not the rows were rebuilt, sets the table's visibility, the form's state and the
 * note. Each widget placed in a cell is watched through `eventFilter`, so the rows resize when
 * that widget's contents change.
 */
#include "packages/kit/AddressListPanel.h"

#include "editor/settings/PanelWidgets.h"

#include <QEvent>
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
    return words << row.button.text << row.button.asks << row.detail.text;
}

} // namespace

AddressListPanel::AddressListPanel(QStringList columns, Form form, Signal<>& changed,
                                   ListingFn listing, QWidget* parent)
    : QWidget(parent), listing_(std::move(listing)), table_(editor::panelTable(columns)),
      form_(new QWidget), add_(editor::panelButton(this, form.action, std::move(form.add))),
      action_(form.action), busy_(form.busy), note_(new QLabel) {
    // Rows take the height of their widgets, and the last column, which holds the row buttons,
    // takes the width of its contents: with three columns, index 2.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(int(columns.size()) - 1,
                                                     QHeaderView::ResizeToContents);
    auto* formLayout = editor::panelRow({form.field, add_});
    formLayout->setContentsMargins(0, 0, 0, 0);
    form_->setLayout(formLayout);
    note_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(form_);
    layout->addWidget(note_);
    layout->addStretch(1);
    // Each emit of the change signal reruns refresh; the direct call fills the panel before any
    // change comes.
    changes_ = changed.connect([this] { refresh(); });
    refresh();
}

void AddressListPanel::refresh() {
    Listing now = listing_();
    std::vector<QStringList> words;
    for (const Row& row : now.rows)
        words.push_back(wordsOf(row));
    // A different row count or any changed word rebuilds the whole table; equal words keep every
    // existing widget, such as a field being typed in.
    if (words != shown_) {
        shown_ = std::move(words);
        build(now.rows);
    }
    table_->setVisible(!now.rows.empty());
    // Hidden hides the form, Busy shows it disabled with the busy text on its button, and Open
    // shows it enabled with the action text.
    form_->setVisible(now.form != FormState::Hidden);
    form_->setEnabled(now.form == FormState::Open);
    add_->setText(now.form == FormState::Busy ? busy_ : action_);
    note_->setText(now.note);
    note_->setVisible(!now.note.isEmpty());
}

void AddressListPanel::build(const std::vector<Row>& rows) {
    table_->setRowCount(0); // the rows' widgets go with them
    // Detail lines span the whole width, and a span would otherwise stay on whatever row takes
    // that index next.
    table_->clearSpans();
    // Each build makes a fresh widget for the cell. The filter routes its layout requests to
    // eventFilter so that row heights follow its contents.
    auto widgetIn = [this](int line, int column, const Cell& cell) {
        QWidget* widget = cell.widget(this);
        widget->installEventFilter(this);
        table_->setCellWidget(line, column, widget);
    };
    for (const Row& row : rows) {
        // Cells fill columns from 0, and the button goes in the column after the last cell.
        int line = table_->rowCount();
        table_->insertRow(line);
        int column = 0;
        for (const Cell& cell : row.cells) {
            if (cell.widget)
                widgetIn(line, column, cell);
            else
                table_->setItem(line, column, new QTableWidgetItem(cell.text));
            ++column;
        }
        const RowButton& button = row.button;
        // With no question the button acts at once; with one it goes through the confirming remove
        // button.
        table_->setCellWidget(
            line, column,
            button.asks.isEmpty()
                ? editor::panelButton(this, button.text, button.act)
                : editor::removeButton(this, button.asks, button.act, button.text));
        // A detail takes the next table row, spanning every column, so the following row starts
        // after it: a first row with a detail uses rows 0 and 1, and the next row starts at 2.
        if (!row.detail.widget) continue;
        table_->insertRow(++line);
        table_->setSpan(line, 0, 1, table_->columnCount());
        widgetIn(line, 0, row.detail);
    }
}

bool AddressListPanel::eventFilter(QObject* watched, QEvent* event) {
    // A widget whose contents changed (a reason that wraps, a line shown) asks for room.
    if (event->type() == QEvent::LayoutRequest) table_->resizeRowsToContents();
    // The event is only observed, never consumed, so the watched widget still handles it.
    return QWidget::eventFilter(watched, event);
}

AddressListPanel::RowButton removal(const QString& what, std::function<void()> remove) {
    return {"Remove", what, std::move(remove)};
}

QSpinBox* portField(int initial) {
    auto* port = new QSpinBox;
    // The prefix shows only inside the field, so the accessible name carries the label for
    // assistive tools.
    port->setAccessibleName("Port");
    port->setPrefix("Port ");
    // The full TCP port range; QSpinBox clamps an initial value outside it.
    port->setRange(0, 65535);
    port->setValue(initial);
    return port;
}

} // namespace lattiscope
