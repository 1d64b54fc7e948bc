#pragma once

#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QStackedWidget;

namespace lattiscope::editor {

class TextField;
class IconButton;

// A row's name that can be renamed in place, followed by the row's action buttons.
// A double-click on the text (or the keyboard-only pencil button) starts editing; Enter
// or leaving the field commits, Escape cancels. The committed text goes to onRename as
// typed, even when empty.
class InlineEditableLabel : public QWidget {
public:
    explicit InlineEditableLabel(QWidget* parent = nullptr);

    // Shown while not editing; an edit in progress keeps its pending text.
    void setText(const QString& text);
    QString text() const;
    void addAction(QWidget* button);

    ~InlineEditableLabel() override;

    void startEditing();
    bool isEditing() const { return editing_; }
    TextField* field() const { return field_; }

    std::function<void(const QString&)> onRename;
    // When set, a click on the text acts as a button.
    std::function<void()> onClick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(bool commit);

    QStackedWidget* stack_;
    QLabel* label_;
    TextField* field_;
    IconButton* pencil_;
    QHBoxLayout* layout_;
    bool editing_ = false;
};

} // namespace lattiscope::editor
