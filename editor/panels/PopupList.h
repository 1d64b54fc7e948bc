#pragma once

#include <QFrame>
#include <functional>
#include <vector>

class QListWidget;
class QListWidgetItem;

namespace lattiscope::editor {

// One line of a pop-up list: a group title, a sub-group title (such as a package name),
// a choice that runs its action, or a note saying why there is nothing to choose.
struct PopupEntry {
    enum class Kind { Group, SubGroup, Choice, Note };
    Kind kind;
    QString label;
    std::function<void()> choose;

    static PopupEntry group(QString label) { return {Kind::Group, std::move(label), {}}; }
    static PopupEntry subGroup(QString label) { return {Kind::SubGroup, std::move(label), {}}; }
    static PopupEntry choice(QString label, std::function<void()> choose) {
        return {Kind::Choice, std::move(label), std::move(choose)};
    }
    static PopupEntry note(QString label) { return {Kind::Note, std::move(label), {}}; }
};

// A scrolling list in a pop-up window under an anchor. Choosing an entry closes the
// pop-up and then runs the entry's action; closing it otherwise does nothing. It deletes
// itself once closed.
class PopupList : public QFrame {
public:
    PopupList(std::vector<PopupEntry> entries, int width, int maxHeight, QWidget* anchor);

    // Opens under the anchor, its left edge or (right-aligned) its right edge in line.
    void open(bool rightAligned = false);
    QListWidget* list() const { return list_; }

    std::function<void()> onClosed;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void choose(QListWidgetItem* item);

    std::vector<PopupEntry> entries_;
    QWidget* anchor_;
    QListWidget* list_;
    int maxHeight_;
    bool chosen_ = false;
};

} // namespace lattiscope::editor
