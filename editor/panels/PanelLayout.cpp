/*
 * Builds a panel's vertical layout: the header row, where only the first widget stretches, then
 * the caller's rows with no margins, then a stretch that keeps the rows at the top.
 */
#include "editor/panels/PanelLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lattiscope::editor {

void setUpPanelLayout(QWidget* panel, const std::vector<QWidget*>& header, QLayout* rows) {
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(2);
    for (size_t i = 0; i < header.size(); ++i)
        headerRow->addWidget(header[i], i == 0 ? 1 : 0);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    layout->addLayout(headerRow);
    layout->addLayout(rows);
    layout->addStretch();
}

} // namespace lattiscope::editor
