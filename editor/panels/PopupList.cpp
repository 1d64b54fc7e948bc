/*
 * Builds a pop-up list from PopupEntry lines. Each item stores its entry's index under
 * Qt::UserRole, and choose uses it to find the entry again. Group titles, sub-group titles and
 * notes get NoItemFlags, so they cannot be selected, and are styled by kind. open sizes the window
 * to its rows, up to maxHeight, and places it under the anchor. A click or an activation closes
 * the pop-up and then runs the entry's action, and hideEvent makes the single call to onClosed.
 */
#include "editor/panels/PopupList.h"

#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace lattiscope::editor {

PopupList::PopupList(std::vector<PopupEntry> entries, int width, int maxHeight, QWidget* anchor)
    : QFrame(anchor, Qt::Popup), entries_(std::move(entries)), anchor_(anchor),
      list_(new QListWidget(this)), maxHeight_(maxHeight) {
    setObjectName("popup");
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(width);
    list_->setObjectName("popup-list");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet("QListWidget::item:selected, QListWidget::item:hover:enabled"
                         " { background: rgb(37, 99, 235); color: white; }");
    // Choices sit under their group titles when there are any.
    bool grouped = std::any_of(entries_.begin(), entries_.end(), [](const PopupEntry& e) {
        return e.kind == PopupEntry::Kind::Group || e.kind == PopupEntry::Kind::SubGroup;
    });
    for (size_t i = 0; i < entries_.size(); ++i) {
        const PopupEntry& entry = entries_[i];
        auto* item = new QListWidgetItem(entry.label, list_);
        // Storing the index lets choose skip entries that have no action.
        item->setData(Qt::UserRole, qulonglong(i));
        QFont font = item->font();
        switch (entry.kind) {
        case PopupEntry::Kind::Group:
            font.setBold(true);
            item->setFlags(Qt::NoItemFlags);
            break;
        case PopupEntry::Kind::SubGroup:
            // Sub-group titles use 85% of the font size: 10 pt becomes 8.5 pt.
            font.setPointSizeF(font.pointSizeF() * 0.85);
            item->setText("  " + entry.label);
            item->setFlags(Qt::NoItemFlags);
            break;
        case PopupEntry::Kind::Choice:
            // Four spaces place choices deeper than the two-space sub-group titles.
            if (grouped) item->setText("    " + entry.label);
            break;
        case PopupEntry::Kind::Note:
            font.setItalic(true);
            item->setForeground(QColor(163, 163, 163));
            item->setFlags(Qt::NoItemFlags);
            break;
        }
        item->setFont(font);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(list_);
    connect(list_, &QListWidget::itemClicked, this, &PopupList::choose);
    connect(list_, &QListWidget::itemActivated, this, &PopupList::choose);
}

void PopupList::open(bool rightAligned) {
    int rows = 0;
    for (int i = 0; i < list_->count(); ++i)
        rows += list_->sizeHintForRow(i);
    // Example: 12 rows of 20 px with a 1 px frame give 240 + 2 + 4 = 246 px, unless maxHeight is
    // lower, in which case the list scrolls.
    setFixedHeight(std::min(maxHeight_, rows + 2 * frameWidth() + 4));
    // bottomRight is the anchor's last pixel, so moving left by width - 1 lines up the two right
    // edges.
    QPoint corner = rightAligned ? anchor_->rect().bottomRight() - QPoint(width() - 1, 0)
                                 : anchor_->rect().bottomLeft();
    move(anchor_->mapToGlobal(corner));
    show();
    list_->setFocus(Qt::PopupFocusReason);
}

void PopupList::choose(QListWidgetItem* item) {
    size_t index = item->data(Qt::UserRole).toULongLong();
    // chosen_ keeps the action from running twice when one gesture sends both itemClicked and
    // itemActivated.
    if (chosen_ || index >= entries_.size() || !entries_[index].choose) return;
    chosen_ = true;
    // The action is copied so that it no longer depends on the pop-up once close has run.
    auto action = entries_[index].choose;
    close();
    action();
}

void PopupList::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // onClosed is cleared before the call, so a later hide does not call it again.
    if (onClosed) std::exchange(onClosed, nullptr)();
}

} // namespace lattiscope::editor
