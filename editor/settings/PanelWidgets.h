#pragma once

#include <QStringList>
#include <functional>
#include <initializer_list>

class QHBoxLayout;
class QPushButton;
class QTableWidget;
class QWidget;

namespace lattiscope::editor {

// The pieces package settings panels are made of, so every panel looks and behaves alike.

// A read-only table of rows with these column titles; the last column may hold buttons.
QTableWidget* panelTable(const QStringList& columns);
// A button whose action runs after the click is over, while its panel exists: actions that
// rebuild the panel may delete the button that was clicked.
QPushButton* panelButton(QWidget* panel, const QString& text, std::function<void()> action);
// Widgets side by side, the first one stretching.
QHBoxLayout* panelRow(std::initializer_list<QWidget*> widgets);

} // namespace lattiscope::editor
