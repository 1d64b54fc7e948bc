#pragma once

#include <QLocalServer>
#include <QString>

class QWidget;

namespace lattiscope {

// A second start on the same data folder brings the first one's window forward instead of
// opening another: the first listens on a local socket named after its data folder, for the
// owner only.
class WindowForwarding {
public:
    WindowForwarding(QWidget& window, const QString& dataFolder);

private:
    QLocalServer server_;
};

// Shows the window over the others, restored if it was minimised.
void bringForward(QWidget& window);

// Asks the desktop holding the data folder to bring its window forward; false when none
// answers (the folder is held by another kind of program).
bool bringRunningWindowForward(const QString& dataFolder);

} // namespace lattiscope
