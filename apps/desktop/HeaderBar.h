#pragma once

#include "packages/kit/HealthLog.h"

#include <QStyle>
#include <QWidget>
#include <functional>

class QLabel;
class QMenu;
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
    // The bar's colour says a rehearsal is on, so nobody takes it for the live program.
    void showRehearsal(bool on);
    // The menus the "Scenarios" and "Examples" buttons open.
    void setScenarioMenu(QMenu* menu);
    void setExampleMenu(QMenu* menu);
    // While events are recorded the button says so, in red.
    void showRecording(bool on);
    static inline const QColor kRehearsalColour{106, 44, 160};

    std::function<void()> onConnections;
    std::function<void(bool saveAs)> onSave; // Shift held makes it a save-as
    std::function<void()> onLoad;
    std::function<void()> onHealth;
    std::function<void(bool on)> onRehearse;

private:
    QToolButton* addButton(const QString& title, QStyle::StandardPixmap icon);
    // A button that says its name and opens a menu.
    QToolButton* addMenuButton(const QString& title, const QString& toolTip);

    QLabel* name_;
    QToolButton* health_;
    QToolButton* rehearse_;
    QToolButton* scenarios_;
    QToolButton* examples_;
    QWidget* right_;
};

} // namespace lattiscope
