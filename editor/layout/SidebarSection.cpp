/*
 * Builds one collapsible section: a header button that toggles it, a scrolling body held at a
 * fixed height, and a divider below the body that resizes it. The body's height is read from the
 * interface state under the section's title and written back on every drag, so it persists between
 * sessions of use. A header click flips the open flag through setOpen and then calls onToggled, so
 * the owner can record which sections are open. setOpen shows or hides the body and divider
 * together and redraws the header's arrow.
 */
#include "editor/layout/SidebarSection.h"

#include "editor/context/InterfaceState.h"
#include "editor/layout/ResizeDivider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lattiscope::editor {

SidebarSection::SidebarSection(const QString& title, QWidget* content, InterfaceState& state,
                               QWidget* parent)
    : QWidget(parent), title_(title), state_(state), header_(new QToolButton(this)),
      summary_(new QLabel(header_)), resizer_(new ResizeDivider(Qt::Horizontal, this)),
      height_(int(state.sectionHeight(title))) {
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header_->setAutoRaise(true);
    header_->setStyleSheet("QToolButton { text-align: left; padding: 4px; font-weight: 500; }");
    // The summary sits on the header's right; a press on it is the header's.
    summary_->setAttribute(Qt::WA_TransparentForMouseEvents);
    summary_->setTextFormat(Qt::RichText);
    summary_->setStyleSheet("color: rgb(163, 163, 163); font-weight: normal;");
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 8, 0);
    headerLayout->addStretch(1);
    headerLayout->addWidget(summary_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    body_ = scroll;
    // A fixed height makes the content scroll inside the body instead of stretching the section.
    body_->setFixedHeight(height_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(body_);
    layout->addWidget(resizer_);

    // The state changes before onToggled runs, so the callback already sees the new isOpen().
    connect(header_, &QToolButton::clicked, this, [this] {
        setOpen(!open_);
        if (onToggled) onToggled();
    });
    // Drags are measured from the height at the press, not added step by step: pressed at 200, a
    // drag to +30 gives 230, and a later drag to +50 gives 250, not 280.
    resizer_->onPress = [this] { heightAtPress_ = height_; };
    resizer_->onDrag = [this](int delta) {
        // The height never goes below kMinSectionHeight, however far the divider is dragged
        // upward.
        height_ = std::max(int(kMinSectionHeight), heightAtPress_ + delta);
        body_->setFixedHeight(height_);
        state_.setSectionHeight(title_, height_);
    };
    // Sections start closed; this call does not go through onToggled, so nothing is recorded as a
    // user toggle.
    setOpen(false);
}

void SidebarSection::setOpen(bool open) {
    open_ = open;
    body_->setVisible(open);
    resizer_->setVisible(open);
    updateHeader();
}

void SidebarSection::setSummary(const QString& richText) {
    summary_->setText(richText);
}

QString SidebarSection::summary() const {
    return summary_->text();
}

void SidebarSection::updateHeader() {
    // The chevron turns a quarter when the section is open.
    header_->setArrowType(open_ ? Qt::DownArrow : Qt::RightArrow);
    // The text is set again on each update; the summary is a separate label laid over the header,
    // so it is left as it is.
    header_->setText(title_);
}

} // namespace lattiscope::editor
