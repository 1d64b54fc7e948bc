#pragma once

#include <vector>

class QLayout;
class QWidget;

namespace lattiscope::editor {

// Lays a panel out as its header row (the first widget, the search, takes the spare width)
// above its rows, which keep to the top.
void setUpPanelLayout(QWidget* panel, const std::vector<QWidget*>& header, QLayout* rows);

} // namespace lattiscope::editor
