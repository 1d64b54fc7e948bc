/*
 * Builds the Resources panel: a search field and a create button above a RowList of
 * ResourceEntryCard rows, keyed by resource type pointer. refresh recomputes which types and item
 * ids to show. It runs at construction, on every change to the search text, and on settled project
 * changes that name topics or graphs. RowList keeps the cards of types that stay and refreshes
 * them with the matching item ids. The create button opens a popup that lists each package's
 * resource types under the package name. Choosing one creates a "New Resource" item through
 * editResources.
 */
#include "editor/panels/ResourcesPanel.h"

#include "core/engine/Core.h"
#include "editor/context/EditorContext.h"
#include "editor/panels/IconButton.h"
#include "editor/panels/PanelLayout.h"
#include "editor/panels/PopupList.h"
#include "editor/panels/TextField.h"
#include "editor/panels/WordFilter.h"

#include <algorithm>
#include <map>

namespace lattiscope::editor {

namespace {
constexpr int kMenuWidth = 192;
constexpr int kMenuMaxHeight = 208;
const char* const kNoResourceTypes = "No resource types: connect a service first";
} // namespace

ResourcesPanel::ResourcesPanel(EditorContext& context, QWidget* parent)
    : QWidget(parent), context_(context), search_(new SearchField(this)),
      entries_(new QVBoxLayout) {
    auto* create = new IconButton(PanelIcon::Plus, "Create resource", this);
    create->setObjectName("create-resource");
    setUpPanelLayout(this, {search_, create}, entries_.layout());
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(create, &QToolButton::clicked, this, [this, create] { openCreateMenu(create); });
    // Project data changes name their topic; graph item edits leave the panel alone.
    settled_ = context_.project().settled().connect([this](const ChangeSet& changes) {
        // Only topic or graph changes trigger a refresh; a change set with neither, such as a
        // graph item edit, is ignored.
        if (!changes.topics.empty() || changes.graphs) refresh();
    });
    refresh();
}

void ResourcesPanel::refresh() {
    const auto& resources = context_.project().resources();
    std::vector<const ResourceType*> shown;
    std::map<const ResourceType*, std::vector<int64_t>> shownItems;
    for (const auto& [type, entry] : resources) {
        std::vector<int64_t> items;
        for (const ResourceItem& item : entry.items)
            if (matchesSearch(search_->text(), item.name)) items.push_back(item.id);
        // A type whose items all fail the search is hidden, but a type with no items at all still
        // shows. For example, 3 items with 0 matches is skipped, while 0 items is shown with an
        // empty id list.
        if (items.empty() && !entry.items.empty()) continue;
        shown.push_back(type.get());
        // The matching ids are kept per type so the row refresh callback can hand them to its
        // card.
        shownItems[type.get()] = std::move(items);
    }
    // RowList keys are raw pointers, so a linear search over the resources maps a key back to its
    // shared type and its entry.
    auto entryOf = [&resources](const ResourceType* key) {
        return std::find_if(resources.begin(), resources.end(),
                            [&](const auto& r) { return r.first.get() == key; });
    };
    entries_.sync(
        shown,
        [this, &entryOf](const ResourceType* key) {
            // Called only for keys that had no live card yet; the card gets the shared type, not
            // the raw key.
            return new ResourceEntryCard(context_, entryOf(key)->first, this);
        },
        [&entryOf, &shownItems](ResourceEntryCard& card, const ResourceType* key) {
            // Each card gets the type's whole entry plus only the ids that passed the search.
            card.refresh(entryOf(key)->second, shownItems[key]);
        });
}

void ResourcesPanel::openCreateMenu(QWidget* anchor) {
    std::vector<PopupEntry> entries;
    for (const auto& package : context_.core().packages()) {
        // Packages without resource types add no group heading.
        if (package->resources().empty()) continue;
        entries.push_back(PopupEntry::group(package->name()));
        for (const auto& type : package->resources())
            entries.push_back(PopupEntry::choice(type->name, [this, type] {
                // The creation runs inside editResources under the label "Add Resource", with a
                // fixed default name.
                editResources(context_, "Add Resource",
                              [&] { context_.project().createResource(type, "New Resource"); });
            }));
    }
    // When no package offers a resource type, the popup holds a single note instead of choices.
    if (entries.empty()) entries.push_back(PopupEntry::note(kNoResourceTypes));
    (new PopupList(std::move(entries), kMenuWidth, kMenuMaxHeight, anchor))->open(true);
}

} // namespace lattiscope::editor
