#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace lattiscope::editor {

class InterfaceState;
class ResizeDivider;

// A collapsible section: a full-width header button, then (when open) a body of fixed,
// persisted height that scrolls its content, then a bar that resizes it.
class SidebarSection : public QWidget {
public:
    SidebarSection(const QString& title, QWidget* content, InterfaceState& state,
                   QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    int bodyHeight() const { return height_; }
    // A short line at the header's right, read while the section is closed (rich text: the
    // caller escapes what it did not write).
    void setSummary(const QString& richText);
    QString summary() const;

    std::function<void()> onToggled;

private:
    void updateHeader();

    QString title_;
    InterfaceState& state_;
    QToolButton* header_;
    QLabel* summary_;
    QWidget* body_;
    ResizeDivider* resizer_;
    bool open_ = false;
    int height_;
    int heightAtPress_ = 0;
};

} // namespace lattiscope::editor
