/*
 * Stacks a grey caption over a value in a selection panel's vertical layout; the value is either a
 * new wrapping label or a widget the caller passes in.
 */
#include "editor/selection/LabelledValue.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lattiscope::editor {

namespace {

void addCaption(QVBoxLayout& layout, const QString& text) {
    auto* caption = new QLabel(text);
    caption->setStyleSheet("color: grey; font-size: 11px;");
    layout.addWidget(caption);
}

} // namespace

// Returns the label so that callers can set its text on each refresh.
QLabel* addLabelledText(QVBoxLayout& layout, const QString& label, const QString& value) {
    addCaption(layout, label);
    auto* text = new QLabel(value);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
    layout.addWidget(text);
    return text;
}

void addLabelledField(QVBoxLayout& layout, const QString& label, QWidget* field) {
    addCaption(layout, label);
    layout.addWidget(field);
}

} // namespace lattiscope::editor
