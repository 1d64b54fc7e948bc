/*
 * A styled label, hidden until showText sizes it to the message, centres it 24 pixels above its
 * parent's bottom edge, and hides it again after two seconds.
 */
#include "editor/layout/Notification.h"

#include <QTimer>

namespace lattiscope::editor {

namespace {
constexpr int kShownMs = 2000;
constexpr int kBottomMargin = 24;
} // namespace

Notification::Notification(QWidget* parent) : QLabel(parent) {
    setObjectName("notification");
    setStyleSheet("#notification { background: rgb(23, 23, 23); color: white;"
                  " border: 1px solid rgba(255, 255, 255, 40);"
                  " border-radius: 6px; padding: 8px 12px; }");
    hide();
}

void Notification::showText(const QString& message) {
    setText(message);
    adjustSize();
    QWidget* area = parentWidget();
    move((area->width() - width()) / 2, area->height() - height() - kBottomMargin);
    show();
    raise();
    // A later note keeps its own time.
    QTimer::singleShot(kShownMs, this, [this, message] {
        // The label is hidden only if it still shows this message, so a different note shown in
        // the meantime stays up.
        if (text() == message) hide();
    });
}

} // namespace lattiscope::editor
