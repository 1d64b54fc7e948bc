/*
 * Shows a name as a label in a stacked widget and swaps it for a text field to rename it in place.
 * startEditing copies the label's text into the field and brings the field to the front; finish
 * brings the label back and, on a commit, writes the field's text to the label and passes it to
 * onRename. The event filter on both children drives this: a double-click on the label starts
 * editing, Escape in the field cancels and losing focus commits. editing_ makes repeated starts
 * and finishes do nothing.
 */
#include "editor/panels/InlineEditableLabel.h"

#include "editor/panels/IconButton.h"
#include "editor/panels/TextField.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>

namespace lattiscope::editor {

InlineEditableLabel::InlineEditableLabel(QWidget* parent)
    : QWidget(parent), stack_(new QStackedWidget(this)), label_(new QLabel(stack_)),
      field_(new TextField(stack_)), pencil_(new IconButton(PanelIcon::Pencil, "Rename", this)),
      layout_(new QHBoxLayout(this)) {
    setObjectName("editable-label");
    label_->setObjectName("name");
    label_->setAttribute(Qt::WA_Hover);
    label_->setStyleSheet("QLabel { padding: 1px 2px; border-radius: 3px; }"
                          "QLabel:hover { background: rgba(255, 255, 255, 24); }");
    label_->installEventFilter(this);
    field_->setObjectName("name-field");
    field_->installEventFilter(this);
    stack_->addWidget(label_);
    stack_->addWidget(field_);
    stack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The stack is fixed to the field's height, so swapping label and field does not change the
    // row's height.
    stack_->setFixedHeight(field_->sizeHint().height());

    // The pencil is for keyboard users only: the pointer has the double-click.
    pencil_->setObjectName("rename");
    pencil_->setAttribute(Qt::WA_TransparentForMouseEvents);
    revealOnHoverOrFocus(nullptr, {pencil_});
    connect(pencil_, &QToolButton::clicked, this, [this] { startEditing(); });

    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(2);
    layout_->addWidget(stack_, 1);
    layout_->addWidget(pencil_);
    connect(field_, &QLineEdit::returnPressed, this, [this] { finish(true); });
}

void InlineEditableLabel::setText(const QString& text) {
    label_->setText(text);
}

QString InlineEditableLabel::text() const {
    return label_->text();
}

void InlineEditableLabel::addAction(QWidget* button) {
    layout_->addWidget(button);
}

void InlineEditableLabel::startEditing() {
    // A second start while editing would overwrite the field and lose what was typed.
    if (editing_) return;
    editing_ = true;
    field_->setText(label_->text());
    // With the whole name selected, the first keystroke replaces it.
    field_->selectAll();
    stack_->setCurrentWidget(field_);
    field_->setFocus(Qt::OtherFocusReason);
}

InlineEditableLabel::~InlineEditableLabel() {
    // The field may lose the focus while the widgets round it go; nothing is committed then.
    field_->removeEventFilter(this);
    onRename = nullptr;
}

void InlineEditableLabel::finish(bool commit) {
    if (!editing_) return;
    // Cleared first: hiding the field takes its focus, which would commit again.
    editing_ = false;
    // A cancel drops this text, so the label keeps its old name.
    QString pending = field_->text();
    stack_->setCurrentWidget(label_);
    if (!commit) return;
    // An empty name is written and passed on as it is.
    label_->setText(pending);
    if (onRename) onRename(pending);
}

bool InlineEditableLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            startEditing();
            return true;
        }
        // The release is taken only when onClick is set. The first click of a double-click also
        // arrives here, so onClick runs before editing starts.
        if (event->type() == QEvent::MouseButtonRelease && onClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            onClick();
            return true;
        }
    } else if (watched == field_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            finish(false);
            return true;
        }
        // FocusOut is not consumed, so the field still receives it after the commit.
        if (event->type() == QEvent::FocusOut) finish(true);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lattiscope::editor
