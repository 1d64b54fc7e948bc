#pragma once

#include <QStyle>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace lattiscope {

// The row above the editor: the project actions on the left, the project name in the centre.
class HeaderBar : public QWidget {
public:
    explicit HeaderBar(QWidget* parent = nullptr);

    void setProjectName(const QString& name);
    // Puts the account area at the right end.
    void setAccountArea(QWidget* area);

    std::function<void()> onConnections;
    std::function<void(bool saveAs)> onSave; // Shift held makes it a save-as
    std::function<void()> onLoad;

private:
    QToolButton* addButton(const QString& title, QStyle::StandardPixmap icon);

    QLabel* name_;
    QWidget* right_;
};

} // namespace lattiscope
