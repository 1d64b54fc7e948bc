#pragma once

#include "core/engine/Subscription.h"
#include "editor/panels/RowList.h"
#include "editor/panels/VariableCard.h"

#include <QWidget>
#include <functional>

namespace lattiscope::editor {

class EditorContext;
class SearchField;

// The variables of the project or of one graph, filtered by the search; the plus button
// adds a String variable. Shows nothing once its graph is gone.
class VariablesPanel : public QWidget {
public:
    VariablesPanel(EditorContext& context, VariableOwner owner, QWidget* parent = nullptr);

    void refresh();

private:
    void createVariable();

    EditorContext& context_;
    VariableOwner owner_;
    SearchField* search_;
    RowList<int64_t, VariableCard> rows_;
    Subscription settled_;
};

} // namespace lattiscope::editor
