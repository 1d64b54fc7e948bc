#pragma once

#include "core/engine/Subscription.h"
#include "editor/panels/CustomTypeCard.h"
#include "editor/panels/RowList.h"

#include <QWidget>
#include <functional>

class QTabBar;

namespace lattiscope::editor {

class EditorContext;
class SearchField;

// The "Custom Types" section: the project's custom events and custom structs on two
// tabs, filtered by the search; the plus button creates one of the shown tab's kind.
class CustomTypesPanel : public QWidget {
public:
    CustomTypesPanel(EditorContext& context, QWidget* parent = nullptr);

    void refresh();

private:
    bool showingEvents() const;
    void create();
    CustomTypeCard* createEventCard(int64_t eventId);
    CustomTypeCard* createStructCard(int64_t structId);

    EditorContext& context_;
    QTabBar* tabs_;
    SearchField* search_;
    QWidget* eventsPage_;
    QWidget* structsPage_;
    RowList<int64_t, CustomTypeCard> events_;
    RowList<int64_t, CustomTypeCard> structs_;
    Subscription settled_;
};

} // namespace lattiscope::editor
