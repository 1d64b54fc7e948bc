/*
 * A drop-down showing the chosen label and a chevron; a left click, Enter, Return or Space opens a
 * PopupList of the labels, as wide as this widget and no taller than kMaxListHeight. Choosing an
 * entry passes its index to onChoose; the shown label changes only when the owner calls setOptions
 * again.
 */
#include "editor/panels/DropDown.h"

#include "editor/panels/PopupList.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

namespace lattiscope::editor {

namespace {
constexpr int kMaxListHeight = 192;
}

DropDown::DropDown(QWidget* parent) : QFrame(parent), label_(new QLabel(this)) {
    setObjectName("dropdown");
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);
    setCursor(Qt::PointingHandCursor);
    auto* chevron = new QLabel(QString(QChar(0x25BE)), this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(label_, 1);
    layout->addWidget(chevron);
    // Starts with no options, so it shows the faded "No value".
    setOptions({}, std::nullopt);
}

void DropDown::setOptions(const QStringList& labels, std::optional<int> chosen) {
    labels_ = labels;
    // Any index outside the labels counts as no choice: with three labels, a chosen value of 3, -1
    // or nullopt all show "No value".
    bool shown = chosen && *chosen >= 0 && *chosen < labels.size();
    label_->setText(shown ? labels[*chosen] : "No value");
    label_->setStyleSheet(shown ? "" : "color: grey; font-style: italic;");
}

QString DropDown::shownText() const {
    return label_->text();
}

void DropDown::open() {
    std::vector<PopupEntry> entries;
    for (int i = 0; i < labels_.size(); ++i)
        entries.push_back(PopupEntry::choice(labels_[i], [this, i] {
            if (onChoose) onChoose(i);
        }));
    (new PopupList(std::move(entries), width(), kMaxListHeight, this))->open();
}

void DropDown::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) open();
}

void DropDown::keyPressEvent(QKeyEvent* event) {
    // Other keys go to QFrame, so Tab and the usual navigation keep working.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space)
        open();
    else
        QFrame::keyPressEvent(event);
}

} // namespace lattiscope::editor
