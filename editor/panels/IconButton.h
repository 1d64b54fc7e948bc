#pragma once

#include <QToolButton>

namespace lattiscope::editor {

enum class PanelIcon { Plus, Trash, Copy, Import, Pencil, Reset };

// A small flat button with a drawn icon. It remembers the modifiers of the press that
// clicked it, for actions that Shift changes.
class IconButton : public QToolButton {
public:
    IconButton(PanelIcon icon, const QString& toolTip, QWidget* parent = nullptr);
    bool shiftClicked() const { return modifiers_.testFlag(Qt::ShiftModifier); }

protected:
    bool event(QEvent* event) override;

private:
    Qt::KeyboardModifiers modifiers_;
};

// Shows `buttons` only while the pointer is over `hoverArea` (when given) or one of them
// has the focus. Hidden buttons keep their place and stay reachable from the keyboard.
void revealOnHoverOrFocus(QWidget* hoverArea, const std::vector<QWidget*>& buttons);

} // namespace lattiscope::editor
