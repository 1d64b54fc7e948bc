#pragma once

#include "EventLoop.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace lattiscope::testing {

// What a settings panel shows: its visible labels' texts, then its visible buttons as
// "[Text]", or "[Text (off)]" while disabled.
inline QStringList panelTexts(const QWidget& panel) {
    QStringList texts;
    for (auto* label : panel.findChildren<QLabel*>())
        if (label->isVisibleTo(&panel)) texts << label->text();
    for (auto* button : panel.findChildren<QPushButton*>())
        if (button->isVisibleTo(&panel))
            texts << "[" + button->text() + (button->isEnabled() ? "]" : " (off)]");
    return texts;
}

// Waits until the panel shows every one of the texts.
inline bool panelShows(const QWidget& panel, const QStringList& wanted) {
    return waitFor([&] {
        QStringList now = panelTexts(panel);
        for (const QString& text : wanted)
            if (!now.contains(text)) return false;
        return true;
    });
}

} // namespace lattiscope::testing
