#pragma once

#include "core/graph/Resource.h"
#include "editor/panels/RowList.h"

#include <QFrame>
#include <functional>
#include <memory>

namespace lattiscope::editor {

class DropDown;
class EditorContext;
class InlineEditableLabel;
class ValueEditorSlot;

// One resource item: its name with a delete button, and its source or value.
class ResourceItemRow : public QWidget {
public:
    explicit ResourceItemRow(QWidget* parent);
    InlineEditableLabel* name;
    DropDown* source = nullptr;       // source-backed types
    ValueEditorSlot* value = nullptr; // value types
};

// Runs an edit of the project's resources as one undo step; nodes that read resources are
// part of it.
void editResources(EditorContext& context, const QString& label,
                   const std::function<void()>& change, const QString& mergeKey = {});

// The project's items of one resource type: the type and its package, the default item,
// then the items that pass the search. Every edit is followed by a save request.
class ResourceEntryCard : public QFrame {
public:
    ResourceEntryCard(EditorContext& context, std::shared_ptr<const ResourceType> type,
                      QWidget* parent = nullptr);

    void refresh(const ResourceEntry& entry, const std::vector<int64_t>& shownItems);

private:
    ResourceItemRow* createItemRow(int64_t itemId);
    void refreshItem(ResourceItemRow& row, const ResourceItem& item);
    // Changes the item if it still exists and announces the change, as one undo step.
    void editItem(const QString& label, int64_t itemId,
                  const std::function<void(ResourceItem&)>& change, const QString& mergeKey = {});

    EditorContext& context_;
    std::shared_ptr<const ResourceType> type_;
    DropDown* default_;
    RowList<int64_t, ResourceItemRow> items_;
};

} // namespace lattiscope::editor
