#pragma once

#include "EventLoop.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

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

// The panel's button with the text, or nullptr.
inline QPushButton* findButton(const QWidget& panel, const QString& text) {
    for (auto* button : panel.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// Answers the next "Remove …?" a panel asks as the user would, agreeing or not; what it
// asked is in the returned text once it was asked.
inline std::shared_ptr<QString> answerRemoval(bool agree) {
    auto asked = std::make_shared<QString>();
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, asked, agree] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* question = dynamic_cast<QMessageBox*>(window);
            if (!question || !question->isVisible() || question->objectName() != "confirm-removal")
                continue;
            *asked = question->text();
            for (QAbstractButton* button : question->buttons())
                if ((button->text() == "Remove") == agree) {
                    button->click();
                    break;
                }
            poll->deleteLater();
            poll->stop();
            return;
        }
    });
    poll->start();
    return asked;
}

} // namespace lattiscope::testing
