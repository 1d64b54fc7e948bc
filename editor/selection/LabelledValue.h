#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace lattiscope::editor {

// A small grey label above a value, as the selection panels show their fields. Returns the
// value's place: a label for `value`, or `field` when one is given.
QLabel* addLabelledText(QVBoxLayout& layout, const QString& label, const QString& value = {});
void addLabelledField(QVBoxLayout& layout, const QString& label, QWidget* field);

} // namespace lattiscope::editor
