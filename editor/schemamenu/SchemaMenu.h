#pragma once

#include "editor/schemamenu/SchemaMenuModel.h"

#include <QElapsedTimer>
#include <QFrame>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace lattiscope::editor {

class PopUpEffect;

// The pop-up list nodes are added from: a search field over package groups and schemas.
// Keys it handles never reach the editor; others typed with Ctrl/Cmd go on to it.
class SchemaMenu : public QFrame {
public:
    SchemaMenu(SchemaMenuModel model, QWidget* parent = nullptr);

    SchemaMenuModel& model() { return model_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    // The highlighted node's description, under the list.
    QLabel* descriptionLabel() const { return description_; }

    // Called with the item the user chose (a click or Enter); Escape calls onClose.
    std::function<void(const SchemaMenuItem&)> onChoose;
    std::function<void()> onClose;

    // Handles a key as the menu does wherever the focus is; returns whether it did.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    // While it appears (zooming and fading in); it takes keys and clicks meanwhile.
    bool isEntering() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refill();
    void showActive(bool centre);
    void choose(size_t index);

    SchemaMenuModel model_;
    QLineEdit* search_;
    QListWidget* list_;
    QLabel* description_;
    PopUpEffect* effect_;
    QElapsedTimer sinceKeyboardMove_;
};

} // namespace lattiscope::editor
