/*
 * Shows one card per variable of the project or graph whose name passes the search. The list is
 * rebuilt by the search field, by project changes and once at construction. refresh collects the
 * matching ids in the owner's order and hands them to the row list: new ids get a new
 * VariableCard, and cards already there are refreshed. createVariable adds a String variable
 * through the edit history.
 */
#include "editor/panels/VariablesPanel.h"

#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"
#include "editor/panels/IconButton.h"
#include "editor/panels/PanelLayout.h"
#include "editor/panels/TextField.h"
#include "editor/panels/WordFilter.h"

namespace lattiscope::editor {

VariablesPanel::VariablesPanel(EditorContext& context, VariableOwner owner, QWidget* parent)
    : QWidget(parent), context_(context), owner_(owner), search_(new SearchField(this)),
      rows_(new QVBoxLayout) {
    auto* create = new IconButton(PanelIcon::Plus, "Create variable", this);
    create->setObjectName("create-variable");
    setUpPanelLayout(this, {search_, create}, rows_.layout());
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(create, &QToolButton::clicked, this, [this] { createVariable(); });
    // Project data changes name their topic; graph item edits leave the panel alone.
    settled_ = context_.project().settled().connect([this](const ChangeSet& changes) {
        if (!changes.topics.empty() || changes.graphs) refresh();
    });
    refresh();
}

void VariablesPanel::refresh() {
    std::vector<int64_t> shown;
    // When the owner's graph is gone there is no list, so shown stays empty and the sync leaves no
    // cards.
    if (const auto* variables = variablesOf(context_.project(), owner_))
        for (const auto& variable : *variables)
            if (matchesSearch(search_->text(), variable->name())) shown.push_back(variable->id());
    rows_.sync(
        shown, [this](int64_t id) { return new VariableCard(context_, owner_, id, this); },
        [](VariableCard& card, int64_t) { card.refresh(); });
}

void VariablesPanel::createVariable() {
    Project& project = context_.project();
    const auto* variables = variablesOf(project, owner_);
    if (!variables) return;
    // Numbered from the current count: with three variables the new one is called "Variable 4".
    QString name = "Variable " + QString::number(variables->size() + 1);
    context_.history().editData("Add Variable", [&] {
        if (owner_)
            project.graph(*owner_)->createVariable(name, stringType(), Value(QString()));
        else
            project.createVariable(name, stringType(), Value(QString()));
    });
}

} // namespace lattiscope::editor
