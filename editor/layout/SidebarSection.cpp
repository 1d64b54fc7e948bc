#include "editor/layout/SidebarSection.h"

#include "editor/context/InterfaceState.h"
#include "editor/layout/ResizeDivider.h"

#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lattiscope::editor {

SidebarSection::SidebarSection(const QString& title, QWidget* content, InterfaceState& state,
                               QWidget* parent)
    : QWidget(parent), title_(title), state_(state), header_(new QToolButton(this)),
      resizer_(new ResizeDivider(Qt::Horizontal, this)), height_(int(state.sectionHeight(title))) {
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header_->setAutoRaise(true);
    header_->setStyleSheet("QToolButton { text-align: left; padding: 4px; font-weight: 500; }");

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    body_ = scroll;
    body_->setFixedHeight(height_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(body_);
    layout->addWidget(resizer_);

    connect(header_, &QToolButton::clicked, this, [this] {
        setOpen(!open_);
        if (onToggled) onToggled();
    });
    resizer_->onPress = [this] { heightAtPress_ = height_; };
    resizer_->onDrag = [this](int delta) {
        height_ = std::max(int(kMinSectionHeight), heightAtPress_ + delta);
        body_->setFixedHeight(height_);
        state_.setSectionHeight(title_, height_);
    };
    setOpen(false);
}

void SidebarSection::setOpen(bool open) {
    open_ = open;
    body_->setVisible(open);
    resizer_->setVisible(open);
    updateHeader();
}

void SidebarSection::updateHeader() {
    // The chevron turns a quarter when the section is open.
    header_->setArrowType(open_ ? Qt::DownArrow : Qt::RightArrow);
    header_->setText(title_);
}

} // namespace lattiscope::editor
