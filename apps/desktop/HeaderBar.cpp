/*
 * Builds the dark bar above the editor. It has three equal columns: the action buttons on the
 * left, the project name in the middle, and a holder on the right for the account area. Clicks are
 * passed on through the public on… callbacks, each skipped while unset. The show… and set… methods
 * change how the bar looks without calling those callbacks back.
 */
#include "apps/desktop/HeaderBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace lattiscope {

HeaderBar::HeaderBar(QWidget* parent)
    : QWidget(parent), name_(new QLabel(this)), right_(new QWidget(this)) {
    setObjectName("header-bar");
    setFixedHeight(48);
    setAttribute(Qt::WA_StyledBackground);
    // #171717 is rgb(23, 23, 23), the colour showRehearsal goes back to.
    setStyleSheet("#header-bar { background: #171717; } QLabel { color: white; }");

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* actions = new QWidget(this);
    auto* actionsLayout = new QHBoxLayout(actions);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    // Icon-only buttons whose tooltip carries the name.
    auto* connections = addButton("Connections", QStyle::SP_DriveNetIcon);
    auto* save = addButton("Save Project", QStyle::SP_DialogSaveButton);
    save->setToolTip("Save Project (Ctrl+S)\nSave As: Shift+click (Ctrl+Shift+S)");
    auto* load = addButton("Load Project", QStyle::SP_DialogOpenButton);
    load->setToolTip("Load Project (Ctrl+O)");
    health_ = addButton("Health", QStyle::SP_MessageBoxInformation);
    // Health and Rehearse also show their names beside the icon.
    health_->setText("Health");
    health_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    health_->setStyleSheet("color: white;");
    // The bar starts green, and its tooltip reads "Health: All well".
    setHealth(HealthLog::Level::Good, {});
    rehearse_ = addButton("Rehearse", QStyle::SP_MediaPlay);
    rehearse_->setText("Rehearse");
    rehearse_->setCheckable(true);
    rehearse_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    rehearse_->setStyleSheet("color: white;");
    rehearse_->setToolTip("Rehearse: runs reach nothing outside the program (no scene switch, "
                          "no chat, no key press); nodes that would act say what they would "
                          "have done, and variables and stored data change only a copy");
    examples_ = addMenuButton("Examples", "Open an example project: a copy, which Save "
                                          "writes where you choose");
    scenarios_ = addMenuButton(
        "Scenarios", "Scenarios: record the events the graphs hear, play them in a rehearsal, "
                     "and keep what they did to check later edits against");
    for (auto* button : {connections, save, load, examples_, health_, rehearse_, scenarios_})
        actionsLayout->addWidget(button);

    name_->setObjectName("project-name");
    name_->setAlignment(Qt::AlignCenter);
    // Equal side columns keep the name centred in the window.
    auto* rightLayout = new QHBoxLayout(right_);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addStretch(1);
    // Each column has a stretch of 1, so they share the width equally.
    layout->addWidget(actions, 1, Qt::AlignLeft);
    layout->addWidget(name_, 1);
    layout->addWidget(right_, 1);

    connect(connections, &QToolButton::clicked, this, [this] {
        if (onConnections) onConnections();
    });
    connect(save, &QToolButton::clicked, this, [this] {
        // Shift is read when the click arrives, so a Shift+click makes it a save-as.
        if (onSave) onSave(QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    connect(load, &QToolButton::clicked, this, [this] {
        if (onLoad) onLoad();
    });
    connect(health_, &QToolButton::clicked, this, [this] {
        if (onHealth) onHealth();
    });
    // toggled rather than clicked, so that showRehearsal, which blocks the button's signals, does
    // not call back into onRehearse.
    connect(rehearse_, &QToolButton::toggled, this, [this](bool on) {
        if (onRehearse) onRehearse(on);
    });
}

void HeaderBar::showRehearsal(bool on) {
    const QColor colour = on ? kRehearsalColour : QColor(23, 23, 23);
    // The whole sheet is replaced, so the label rule is repeated to keep the name white.
    setStyleSheet(
        QString("#header-bar { background: %1; } QLabel { color: white; }").arg(colour.name()));
    // Without the blocker, setting the button here would fire toggled and onRehearse again.
    const QSignalBlocker quiet(rehearse_);
    rehearse_->setChecked(on);
    rehearse_->setText(on ? "Rehearsing" : "Rehearse");
}

void HeaderBar::setScenarioMenu(QMenu* menu) {
    scenarios_->setMenu(menu);
}

void HeaderBar::setExampleMenu(QMenu* menu) {
    examples_->setMenu(menu);
}

void HeaderBar::showRecording(bool on) {
    scenarios_->setText(on ? "Recording" : "Scenarios");
    // Red and bold while recording, back to plain white after.
    scenarios_->setStyleSheet(on ? "color: #f87171; font-weight: bold;" : "color: white;");
}

QColor HeaderBar::healthColour(HealthLog::Level level) {
    switch (level) {
    case HealthLog::Level::Good:
        return {46, 158, 79};
    case HealthLog::Level::Warning:
        return {232, 160, 0};
    case HealthLog::Level::Trouble:
        return {224, 36, 36};
    }
    // A level outside the three gives an invalid colour.
    return {};
}

void HeaderBar::setHealth(HealthLog::Level level, const QString& summary) {
    // A dot of one plain colour, so it reads at a glance beside the stream.
    QPixmap dot(16, 16);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(healthColour(level));
    // A 14px circle inset by 1px in the 16px pixmap, so its antialiased edge is not cut off.
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    // Painting ends before the pixmap becomes an icon.
    painter.end();
    health_->setIcon(QIcon(dot));
    health_->setToolTip("Health: " + (summary.isEmpty() ? QString("All well") : summary));
}

QToolButton* HeaderBar::addButton(const QString& title, QStyle::StandardPixmap icon) {
    auto* button = new QToolButton(this);
    // The title doubles as the object name, so a button can be found by it, such as "Save
    // Project".
    button->setObjectName(title);
    button->setIcon(style()->standardIcon(icon));
    button->setToolTip(title);
    button->setAutoRaise(true);
    return button;
}

QToolButton* HeaderBar::addMenuButton(const QString& title, const QString& toolTip) {
    auto* button = new QToolButton(this);
    button->setObjectName(title);
    button->setText(title);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click opens the menu at once; until a menu is set the button opens nothing.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet("color: white;");
    return button;
}

void HeaderBar::setAccountArea(QWidget* area) {
    // After the stretch at the front of the right column, so the area sits at the bar's right end.
    right_->layout()->addWidget(area);
}

void HeaderBar::setProjectName(const QString& name) {
    name_->setText(name);
}

} // namespace lattiscope
