/*
 * Keeps one schema menu widget in step with the interaction state. update() creates the menu when
 * the state asks for one and removes it otherwise, and it rebuilds the menu when the state differs
 * from the one the menu was made for. A menu choice acts on the graph the menu was opened for,
 * looked up by id each time, and closing sets the state to idle. toggleAt only changes the state,
 * so the widget follows on the next update().
 */
#include "editor/layout/SchemaMenuHost.h"

#include "core/graph/Graph.h"
#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"
#include "editor/schemamenu/SchemaMenu.h"
#include "editor/schemamenu/SchemaMenuActions.h"

#include <QLineEdit>
#include <algorithm>

namespace lattiscope::editor {

using Status = InteractionState::Status;

void SchemaMenuHost::update() {
    const InteractionState& state = context_.state();
    bool wanted = state.menu && (state.status == Status::SchemaMenuOpen ||
                                 state.pinStatus == InteractionState::PinStatus::SchemaMenuOpen);
    // An unchanged state keeps the open menu as it is, typed search included.
    if (wanted && shownFor_ == state) return;
    if (menu_) {
        // The menu may be the one reporting the choice that closes it.
        menu_->hide();
        menu_->deleteLater();
        menu_ = nullptr;
    }
    shownFor_.reset();
    // A graph that has been closed or deleted since the request leaves no menu shown.
    Graph* graph = wanted ? context_.project().graph(state.menu->graphId) : nullptr;
    if (!graph) return;

    std::optional<MenuSuggestion> suggestion;
    if (auto pin = menuSuggestionPin(state))
        if (Pin* p = resolve(*graph, *pin)) suggestion = suggestionFor(*p);
    shownFor_ = state;
    menu_ = new SchemaMenu(SchemaMenuModel(context_.core(), suggestion), &editor_);
    int64_t graphId = graph->id();
    menu_->onChoose = [this, graphId](const SchemaMenuItem& item) {
        // The graph is looked up again at choice time, since it may have been removed while the
        // menu was open.
        Graph* target = context_.project().graph(graphId);
        if (!target) return;
        if (item.kind == SchemaMenuItem::Kind::AddCommentBox)
            addCommentBox(context_, *target);
        else
            chooseSchema(context_, *target, item);
    };
    menu_->onClose = [this] { context_.setState(InteractionState::idle()); };
    // The pointer lies just inside the menu's top-left corner, unless that would put part of
    // the menu beyond the editor's edges: then it moves in (new nodes still go to the point).
    QPoint at = editor_.mapFrom(editor_.window(), state.menu->position.toPoint()) - QPoint(18, 18);
    // Example: a pointer at editor point (500, 300), a 300×400 menu and a 1000×600 editor give at
    // (482, 282) and furthest (700, 200), so the menu goes to (482, 200).
    QPoint furthest(editor_.width() - menu_->width(), editor_.height() - menu_->height());
    menu_->move(std::max(0, std::min(at.x(), furthest.x())),
                std::max(0, std::min(at.y(), furthest.y())));
    menu_->show();
    menu_->raise();
    // Focus goes to the search field, so typing filters at once.
    menu_->searchField()->setFocus();
}

bool SchemaMenuHost::toggleAt(QPointF pointer) {
    const InteractionState& state = context_.state();
    // Only a plain menu at exactly the same point closes; a menu opened from a pin, or one at
    // another point, is replaced by a new one here.
    if (state.status == Status::SchemaMenuOpen && state.menu->position == pointer) {
        context_.setState(InteractionState::idle());
        return true;
    }
    GraphViewState* view = context_.currentGraphState();
    // With no shown tab there is no graph to open the menu for.
    if (!view) return false;
    InteractionState open;
    open.status = Status::SchemaMenuOpen;
    open.menu = MenuRequest{pointer, view->id};
    context_.setState(open);
    return true;
}

} // namespace lattiscope::editor
