#pragma once

#include "core/values/Type.h"
#include "editor/panels/RowList.h"

#include <QFrame>
#include <functional>

namespace lattiscope::editor {

class EditorContext;
class InlineEditableLabel;
class TypePicker;

// A field as a custom type card shows it; the key names it to the actions.
struct FieldView {
    QString key;
    QString name;
    TypePtr type;
};

// The edits a card offers, for a custom event or a custom struct.
struct CustomTypeActions {
    std::function<void(const QString& name)> rename;
    std::function<void()> addField;
    std::function<void()> remove;
    std::function<void(const QString& key, const QString& name)> renameField;
    std::function<void(const QString& key)> removeField;
    std::function<void(const QString& key, TypePtr type)> setFieldType;
};

// One field: its name, a delete button and its type.
class FieldRow : public QWidget {
public:
    FieldRow(EditorContext& context, QWidget* parent);
    InlineEditableLabel* name;
    TypePicker* type;
};

// A custom event or struct: its name with add-field and delete buttons, then its fields.
// Every edit is one undo step.
class CustomTypeCard : public QFrame {
public:
    CustomTypeCard(EditorContext& context, const QString& kindName, CustomTypeActions actions,
                   QWidget* parent = nullptr);

    void refresh(const QString& name, const std::vector<FieldView>& fields);

private:
    FieldRow* createFieldRow(const QString& key);
    // Runs an edit as one undo step.
    void edit(const QString& label, const std::function<void()>& change);

    EditorContext& context_;
    CustomTypeActions actions_;
    InlineEditableLabel* name_;
    RowList<QString, FieldRow> fields_;
};

} // namespace lattiscope::editor
