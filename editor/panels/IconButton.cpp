/*
 * Draws small line icons on a 16-unit grid into double-resolution pixmaps, and provides
 * IconButton, a flat tool button that records the modifiers of the release that clicked it.
 * HoverReveal is an event filter that fades a group of buttons in and out through opacity effects:
 * fully shown while the pointer is over their hover area or one of them has the focus, and
 * transparent otherwise. revealOnHoverOrFocus attaches one such filter to a group of buttons, and
 * it lives as a child of the first of them.
 */
#include "editor/panels/IconButton.h"

#include <QGraphicsOpacityEffect>
#include <QInputEvent>
#include <QPainter>
#include <QPainterPath>
#include <vector>

namespace lattiscope::editor {

namespace {

constexpr int kIconSize = 16;

// Coordinates are on the 16 by 16 grid of kIconSize; the pen, cap and join are set by iconFor.
void drawIcon(QPainter& p, PanelIcon icon) {
    switch (icon) {
    case PanelIcon::Plus:
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case PanelIcon::Trash:
        p.drawLine(QPointF(2.5, 4.5), QPointF(13.5, 4.5));
        p.drawRect(QRectF(6, 2, 4, 2.5));
        p.drawRect(QRectF(4, 4.5, 8, 9.5));
        p.drawLine(QPointF(6.5, 7), QPointF(6.5, 11.5));
        p.drawLine(QPointF(9.5, 7), QPointF(9.5, 11.5));
        break;
    case PanelIcon::Copy:
        p.drawRoundedRect(QRectF(5.5, 5.5, 8, 8), 1.5, 1.5);
        p.drawPolyline(QPolygonF({{3.5, 10.5}, {2.5, 10.5}, {2.5, 2.5}, {10.5, 2.5}, {10.5, 3.5}}));
        break;
    case PanelIcon::Import:
        p.drawRoundedRect(QRectF(3, 3.5, 10, 10.5), 1.5, 1.5);
        p.drawRect(QRectF(6, 2, 4, 3));
        p.drawLine(QPointF(8, 7), QPointF(8, 12));
        p.drawPolyline(QPolygonF({{6, 10}, {8, 12}, {10, 10}}));
        break;
    case PanelIcon::Pencil:
        p.drawPolygon(QPolygonF({{3, 13}, {4, 10}, {11, 3}, {13, 5}, {6, 12}}));
        break;
    case PanelIcon::Reset: {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(3, 3, 10, 10), 60);
        arc.arcTo(QRectF(3, 3, 10, 10), 60, 300);
        p.drawPath(arc);
        p.drawPolyline(QPolygonF({{10.5, 1.5}, {10.5, 4.5}, {13.5, 4.5}}));
        break;
    }
    }
}

QIcon iconFor(PanelIcon icon, const QColor& colour) {
    // A 32 by 32 pixmap with a pixel ratio of 2 has a logical size of 16 by 16, so icons stay
    // sharp on high-density screens.
    QPixmap pixmap(kIconSize * 2, kIconSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawIcon(p, icon);
    return QIcon(pixmap);
}

// Keeps a set of buttons transparent unless the pointer is over their area or one of
// them has the focus.
class HoverReveal : public QObject {
public:
    HoverReveal(QWidget* hoverArea, std::vector<QWidget*> buttons)
        : QObject(buttons.front()), hoverArea_(hoverArea), buttons_(std::move(buttons)) {
        if (hoverArea_) hoverArea_->installEventFilter(this);
        for (QWidget* button : buttons_) {
            button->installEventFilter(this);
            // Opacity, unlike hiding, keeps each button in the layout and able to take focus from
            // the keyboard.
            button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
        }
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Enter:
            // Enter and Leave on the buttons themselves only reapply; hovered_ tracks the hover
            // area alone.
            if (watched == hoverArea_) hovered_ = true;
            apply();
            break;
        case QEvent::Leave:
            if (watched == hoverArea_) hovered_ = false;
            apply();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            apply();
            break;
        default:
            break;
        }
        // Returning false lets every event go on to its widget unchanged.
        return false;
    }

private:
    void apply() {
        // A button with the focus keeps the whole group shown, so moving through it with Tab does
        // not hide the buttons.
        bool shown = hovered_ || std::any_of(buttons_.begin(), buttons_.end(),
                                             [](QWidget* b) { return b->hasFocus(); });
        for (QWidget* button : buttons_)
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect()))
                effect->setOpacity(shown ? 1 : 0);
    }

    QWidget* hoverArea_;
    std::vector<QWidget*> buttons_;
    bool hovered_ = false;
};

} // namespace

IconButton::IconButton(PanelIcon icon, const QString& toolTip, QWidget* parent)
    : QToolButton(parent) {
    // The icon is drawn once, in a fixed light grey.
    setIcon(iconFor(icon, QColor(212, 212, 212)));
    setIconSize(QSize(kIconSize, kIconSize));
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setAutoRaise(true);
    // With tab focus only, a mouse click does not give the button focus.
    setFocusPolicy(Qt::TabFocus);
}

// The modifiers are taken from mouse and key releases, which trigger the click, so shiftClicked
// reflects the click being handled.
bool IconButton::event(QEvent* event) {
    // The click is sent while the release is handled, so the release's modifiers count.
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)
        modifiers_ = static_cast<QInputEvent*>(event)->modifiers();
    return QToolButton::event(event);
}

void revealOnHoverOrFocus(QWidget* hoverArea, const std::vector<QWidget*>& buttons) {
    // An empty list attaches nothing.
    if (!buttons.empty()) new HoverReveal(hoverArea, buttons);
}

} // namespace lattiscope::editor
