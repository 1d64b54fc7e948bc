#pragma once

#include <QLineEdit>

namespace lattiscope::editor {

// A one-line field that keeps every key press to itself: nothing typed in it reaches the
// editor's shortcuts or the widgets around it.
class TextField : public QLineEdit {
public:
    explicit TextField(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The search field over a panel's list.
class SearchField : public TextField {
public:
    explicit SearchField(QWidget* parent = nullptr);
};

} // namespace lattiscope::editor
