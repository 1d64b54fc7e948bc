#pragma once

#include <QMenu>
#include <functional>

namespace lattiscope::editor {

// An item's context menu. Destructive entries are shown in red.
class ItemMenu : public QMenu {
public:
    explicit ItemMenu(QWidget* parent = nullptr);
    void addEntry(const QString& text, std::function<void()> action);
    void addDestructiveEntry(const QString& text, std::function<void()> action);
};

} // namespace lattiscope::editor
