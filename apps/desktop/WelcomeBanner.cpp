/*
 * Shows a closable welcome line above one button per example, laid out row by row in kColumns
 * columns. Pressing a button hands the example's file to onOpen, and the banner removes itself
 * once that reports success.
 */
#include "apps/desktop/WelcomeBanner.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lattiscope {

namespace {
constexpr int kColumns = 4;
}

WelcomeBanner::WelcomeBanner(const std::vector<Example>& examples, QWidget* parent)
    : QFrame(parent) {
    setObjectName("welcome");
    setStyleSheet("#welcome { background: #1e3a5f; } QLabel { color: white; }"
                  "QPushButton { color: white; background: rgba(255, 255, 255, 24);"
                  " border: 1px solid rgba(255, 255, 255, 60); border-radius: 4px;"
                  " padding: 4px 8px; }");
    auto* text = new QLabel("<b>Welcome to Lattiscope.</b> Right-click the canvas to add a "
                            "node, or start from an example (each runs in a rehearsal "
                            "without any service connected):",
                            this);
    text->setWordWrap(true);
    auto* close = new QToolButton(this);
    close->setText("✕");
    close->setToolTip("Close the welcome");
    close->setAutoRaise(true);
    close->setStyleSheet("color: white;");
    // Closing deletes the banner later rather than hiding it, so it leaves the layout for good.
    connect(close, &QToolButton::clicked, this, &QWidget::deleteLater);

    auto* top = new QHBoxLayout;
    top->addWidget(text, 1);
    top->addWidget(close, 0, Qt::AlignTop);
    auto* buttons = new QGridLayout;
    for (size_t i = 0; i < examples.size(); ++i) {
        auto* open = new QPushButton(examples[i].title, this);
        connect(open, &QPushButton::clicked, this, [this, file = examples[i].file] {
            // The banner stays when there is no handler or the handler reports failure, so the
            // user can try another example.
            if (onOpen && onOpen(file)) deleteLater();
        });
        // Filled row by row: with four columns, the fifth example (index 4) starts the second row
        // at column 0.
        buttons->addWidget(open, int(i) / kColumns, int(i) % kColumns);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

} // namespace lattiscope
