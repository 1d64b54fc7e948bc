/*
 * Gives the whole application one dark look: the Fusion style, a dark palette covering the roles
 * widgets read, and an application style sheet for tooltips, scroll bars and menus. darkPalette
 * builds its colours from a handful of shared shades, so the same values recur across roles.
 * applyApplicationStyle installs the style, then the palette, then the sheet.
 */
#include "editor/layout/ApplicationStyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace lattiscope::editor {

namespace {

QPalette darkPalette() {
    const QColor window(38, 38, 38), base(23, 23, 23), alternate(46, 46, 46), button(64, 64, 64),
        text(245, 245, 245), muted(150, 150, 150), accent(37, 99, 235);
    // Roles not set here keep QPalette's defaults.
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(248, 113, 113));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(96, 165, 250));
    p.setColor(QPalette::Light, QColor(90, 90, 90));
    p.setColor(QPalette::Midlight, QColor(74, 74, 74));
    p.setColor(QPalette::Mid, QColor(48, 48, 48));
    p.setColor(QPalette::Dark, QColor(18, 18, 18));
    p.setColor(QPalette::Shadow, Qt::black);
    // Disabled text in all three text roles uses the muted shade so it stands apart from enabled
    // text. A disabled button's face takes the window colour.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, muted);
    p.setColor(QPalette::Disabled, QPalette::Button, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(64, 64, 64));
    return p;
}

// Widgets the Fusion style would draw light under a style sheet, and menus whose own entries
// (the avatar menu's widget rows) must line up with the plain ones: every text starts 12
// pixels in.
constexpr const char* kStyleSheet =
    "QToolTip { color: rgb(245, 245, 245); background: rgb(23, 23, 23);"
    " border: 1px solid rgb(82, 82, 82); }"
    "QScrollBar { background: rgb(30, 30, 30); border: none; margin: 0px; }"
    "QScrollBar:vertical { width: 10px; }"
    "QScrollBar:horizontal { height: 10px; }"
    "QScrollBar::handle { background: rgb(82, 82, 82); border-radius: 3px; margin: 2px; }"
    "QScrollBar::handle:hover { background: rgb(115, 115, 115); }"
    "QScrollBar::handle:vertical { min-height: 24px; }"
    "QScrollBar::handle:horizontal { min-width: 24px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none;"
    " background: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
    "QMenu { background: rgb(23, 23, 23); border: 1px solid rgb(64, 64, 64); padding: 4px 0px; }"
    "QMenu::item, QMenu QLabel, QMenu QToolButton { padding: 4px 12px; border: none;"
    " background: transparent; color: rgb(245, 245, 245); }"
    "QMenu::item:selected, QMenu QToolButton:hover { background: rgb(37, 99, 235); }"
    "QMenu::item:disabled { color: rgb(150, 150, 150); }"
    "QMenu::separator { height: 1px; background: rgb(64, 64, 64); margin: 4px 0px; }";

} // namespace

void applyApplicationStyle(QApplication& app) {
    // QStyleFactory::create returns null when Fusion is unavailable. The current style is then
    // kept, while the palette and sheet are still applied.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());
    // The sheet is set on the application, so it reaches every window it creates, pop-ups and
    // dialogs included.
    app.setStyleSheet(kStyleSheet);
}

} // namespace lattiscope::editor
