/*
 * Lists the packages that have a registered panel factory, sorted by name, and shows the chosen
 * one's settings panel in a stacked area beside the list. Choosing a row, from the list's
 * currentRowChanged signal or from choose(), goes through panelFor. panelFor builds a package's
 * panel on its first display and caches it in panels_, keyed by the package pointer, so later
 * choices reuse the same widget. While a factory runs, a "Loading" page is shown; a factory that
 * throws or returns null leaves an error page cached in its place.
 */
#include "editor/settings/ConnectionsDialog.h"

#include "core/engine/Core.h"
#include "core/schemas/Package.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lattiscope::editor {

namespace {

// Builds a page with a title label and, only when detail is non-empty, a wrapped second label; the
// trailing stretch keeps both at the top of the area.
QWidget* message(const QString& title, const QString& detail = {}) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new QLabel(title));
    if (!detail.isEmpty()) {
        auto* text = new QLabel(detail);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    layout->addStretch(1);
    return box;
}

} // namespace

ConnectionsDialog::ConnectionsDialog(Core& core, const PanelRegistry& panels, QWidget* parent)
    : QDialog(parent), registry_(panels), list_(new QListWidget(this)),
      area_(new QStackedWidget(this)) {
    setObjectName("connections-dialog");
    setWindowTitle("Connections");
    setModal(true);
    setMinimumHeight(400);
    setStyleSheet("#connections-dialog { background: rgb(23, 23, 23); } QLabel { color: white; }"
                  "QListWidget { background: transparent; border: none; color: grey; }"
                  "QListWidget::item:selected { color: white; background: transparent;"
                  " border-right: 2px solid white; }");

    auto* title = new QLabel("Connections");
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.5);
    title->setFont(bold);
    auto* close = new QToolButton;
    close->setText("×");
    close->setAccessibleName("Close");
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::close);
    auto* top = new QHBoxLayout;
    top->addWidget(title, 1);
    top->addWidget(close);

    // Only packages with a factory enter packages_, so panelFor can dereference registry_.find for
    // any listed package without checking it for null.
    for (const auto& package : core.packages())
        if (registry_.find(package->name())) packages_.push_back(package.get());
    // QCollator orders names by the locale rather than by code unit; stable_sort keeps packages
    // with equal names in the order core gave them.
    QCollator collator;
    std::stable_sort(packages_.begin(), packages_.end(), [&](const Package* a, const Package* b) {
        return collator.compare(a->name(), b->name()) < 0;
    });
    // Rows are added after sorting, so list row i is always packages_[i], which choose relies on.
    for (const Package* package : packages_)
        list_->addItem(package->name());
    list_->setFixedWidth(160);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { choose(row); });

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumWidth(512);
    auto* inset = new QWidget;
    auto* insetLayout = new QVBoxLayout(inset);
    insetLayout->setContentsMargins(16, 16, 16, 16);
    insetLayout->addWidget(area_);
    scroll->setWidget(inset);
    area_->addWidget(new QWidget); // blank while no package is chosen

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    auto* body = new QHBoxLayout;
    body->addWidget(list_);
    body->addWidget(divider);
    body->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);

    // Selecting row 0 emits currentRowChanged, so the first package's panel is built during
    // construction; with no packages the blank page stays current.
    if (!packages_.empty()) list_->setCurrentRow(0);
}

QWidget* ConnectionsDialog::shownArea() const {
    return area_->currentWidget();
}

void ConnectionsDialog::choose(int row) {
    // Out-of-range rows are ignored, including the -1 the list reports when its current row is
    // cleared.
    if (row < 0 || size_t(row) >= packages_.size()) return;
    // Brings the list in line when choose is called directly; when the call came from the list's
    // own signal the rows already match, so no second signal is emitted.
    if (list_->currentRow() != row) list_->setCurrentRow(row);
    area_->setCurrentWidget(panelFor(*packages_[size_t(row)]));
}

QWidget* ConnectionsDialog::panelFor(Package& package) {
    auto it = panels_.find(&package);
    if (it != panels_.end()) return it->second;
    // Loading is made current before the factory runs, so it is what shownArea reports during the
    // call; afterwards it is removed and deleted, whether the factory returned or threw.
    QWidget* loading = message("Loading");
    area_->addWidget(loading);
    area_->setCurrentWidget(loading);
    QWidget* panel;
    try {
        // The factory gets no parent; adding the result to area_ below gives it one.
        panel = (*registry_.find(package.name()))(package, nullptr);
        if (!panel) throw std::runtime_error("the package made no panel");
    } catch (const std::exception& e) {
        // The dialog stays usable; another package can be chosen.
        panel = message("An error occurred:", QString::fromUtf8(e.what()));
    }
    area_->removeWidget(loading);
    delete loading;
    area_->addWidget(panel);
    // An error page is cached just like a panel, so choosing that package again shows the same
    // error without calling the factory again.
    panels_[&package] = panel;
    return panel;
}

} // namespace lattiscope::editor
