/*
 * Shows one resource type's entry as a card: a drop-down for the default item, then one row per
 * item shown, kept up to date through RowList's sync. refresh rebuilds the drop-down's options
 * from the entry, creates rows for new ids and updates existing rows from their items. Each edit
 * goes through editResources into the history as one undo step. Item edits look the item up again
 * by id inside that step, so an item deleted in the meantime is skipped. A row gets a source
 * drop-down when the type has sources, and otherwise a value editor when the type has a value
 * type.
 */
#include "editor/panels/ResourceEntryCard.h"

#include "core/graph/Project.h"
#include "editor/context/EditorContext.h"
#include "editor/panels/DropDown.h"
#include "editor/panels/IconButton.h"
#include "editor/panels/InlineEditableLabel.h"
#include "editor/panels/ValueEditorSlot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

namespace lattiscope::editor {

namespace {

// The item of that id in a const or changeable entry; null when it is gone.
template <typename Entry> auto* findItem(Entry& entry, int64_t itemId) {
    // Entry is deduced, so one template serves const and changeable entries. The pointer points
    // into entry.items and is valid only while that vector is unchanged.
    auto it = std::find_if(entry.items.begin(), entry.items.end(),
                           [&](const ResourceItem& i) { return i.id == itemId; });
    return it == entry.items.end() ? nullptr : &*it;
}

} // namespace

ResourceItemRow::ResourceItemRow(QWidget* parent)
    : QWidget(parent), name(new InlineEditableLabel(this)) {
    setObjectName("resource-item");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 2, 0, 2);
    layout->setSpacing(2);
    layout->addWidget(name);
}

ResourceEntryCard::ResourceEntryCard(EditorContext& context,
                                     std::shared_ptr<const ResourceType> type, QWidget* parent)
    : QFrame(parent), context_(context), type_(std::move(type)), default_(new DropDown(this)),
      items_(new QVBoxLayout) {
    setObjectName("resource-entry");
    setFrameShape(QFrame::StyledPanel);
    auto* title = new QLabel(type_->name, this);
    title->setStyleSheet("font-weight: 500;");
    auto* package = new QLabel(type_->package, this);
    package->setStyleSheet("color: grey; font-size: 10px;");
    default_->setObjectName("default");
    auto* defaultRow = new QHBoxLayout;
    defaultRow->addWidget(new QLabel("Default", this));
    defaultRow->addWidget(default_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->addWidget(title);
    layout->addWidget(package);
    layout->addLayout(defaultRow);
    layout->addLayout(items_.layout());

    default_->onChoose = [this](int index) {
        Project& project = context_.project();
        const ResourceEntry* entry = project.resourceEntry(*type_);
        // An index from the drop-down that is out of range, or an entry that has gone, changes
        // nothing.
        if (!entry || index < 0 || size_t(index) >= entry->items.size()) return;
        // The id is read before the edit, and the step uses only that id.
        int64_t itemId = entry->items[size_t(index)].id;
        editResources(context_, "Choose Default Resource",
                      [&] { project.setResourceDefault(*type_, itemId); });
    };
}

void ResourceEntryCard::refresh(const ResourceEntry& entry,
                                const std::vector<int64_t>& shownItems) {
    QStringList names;
    std::optional<int> chosen;
    for (const ResourceItem& item : entry.items) {
        // chosen stays empty when defaultId matches no item; the drop-down then shows no choice.
        if (entry.defaultId == item.id) chosen = int(names.size());
        names << item.name;
    }
    default_->setOptions(names, chosen);
    items_.sync(
        shownItems, [this](int64_t id) { return createItemRow(id); },
        [this, &entry](ResourceItemRow& row, int64_t id) {
            // A row whose id is missing from the entry is left as it was.
            if (const ResourceItem* item = findItem(entry, id)) refreshItem(row, *item);
        });
}

ResourceItemRow* ResourceEntryCard::createItemRow(int64_t itemId) {
    auto* row = new ResourceItemRow(this);
    // The delete button is parented to the name and laid out after it, among the name's actions.
    auto* remove = new IconButton(PanelIcon::Trash, "Delete resource", row->name);
    remove->setObjectName("delete");
    row->name->addAction(remove);
    revealOnHoverOrFocus(row, {remove});
    row->name->onRename = [this, itemId](const QString& name) {
        // The name is stored as typed, even when it is empty.
        editItem("Rename Resource", itemId, [&](ResourceItem& item) { item.name = name; });
    };
    connect(remove, &QToolButton::clicked, this, [this, itemId] {
        // The last item takes its entry with it.
        editResources(context_, "Delete Resource",
                      [&] { context_.project().deleteResource(*type_, itemId); });
    });
    if (type_->sources) {
        row->source = new DropDown(row);
        row->source->setObjectName("source");
        row->source->onChoose = [this, itemId](int index) {
            // The sources are fetched again when a choice is made. The index is therefore matched
            // against the current list, in the same order refreshItem uses.
            auto sources = type_->sources();
            if (index < 0 || size_t(index) >= sources.size()) return;
            QString id = sources[size_t(index)].id;
            editItem("Choose Resource Source", itemId,
                     [&](ResourceItem& item) { item.sourceId = id; });
        };
        row->layout()->addWidget(row->source);
    } else if (type_->type) {
        row->value = new ValueEditorSlot([this, itemId](Value value) {
            // Typing into the value field makes one step.
            editItem(
                "Set Resource Value", itemId,
                [&](ResourceItem& item) { item.value = std::move(value); },
                "resource-value-" + QString::number(itemId));
        });
        row->layout()->addWidget(row->value);
    }
    return row;
}

void ResourceEntryCard::refreshItem(ResourceItemRow& row, const ResourceItem& item) {
    row.name->setText(item.name);
    if (row.source) {
        QStringList displays;
        std::optional<int> chosen;
        for (const ResourceSource& source : type_->sources()) {
            // chosen stays empty when the item's sourceId is not among the current sources.
            if (item.sourceId == source.id) chosen = int(displays.size());
            displays << source.display;
        }
        row.source->setOptions(displays, chosen);
    }
    if (row.value) row.value->showValue(type_->type, item.value);
}

void editResources(EditorContext& context, const QString& label,
                   const std::function<void()>& change, const QString& mergeKey) {
    // An empty mergeKey is passed on as it is.
    context.history().editData(label, change, mergeKey);
}

void ResourceEntryCard::editItem(const QString& label, int64_t itemId,
                                 const std::function<void(ResourceItem&)>& change,
                                 const QString& mergeKey) {
    Project& project = context_.project();
    editResources(
        context_, label,
        [&] {
            ResourceEntry* entry = project.resourceEntry(*type_);
            ResourceItem* item = entry ? findItem(*entry, itemId) : nullptr;
            // A missing entry or item means no change and no announcement.
            if (!item) return;
            change(*item);
            // The change is announced only after the item has been changed.
            project.resourceChanged(*type_);
        },
        mergeKey);
}

} // namespace lattiscope::editor
