#pragma once

#include "core/engine/Subscription.h"
#include "editor/panels/ResourceEntryCard.h"
#include "editor/panels/RowList.h"

#include <QWidget>
#include <functional>

namespace lattiscope::editor {

class EditorContext;
class SearchField;

// The "Resources" section: one card per resource type the project has items for. The
// search filters items by name, hiding entries left without any; the plus button lists
// the packages' resource types to create an item of.
class ResourcesPanel : public QWidget {
public:
    ResourcesPanel(EditorContext& context, QWidget* parent = nullptr);

    void refresh();

private:
    void openCreateMenu(QWidget* anchor);

    EditorContext& context_;
    SearchField* search_;
    RowList<const ResourceType*, ResourceEntryCard> entries_;
    Subscription settled_;
};

} // namespace lattiscope::editor
