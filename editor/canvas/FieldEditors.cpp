/*
 * Builds the editor widgets for value fields, each handing its values to a WriteValue callback.
 * KeyContainer wraps one of them and absorbs every key event, so none reaches the canvas's
 * shortcuts. BoolEditor and StringEditor write on each user change. IntEditor and FloatEditor
 * write when they are built and when they commit, and IntEditor also writes on each step.
 * EnumEditor writes when the user picks a variant.
 */
#include "editor/canvas/FieldEditors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace lattiscope::editor {

KeyContainer::KeyContainer(QWidget* control, QWidget* parent) : QWidget(parent), control_(control) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control);
    setFocusProxy(control);
    // Filters go on the control and on the children it has now; children added later are not
    // filtered.
    control->installEventFilter(this);
    for (auto* child : control->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool KeyContainer::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // Whatever the control left unhandled ends here instead of in the editor.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

bool KeyContainer::eventFilter(QObject* watched, QEvent* event) {
    // Claiming the shortcut override makes the key a plain key press for the control.
    if (event->type() == QEvent::ShortcutOverride) event->accept();
    return QWidget::eventFilter(watched, event);
}

BoolEditor::BoolEditor(bool value, WriteValue write) {
    setChecked(value);
    // setChecked runs before the connection is made, so the start value is not written.
    connect(this, &QCheckBox::toggled, this, [write](bool checked) { write(Value(checked)); });
}

StringEditor::StringEditor(const QString& value, WriteValue write) : QLineEdit(value) {
    // Connected to textEdited rather than textChanged, so the text set at construction writes
    // nothing.
    connect(this, &QLineEdit::textEdited, this, [write](const QString& text) { write(text); });
}

IntEditor::IntEditor(int64_t value, WriteValue write)
    : edit_(new QLineEdit(QString::number(value))), start_(value), write_(std::move(write)) {
    // No minus sign is accepted, and step clamps at 0, so typed and stepped values are never
    // negative.
    edit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit_));
    edit_->installEventFilter(this);
    auto* up = new QToolButton;
    auto* down = new QToolButton;
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    for (auto* button : {up, down}) {
        button->setFocusPolicy(Qt::NoFocus);
        // The buttons never take focus, so clicking one leaves focus in the text.
        button->setFixedSize(12, 9);
    }
    connect(up, &QToolButton::clicked, this, [this] { step(1); });
    connect(down, &QToolButton::clicked, this, [this] { step(-1); });
    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(up);
    buttons->addWidget(down);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edit_);
    layout->addLayout(buttons);
    setFocusProxy(edit_);
    write_(Value(start_));
}

void IntEditor::step(int64_t by) {
    // Steps from the value of the current text, clamped at 0: at 0, a step of -1 stays at 0.
    int64_t next = std::max<int64_t>(0, readIntField(edit_->text(), start_) + by);
    edit_->setText(QString::number(next));
    write_(Value(next));
}

void IntEditor::wheelEvent(QWheelEvent* event) {
    // Unfocused, the wheel belongs to the canvas.
    if (!edit_->hasFocus()) {
        event->ignore();
        return;
    }
    // Each notch is 120 units of angle delta. A delta under 120 steps nothing, and deltas are not
    // added up between events.
    int notches = event->angleDelta().y() / 120;
    if (notches != 0) step(notches);
    // Accepted even with no step, so the wheel never passes to the canvas while the field has
    // focus.
    event->accept();
}

bool IntEditor::eventFilter(QObject* watched, QEvent* event) {
    // Commits on focus loss; the event itself still goes on to the edit.
    if (watched == edit_ && event->type() == QEvent::FocusOut) commit();
    if (watched == edit_ && event->type() == QEvent::Wheel) {
        // A wheel over the edit is handled here and consumed, so the QLineEdit never sees it.
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void IntEditor::commit() {
    int64_t value = readIntField(edit_->text(), start_);
    // The text is rewritten from the value read, so it shows exactly what was written.
    edit_->setText(QString::number(value));
    write_(Value(value));
}

FloatEditor::FloatEditor(double value, WriteValue write)
    : QLineEdit(floatFieldText(value)), current_(value), write_(std::move(write)) {
    connect(this, &QLineEdit::returnPressed, this, [this] { commit(); });
    write_(Value(current_));
}

void FloatEditor::focusOutEvent(QFocusEvent* event) {
    commit();
    QLineEdit::focusOutEvent(event);
}

void FloatEditor::commit() {
    // Text that cannot be read keeps the last good value and puts its text back.
    if (auto read = readFloatField(text())) {
        current_ = *read;
        write_(Value(current_));
    }
    setText(floatFieldText(current_));
}

EnumEditor::EnumEditor(const EnumType& type, const Value& value, WriteValue write) {
    EnumShown shown = enumShown(type, value);
    // When enumShown offers a reset value, it is written before the list is filled.
    if (shown.reset) write(*shown.reset);
    for (const auto& variant : type.enumDef()->variants())
        addItem(variant.name);
    setCurrentText(shown.variant);
    EnumPtr def = type.enumDef();
    // activated fires only on the user's picks, so setCurrentText above writes nothing. The index
    // is checked against the variants before one is written.
    connect(this, &QComboBox::activated, this, [def, write](int index) {
        const auto& variants = def->variants();
        if (index >= 0 && size_t(index) < variants.size())
            write(Value(Enum::variantDefault(variants[size_t(index)])));
    });
}

} // namespace lattiscope::editor
