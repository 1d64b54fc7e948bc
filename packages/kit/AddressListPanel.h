#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Subscription.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace lattiscope {

// The panel of a package whose user lists addresses (connections by URL, servers by port): a
// table of them, shown while there are any, each row ending in its button ("Remove"), and
// below it the form that adds one, all following the package's change signal. A row is built
// again only when what it shows in words changes, so a widget in it (a connection's status
// view, a field being edited) stays while the rest of the package changes; rows grow with
// what their widgets show.
class AddressListPanel : public QWidget {
public:
    // A text, or a widget made as its row is built, whose `text` says what it shows. The
    // widget's buttons act through panelButton on the panel it is given.
    struct Cell {
        QString text;
        std::function<QWidget*(QWidget* panel)> widget = {};
    };
    // The button ending a row; with `asks` it asks "Remove <asks>?" first.
    struct RowButton {
        QString text;
        QString asks;
        std::function<void()> act;
    };
    struct Row {
        std::vector<Cell> cells; // one per column but the last
        RowButton button;
        // A widget in a line of its own under the row, across the table: a connection's
        // status view, whose reason and buttons need the width.
        Cell detail = {};
    };
    // Busy: the form is off and its button says so ("Starting Server...").
    enum class FormState { Open, Busy, Hidden };
    struct Listing {
        std::vector<Row> rows;
        FormState form = FormState::Open;
        QString note = {}; // under the form: why the last try failed
    };
    using ListingFn = std::function<Listing()>;
    struct Form {
        QWidget* field;            // what the user fills in
        QString action;            // the button's text
        std::function<void()> add; // reads the field
        QString busy = {};         // the button's text while busy
    };

    AddressListPanel(QStringList columns, Form form, Signal<>& changed, ListingFn listing,
                     QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void build(const std::vector<Row>& rows);

    ListingFn listing_;
    QTableWidget* table_;
    QWidget* form_;
    QPushButton* add_;
    QString action_, busy_;
    QLabel* note_;
    std::vector<QStringList> shown_; // the words of each row as built
    Subscription changes_;
};

// "Remove", asking "Remove <what>?" before it removes.
AddressListPanel::RowButton removal(const QString& what, std::function<void()> remove);

// The field of a local server's port.
QSpinBox* portField(int initial);

} // namespace lattiscope
