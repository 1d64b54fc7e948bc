#pragma once

#include <QFrame>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;

namespace lattiscope::editor {

// Shows the chosen option's label (or a faded "No value") with a chevron; a click, Enter or
// Space lists the options, and choosing one passes its index to onChoose.
class DropDown : public QFrame {
public:
    explicit DropDown(QWidget* parent = nullptr);

    void setOptions(const QStringList& labels, std::optional<int> chosen);
    QString shownText() const;
    void open();

    std::function<void(int index)> onChoose;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* label_;
    QStringList labels_;
};

} // namespace lattiscope::editor
