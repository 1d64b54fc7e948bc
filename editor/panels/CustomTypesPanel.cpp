/*
 * Shows the project's custom events and custom structs as cards on two tabs, each tab a page whose
 * cards are kept by a RowList keyed by entry id. refresh shows the page of the current tab,
 * filters both lists by the search text and syncs them. It runs when the tab changes (after
 * clearing the search), when the search text changes, and when the project settles with topic or
 * graph changes. Each card's actions are built through onEntry, which looks the entry up again by
 * id whenever a button is used.
 */
#include "editor/panels/CustomTypesPanel.h"

#include "core/graph/Project.h"
#include "core/graph/StructUsers.h"
#include "editor/context/EditorContext.h"
#include "editor/panels/IconButton.h"
#include "editor/panels/PanelLayout.h"
#include "editor/panels/TextField.h"
#include "editor/panels/WordFilter.h"

#include <QTabBar>

namespace lattiscope::editor {

namespace {

// The ids of the entries whose names pass the search, in the project's order.
template <typename Map, typename NameOf>
std::vector<int64_t> matching(const Map& entries, const QString& search, NameOf nameOf) {
    // Ids are collected in the map's iteration order, so cards keep the project's order.
    std::vector<int64_t> ids;
    for (const auto& [id, entry] : entries)
        if (matchesSearch(search, nameOf(*entry))) ids.push_back(id);
    return ids;
}

// Wraps actions on one project entry so each finds the entry again when it runs: the entry
// may be gone by the time a button is used.
template <typename Lookup> auto onEntry(Lookup lookup) {
    // For example, with(renameLambda) gives a callable that, when given a name, looks the event up
    // by id and renames it; if the lookup returns null, the call does nothing.
    return [lookup](auto action) {
        return [lookup, action](auto&&... args) {
            if (auto entry = lookup()) action(*entry, args...);
        };
    };
}

QWidget* pageFor(QLayout* rows, QWidget* parent) {
    auto* page = new QWidget(parent);
    // Zero margins keep the cards aligned with the search row.
    rows->setContentsMargins(0, 0, 0, 0);
    page->setLayout(rows);
    return page;
}

} // namespace

CustomTypesPanel::CustomTypesPanel(EditorContext& context, QWidget* parent)
    : QWidget(parent), context_(context), tabs_(new QTabBar(this)), search_(new SearchField(this)),
      events_(new QVBoxLayout), structs_(new QVBoxLayout) {
    tabs_->setObjectName("custom-type-tabs");
    tabs_->addTab("Events");
    tabs_->addTab("Structs");
    tabs_->setExpanding(true);
    eventsPage_ = pageFor(events_.layout(), this);
    structsPage_ = pageFor(structs_.layout(), this);
    auto* create = new IconButton(PanelIcon::Plus, "Create", this);
    create->setObjectName("create-custom-type");
    auto* pages = new QVBoxLayout;
    pages->addWidget(eventsPage_);
    pages->addWidget(structsPage_);
    setUpPanelLayout(this, {search_, create}, pages);
    // Places the tab bar at the top of the panel's layout, before everything setUpPanelLayout
    // added.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, tabs_);

    connect(tabs_, &QTabBar::currentChanged, this, [this] {
        // Each tab starts with an empty search.
        search_->clear();
        refresh();
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(create, &QToolButton::clicked, this, [this] { this->create(); });
    // Project data changes name their topic; graph item edits leave the panel alone.
    settled_ = context_.project().settled().connect([this](const ChangeSet& changes) {
        // The panel refreshes on any change that names a topic or touches graphs; other settled
        // changes are ignored.
        if (!changes.topics.empty() || changes.graphs) refresh();
    });
    refresh();
}

bool CustomTypesPanel::showingEvents() const {
    return tabs_->currentIndex() == 0;
}

void CustomTypesPanel::refresh() {
    // Both lists are synced whatever the tab, so the hidden page's cards are current when its tab
    // is chosen.
    eventsPage_->setVisible(showingEvents());
    structsPage_->setVisible(!showingEvents());
    Project& project = context_.project();
    const QString search = search_->text();

    events_.sync(
        matching(project.customEvents(), search, [](const CustomEvent& e) { return e.name(); }),
        [this](int64_t id) { return createEventCard(id); },
        [&project](CustomTypeCard& card, int64_t id) {
            // Event fields have numeric ids; they become text keys here, and the event's actions
            // turn them back with toLongLong.
            const CustomEvent* event = project.customEvent(id);
            std::vector<FieldView> fields;
            for (const auto& field : event->fields())
                fields.push_back({QString::number(field.id), field.name, field.type});
            card.refresh(event->name(), fields);
        });
    structs_.sync(
        matching(project.customStructs(), search, [](const CustomStruct& s) { return s.name(); }),
        [this](int64_t id) { return createStructCard(id); },
        [&project](CustomTypeCard& card, int64_t id) {
            // Struct field ids are text already, so they are used as keys as they stand.
            CustomStructPtr def = project.customStruct(id);
            std::vector<FieldView> fields;
            // A field without a name shows its id.
            for (const auto& field : def->fields())
                fields.push_back(
                    {field.id, field.name.isEmpty() ? field.id : field.name, field.type});
            card.refresh(def->name(), fields);
        });
}

void CustomTypesPanel::create() {
    Project& project = context_.project();
    // The tab is read before the edit runs, so the new entry is of the kind shown when the button
    // was pressed.
    bool event = showingEvents();
    // One change, so the lists refresh once the new entry is complete.
    context_.history().editData(event ? "Add Custom Event" : "Add Custom Struct", [&] {
        if (event)
            project.createCustomEvent();
        else
            project.createCustomStruct();
    });
}

CustomTypeCard* CustomTypesPanel::createEventCard(int64_t eventId) {
    Project& project = context_.project();
    auto with = onEntry([&project, eventId] { return project.customEvent(eventId); });
    // The entries follow the member order of CustomTypeActions: rename, addField, remove,
    // renameField, removeField, setFieldType. Delete is not wrapped in `with`, because it acts on
    // the project by id, not on the event.
    CustomTypeActions actions{
        with([](CustomEvent& e, const QString& name) { e.rename(name); }),
        with([](CustomEvent& e) { e.createField(); }),
        [&project, eventId] { project.deleteCustomEvent(eventId); },
        with([](CustomEvent& e, const QString& key, const QString& name) {
            // The key came from QString::number on the field id, so toLongLong gives the id back.
            e.editFieldName(key.toLongLong(), name);
        }),
        with([](CustomEvent& e, const QString& key) { e.deletePin(key.toLongLong()); }),
        with([](CustomEvent& e, const QString& key, TypePtr type) {
            e.editFieldType(key.toLongLong(), std::move(type));
        }),
    };
    return new CustomTypeCard(context_, "event", std::move(actions), eventsPage_);
}

CustomTypeCard* CustomTypesPanel::createStructCard(int64_t structId) {
    Project& project = context_.project();
    auto with = onEntry([&project, structId] { return project.customStruct(structId); });
    CustomTypeActions actions{
        with([](CustomStruct& s, const QString& name) { s.rename(name); }),
        with([](CustomStruct& s) { s.addField(); }),
        // A struct still named by a type stays: the file would not read back without it.
        [this, &project, structId] {
            // A struct is deleted only when no user is found; otherwise, if a tell callback is
            // set, it gets a message naming the struct and its users, such as "is used by A, B",
            // and nothing is deleted.
            const QStringList users = customStructUsers(project, structId);
            if (users.isEmpty()) return project.deleteCustomStruct(structId);
            if (context_.history().tell)
                context_.history().tell("\"" + project.customStruct(structId)->name() +
                                        "\" is used by " + users.join(", ") +
                                        ": give those another type before deleting it");
        },
        with([](CustomStruct& s, const QString& key, const QString& name) {
            s.editFieldName(key, name);
        }),
        with([](CustomStruct& s, const QString& key) { s.removeField(key); }),
        with([](CustomStruct& s, const QString& key, TypePtr type) {
            s.editFieldType(key, std::move(type));
        }),
    };
    // Cards are parented to the structs page, so they show and hide with its tab.
    return new CustomTypeCard(context_, "struct", std::move(actions), structsPage_);
}

} // namespace lattiscope::editor
