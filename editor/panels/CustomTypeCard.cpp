/*
 * Shows one custom event or struct as a card: its editable name with add and delete buttons, then
 * one row for each field. Every button and rename calls a member of the CustomTypeActions given at
 * construction, wrapped by edit into a labelled step of the history. refresh keeps the field rows
 * in step with a list of FieldViews by key through RowList, so rows of fields that remain keep
 * their widgets. Each row captures its field's key, so its actions name the field by key, not by
 * position.
 */
#include "editor/panels/CustomTypeCard.h"

#include "editor/context/EditorContext.h"
#include "editor/panels/IconButton.h"
#include "editor/panels/InlineEditableLabel.h"
#include "editor/panels/TypePicker.h"

#include <QHBoxLayout>

namespace lattiscope::editor {

FieldRow::FieldRow(EditorContext& context, QWidget* parent)
    : QWidget(parent), name(new InlineEditableLabel(this)), type(new TypePicker(context, this)) {
    setObjectName("field-row");
    auto* layout = new QHBoxLayout(this);
    // The left margin indents fields under the type's name; the name takes the spare width and the
    // type picker keeps its natural size.
    layout->setContentsMargins(12, 0, 0, 0);
    layout->addWidget(name, 1);
    layout->addWidget(type);
}

CustomTypeCard::CustomTypeCard(EditorContext& context, const QString& kindName,
                               CustomTypeActions actions, QWidget* parent)
    : QFrame(parent), context_(context), actions_(std::move(actions)),
      name_(new InlineEditableLabel(this)), fields_(new QVBoxLayout) {
    setObjectName("custom-type-card");
    setFrameShape(QFrame::StyledPanel);
    auto* add = new IconButton(PanelIcon::Plus, "Add field", name_);
    add->setObjectName("add-field");
    auto* remove = new IconButton(PanelIcon::Trash, "Delete " + kindName, name_);
    remove->setObjectName("delete");
    name_->addAction(add);
    name_->addAction(remove);
    // The add and delete buttons appear only while the pointer is over the name or one of them has
    // the focus.
    revealOnHoverOrFocus(name_, {add, remove});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->addWidget(name_);
    layout->addLayout(fields_.layout());

    name_->onRename = [this](const QString& name) {
        edit("Rename Custom Type", [&] { actions_.rename(name); });
    };
    // addField takes no arguments, so it is passed directly as the change to run.
    connect(add, &QToolButton::clicked, this, [this] { edit("Add Field", actions_.addField); });
    connect(remove, &QToolButton::clicked, this,
            [this] { edit("Delete Custom Type", actions_.remove); });
}

// The order of the rows follows the order of `fields`.
void CustomTypeCard::refresh(const QString& name, const std::vector<FieldView>& fields) {
    name_->setText(name);
    std::vector<QString> keys;
    for (const FieldView& field : fields)
        keys.push_back(field.key);
    fields_.sync(
        keys, [this](const QString& key) { return createFieldRow(key); },
        [&fields](FieldRow& row, const QString& key) {
            // The keys handed to sync are built from this same vector, so the search finds a
            // match; with duplicate keys, the first field with that key is the one shown.
            auto field = std::find_if(fields.begin(), fields.end(),
                                      [&](const FieldView& f) { return f.key == key; });
            row.name->setText(field->name);
            row.type->setType(field->type);
        });
}

FieldRow* CustomTypeCard::createFieldRow(const QString& key) {
    auto* row = new FieldRow(context_, this);
    auto* remove = new IconButton(PanelIcon::Trash, "Delete field", row->name);
    remove->setObjectName("delete");
    row->name->addAction(remove);
    // Unlike the card's name buttons, a field's delete button shows while the pointer is anywhere
    // on the row.
    revealOnHoverOrFocus(row, {remove});
    // The key is captured by value, so the row renames the same field for as long as it exists.
    row->name->onRename = [this, key](const QString& name) {
        edit("Rename Field", [&] { actions_.renameField(key, name); });
    };
    row->type->onChange = [this, key](TypePtr type) {
        edit("Change Field Type", [&] { actions_.setFieldType(key, type); });
    };
    connect(remove, &QToolButton::clicked, this,
            [this, key] { edit("Delete Field", [&] { actions_.removeField(key); }); });
    return row;
}

// Every edit on the card passes through here, labelled for the undo history.
void CustomTypeCard::edit(const QString& label, const std::function<void()>& change) {
    context_.history().editData(label, change);
}

} // namespace lattiscope::editor
