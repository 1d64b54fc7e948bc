#pragma once

#include "packages/kit/HealthLog.h"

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
    // The health indicator's colour (green, amber, red) and what its tooltip says.
    void setHealth(HealthLog::Level level, const QString& summary);
    static QColor healthColour(HealthLog::Level level);

    std::function<void()> onConnections;
    std::function<void(bool saveAs)> onSave; // Shift held makes it a save-as
    std::function<void()> onLoad;
    std::function<void()> onHealth;

private:
    QToolButton* addButton(const QString& title, QStyle::StandardPixmap icon);

    QLabel* name_;
    QToolButton* health_;
    QWidget* right_;
};

} // namespace lattiscope
