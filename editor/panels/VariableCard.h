#pragma once

#include "core/engine/Subscription.h"
#include "core/graph/Variable.h"

#include <QFrame>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPlainTextEdit;

namespace lattiscope {
class Project;
}

namespace lattiscope::editor {

class EditorContext;
class IconButton;
class InlineEditableLabel;
class TypePicker;
class ValueEditorSlot;

// Whose variables a panel shows: the project's (no graph id) or one graph's. Nothing when
// that graph is gone.
using VariableOwner = std::optional<int64_t>;
const std::vector<std::unique_ptr<Variable>>* variablesOf(Project& project, VariableOwner owner);

// One variable: its name, a delete button, its type and its value. The value follows the
// variable as it changes, also while graphs run.
class VariableCard : public QFrame {
public:
    VariableCard(EditorContext& context, VariableOwner owner, int64_t variableId,
                 QWidget* parent = nullptr);

    void refresh();

private:
    Variable* variable() const;
    void refreshValue();
    void setType(TypePtr type);
    void write(Value value);
    void deleteVariable();
    // Runs an edit of this variable as one undo step.
    void edit(const QString& label, const std::function<void(Variable&)>& change,
              const QString& mergeKey = {});

    EditorContext& context_;
    VariableOwner owner_;
    int64_t variableId_;
    InlineEditableLabel* name_;
    TypePicker* type_;
    ValueEditorSlot* editor_;
    QWidget* jsonRow_;
    QPlainTextEdit* json_;
    IconButton* reset_;
    Subscription valueChanged_;
};

} // namespace lattiscope::editor
