/*
 * Builds an item's context menu: plain entries are actions whose triggered signal runs a callback,
 * and destructive entries are widget actions showing a red label that runs its own callback on
 * mouse release. The menu deletes itself when closed.
 */
#include "editor/canvas/ItemMenu.h"

#include <QEvent>
#include <QLabel>
#include <QWidgetAction>

namespace lattiscope::editor {

namespace {

// A label that runs its action when released on, then closes the menu.
class EntryLabel : public QLabel {
public:
    EntryLabel(const QString& text, std::function<void()> action, QMenu* menu)
        : QLabel(text), action_(std::move(action)), menu_(menu) {
        // Without hover events the label's :hover style rule would not apply.
        setAttribute(Qt::WA_Hover);
        setStyleSheet("QLabel { color: #EF4444; padding: 4px 24px 4px 24px; }"
                      "QLabel:hover { background: rgba(255, 255, 255, 30); }");
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease) {
            // Closes the menu before the action runs, and returns true so QLabel does not also
            // handle the release.
            menu_->close();
            action_();
            return true;
        }
        return QLabel::event(e);
    }

private:
    std::function<void()> action_;
    QMenu* menu_;
};

} // namespace

ItemMenu::ItemMenu(QWidget* parent) : QMenu(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
}

void ItemMenu::addEntry(const QString& text, std::function<void()> action) {
    connect(addAction(text), &QAction::triggered, this, std::move(action));
}

void ItemMenu::addDestructiveEntry(const QString& text, std::function<void()> action) {
    auto* entry = new QWidgetAction(this);
    entry->setText(text);
    entry->setDefaultWidget(new EntryLabel(text, std::move(action), this));
    addAction(entry);
}

} // namespace lattiscope::editor
