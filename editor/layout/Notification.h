#pragma once

#include <QLabel>

namespace lattiscope::editor {

// A short note at the bottom of its parent that goes by itself.
class Notification : public QLabel {
public:
    explicit Notification(QWidget* parent);
    void showText(const QString& text);
};

} // namespace lattiscope::editor
