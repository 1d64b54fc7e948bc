/*
 * A card for one variable, found again by owner and id on every use instead of holding a pointer.
 * An empty owner means the project's variables; otherwise the owner is a graph id. The card shows
 * a name label, a TypePicker, a ValueEditorSlot for primitive values, and a read-only JSON view
 * with a reset button for lists, maps and structs. Every change goes through edit, which runs it
 * inside the context history's editData with a label and an optional merge key. The variable's
 * changed signal updates only the value parts.
 */
#include "editor/panels/VariableCard.h"

#include "core/graph/Project.h"
#include "core/values/JsonWriter.h"
#include "core/values/ValueJson.h"
#include "editor/context/EditorContext.h"
#include "editor/panels/IconButton.h"
#include "editor/panels/InlineEditableLabel.h"
#include "editor/panels/TypePicker.h"
#include "editor/panels/ValueEditorSlot.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <algorithm>

namespace lattiscope::editor {

namespace {

constexpr int kJsonMaxHeight = 120;

// Only List, Map and Struct values get the JSON view; Option and primitive types do not.
bool shownAsJson(const TypePtr& type) {
    switch (type->kind()) {
    case TypeKind::List:
    case TypeKind::Map:
    case TypeKind::Struct:
        return true;
    default:
        return false;
    }
}

QString jsonText(const Value& value, const TypePtr& type) {
    try {
        // Serialises the value against its type with two-space indentation.
        return QString::fromStdString(writeJson(valueToJson(value, type), JsonStyle::IndentedBy2));
    } catch (const std::exception&) {
        // A value that does not fit its type shows nothing rather than failing.
        return {};
    }
}

// The reset button shows only for a non-empty list or map, never for a struct or an empty
// container.
bool isNonEmptyContainer(const Value& value) {
    if (value.kind() == ValueKind::List) return value.toList()->size() > 0;
    if (value.kind() == ValueKind::Map) return value.toMap()->size() > 0;
    return false;
}

} // namespace

const std::vector<std::unique_ptr<Variable>>* variablesOf(Project& project, VariableOwner owner) {
    // An empty owner selects the project list; a graph id that no longer resolves gives null.
    if (!owner) return &project.variables();
    Graph* graph = project.graph(*owner);
    return graph ? &graph->variables() : nullptr;
}

VariableCard::VariableCard(EditorContext& context, VariableOwner owner, int64_t variableId,
                           QWidget* parent)
    : QFrame(parent), context_(context), owner_(owner), variableId_(variableId),
      name_(new InlineEditableLabel(this)), type_(new TypePicker(context, this)),
      editor_(new ValueEditorSlot([this](Value value) { write(std::move(value)); }, this)),
      jsonRow_(new QWidget(this)), json_(new QPlainTextEdit(jsonRow_)),
      reset_(new IconButton(PanelIcon::Reset, "Reset value", jsonRow_)) {
    setObjectName("variable-card");
    setFrameShape(QFrame::StyledPanel);
    auto* remove = new IconButton(PanelIcon::Trash, "Delete variable", name_);
    remove->setObjectName("delete");
    name_->addAction(remove);
    // The delete button appears only while the card is hovered or focused.
    revealOnHoverOrFocus(this, {remove});

    json_->setObjectName("value-json");
    json_->setReadOnly(true);
    json_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    json_->setMaximumHeight(kJsonMaxHeight);
    reset_->setObjectName("reset-value");
    auto* jsonLayout = new QHBoxLayout(jsonRow_);
    jsonLayout->setContentsMargins(0, 0, 0, 0);
    jsonLayout->addWidget(json_, 1);
    jsonLayout->addWidget(reset_, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    layout->addWidget(name_);
    layout->addWidget(type_);
    layout->addWidget(editor_);
    layout->addWidget(jsonRow_);

    name_->onRename = [this](const QString& name) {
        edit("Rename Variable", [&](Variable& v) { v.rename(name); });
    };
    type_->onChange = [this](TypePtr type) { setType(std::move(type)); };
    connect(remove, &QToolButton::clicked, this, [this] { deleteVariable(); });
    connect(reset_, &QToolButton::clicked, this, [this] {
        // Reset uses the default value of the variable's current type.
        edit("Reset Variable Value", [](Variable& v) { v.setValue(v.type()->defaultValue()); });
    });
    // The subscription is made only if the variable exists at construction, and it lives as long
    // as valueChanged_.
    if (Variable* v = variable()) valueChanged_ = v->changed().connect([this] { refreshValue(); });
}

Variable* VariableCard::variable() const {
    const auto* variables = variablesOf(context_.project(), owner_);
    if (!variables) return nullptr;
    auto it = std::find_if(variables->begin(), variables->end(),
                           [&](const auto& v) { return v->id() == variableId_; });
    return it == variables->end() ? nullptr : it->get();
}

void VariableCard::refresh() {
    Variable* v = variable();
    // If the variable is gone, the card is left as it was.
    if (!v) return;
    name_->setText(v->name());
    // setType ignores an identical type, so the chips and their focus survive the refresh.
    type_->setType(v->type());
    refreshValue();
}

void VariableCard::refreshValue() {
    Variable* v = variable();
    if (!v) return;
    editor_->showValue(v->type(), v->value());
    bool json = shownAsJson(v->type());
    jsonRow_->setVisible(json);
    if (!json) return;
    QString text = jsonText(v->value(), v->type());
    // The text is replaced only when it differs, so an unchanged value keeps the view's scroll
    // position.
    if (json_->toPlainText() != text) json_->setPlainText(text);
    reset_->setVisible(isNonEmptyContainer(v->value()));
}

void VariableCard::edit(const QString& label, const std::function<void(Variable&)>& change,
                        const QString& mergeKey) {
    // A missing variable makes no history entry at all.
    if (!variable()) return;
    context_.history().editData(
        label,
        [&] {
            // The variable is looked up again inside the edit, and the change only runs if it is
            // still there.
            if (Variable* v = variable()) change(*v);
        },
        mergeKey);
}

void VariableCard::setType(TypePtr type) {
    // The type and its default value change together.
    edit("Change Variable Type", [&](Variable& v) {
        // The default value is taken before the type is moved into the variable.
        Value value = type->defaultValue();
        v.setType(std::move(type), std::move(value));
    });
}

void VariableCard::write(Value value) {
    // Typing into the value field makes one step.
    edit(
        "Set Variable Value", [&](Variable& v) { v.setValue(std::move(value)); },
        "variable-value-" + QString::number(variableId_));
}

void VariableCard::deleteVariable() {
    // The variable passed in is unused; removal goes by id from the project or from the owning
    // graph.
    edit("Delete Variable", [&](Variable&) {
        Project& project = context_.project();
        if (!owner_)
            project.removeVariable(variableId_);
        else if (Graph* graph = project.graph(*owner_))
            graph->removeVariable(variableId_);
    });
}

} // namespace lattiscope::editor
