/*
 * Builds the shared pieces of package settings panels: tables, rows, buttons, failure labels and
 * sections that rebuild themselves. Button actions are deferred to the event loop with the panel
 * as their context. An action that rebuilds the panel can therefore delete the clicked button
 * after its click handler has returned, and the action is dropped if the panel is deleted first.
 * PanelSection likewise rebuilds its body through a queued call: it deletes the old layout and the
 * direct child widgets, then lets the subclass's build fill a fresh layout.
 */
#include "editor/settings/PanelWidgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace lattiscope::editor {

// Starts with zero rows; with stretched columns, no row header, and no editing, selection or
// focus, the table only displays.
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

namespace {

// "Remove <what>?"; true when the user agrees. The question goes with its panel, should the
// panel go while it is asked.
bool confirmRemoval(QWidget* panel, const QString& what) {
    // The panel is the box's parent, so the QPointer turns null if the panel is deleted during
    // exec; the box is read only while it still exists, and deleting a null pointer does nothing.
    QPointer question = new QMessageBox(QMessageBox::Question, "Remove", "Remove " + what + "?",
                                        QMessageBox::NoButton, panel);
    question->setObjectName("confirm-removal");
    QPushButton* remove = question->addButton("Remove", QMessageBox::AcceptRole);
    // Cancel is the default button, so pressing Return does not remove.
    question->setDefaultButton(question->addButton(QMessageBox::Cancel));
    question->exec();
    // Any outcome other than a click on Remove counts as refusal.
    const bool agreed = question && question->clickedButton() == remove;
    delete question;
    return agreed;
}

} // namespace

QPushButton* removeButton(QWidget* panel, const QString& what, std::function<void()> remove,
                          const QString& text) {
    return panelButton(panel, text, [panel, what, remove = std::move(remove)] {
        // The question is asked inside the deferred action, so its modal loop starts only after
        // the click has finished.
        if (confirmRemoval(panel, what)) remove();
    });
}

QLabel* failureLabel(const QString& reason) {
    auto* label = new QLabel(reason);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(kFailureStyle);
    return label;
}

QLabel* ActionFailures::note(const QString& action) const {
    auto reason = reasons_.constFind(action);
    // An action with no recorded failure gets no label, so callers add one only when the result is
    // non-null.
    if (reason == reasons_.cend()) return nullptr;
    QLabel* label = failureLabel(*reason);
    label->setObjectName("action-failure");
    return label;
}

QHBoxLayout* panelRow(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    // Only the first widget gets stretch 1 and the rest get 0, so the first takes all the spare
    // width.
    int stretch = 1;
    for (QWidget* widget : widgets) {
        row->addWidget(widget, stretch);
        stretch = 0;
    }
    return row;
}

QHBoxLayout* submitRow(QWidget* owner, const QString& placeholder, FieldEcho echo,
                       std::function<void(const QString& text)> submit) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    if (echo == FieldEcho::Masked) field->setEchoMode(QLineEdit::Password);
    // send is copied both into the Return connection and into the button's action, so it watches
    // the field through a QPointer. The text is trimmed first: "  " becomes empty and is not
    // submitted.
    auto send = [field = QPointer(field), submit = std::move(submit)] {
        QString text = field ? field->text().trimmed() : QString();
        if (!text.isEmpty()) submit(text);
    };
    // Return calls send at once, while the button runs it deferred through panelButton.
    QObject::connect(field, &QLineEdit::returnPressed, owner, send);
    return panelRow({field, panelButton(owner, "Submit", send)});
}

PanelSection::PanelSection(const QString& title, QWidget* parent)
    : QWidget(parent), body_(new QWidget) {
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(body_);
    layout->addStretch(1);
}

// Queued, so the body is replaced only after the handler that asked for it has returned, even when
// that handler belongs to a widget inside the body.
void PanelSection::rebuildLater() {
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void PanelSection::rebuild() {
    // A widget accepts a new layout only once its old one is gone. Deleting a layout does not
    // delete its widgets, which is why the direct children are deleted next.
    delete body_->layout();
    qDeleteAll(body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    build(layout);
}

} // namespace lattiscope::editor
